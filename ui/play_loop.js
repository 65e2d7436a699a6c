// The play loop, the studio's only simulation clock: one animation frame sends the newest drag move,
// then the frame steps owed, and draws the viewport and the plot; it sleeps when nothing is left to do
// until wakeLoop(). Play, pause and a single step are here too, as they share its steps in flight.
import { drawPhysicsStageBuffered } from "./canvas.js";
import { mergeFrameDelta } from "./frame_merge.js";
import { answeredAfter, invoke, page, rebuildLookupMaps, syncUiFromSnap } from "./page_state.js";
import { drawTelemetryPlot } from "./plots.js";
import { catchUpReadouts, updateLiveReadouts } from "./readouts.js";
import { StepClock } from "./step_clock.js";
import { errorText, showToast } from "./toast.js";
import { setupCanvasDpr } from "./utils.js";

const $ = (id) => document.getElementById(id);

export function wakeLoop() {
    page.dirtyDraw = true;
    if (!page.loopActive) {
        page.loopActive = true;
        requestAnimationFrame(frameLoop);
    }
}

export function syncHistoryButtons() {
    $("btn-undo").disabled = !page.snap.can_undo;
    $("btn-redo").disabled = !page.snap.can_redo;
}

// Merges a step's delta into the page's copy of the scene; answers whether the viewport must repaint.
function applyFrameDelta(delta) {
    return mergeFrameDelta(page, delta);
}

async function flushDragMove() {
    if (!page.pendingDragMove || page.dragInFlight) return false;
    const move = page.pendingDragMove;
    page.pendingDragMove = null;
    page.dragInFlight = true;
    try {
        page.snap = await invoke(move.cmd, move.args);
        rebuildLookupMaps();
        syncHistoryButtons();
    } catch (err) {
        // The dragged item is gone (an undo took it away mid-drag): the drag ends, and says why.
        if (page.dragAction && (page.dragAction.kind === "moveBody" || page.dragAction.kind === "moveFluid")) page.dragAction = null;
        page.pendingDragMove = null;
        await showRefusal(err);
    } finally {
        page.dragInFlight = false;
    }
    return true;
}

// A refused step or edit is shown as a toast (a crowd beyond the contact limit or a diverged body also
// pauses the studio; an edit's item may be gone); the page then re-reads the scene, so the play button and
// the bodies show what the studio holds.
export async function showRefusal(err) {
    showToast(errorText(err));
    try {
        page.snap = (await invoke("init_studio_cmd", {})).snap;
        syncUiFromSnap();
    } catch (e) {
        // The studio answers nothing at all: the page stays as it was.
    }
}

// One frame step outside the loop (the Step button, also while paused); answers whether it changed
// what the viewport draws.
export async function stepFrame(steps = 1) {
    try {
        return applyFrameDelta(await invoke("step_frame_cmd", { steps }));
    } catch (err) {
        await showRefusal(err);
        throw err;
    }
}

const stepClock = new StepClock();

// The steps sent ahead while the page draws: the studio's process steps the next frame while this one
// is painted, instead of the two taking turns (a large scene's steps and its drawing each take about as
// long as a frame). Their answer is merged at the start of the next frame, so that between frames the
// page's state is the one drawn.
let stepsAhead = null;
// The newest steps sent, answered or not; and how many pauses are asked for and not answered yet. While a
// pause is on its way no step is sent, so the paused page shows the state the studio stopped at.
let lastStepsSent = null;
let pausesAsked = 0;

// The frame steps owed at `now`, sent: the promise of their answer, or null when none is owed.
function sendSteps(now) {
    const steps = stepClock.stepsAt(now);
    if (steps === 0) return null;
    page.simStepInFlight = true;
    const sent = invoke("step_frame_cmd", { steps }).finally(() => {
        page.simStepInFlight = false;
    });
    lastStepsSent = sent;
    return sent;
}

// The answer of sent steps merged into the snapshot: whether the drawing changed. A snapshot that
// replaced it meanwhile and was answered after the steps holds them already.
async function takeSteps(sent) {
    let delta;
    try {
        delta = await sent;
    } catch (err) {
        await showRefusal(err);
        throw err;
    }
    if (page.snap && delta && answeredAfter(page.snap, delta)) return true;
    return applyFrameDelta(delta);
}

// Answers null when it did not step, else whether the step changed the drawing.
async function stepPhysicsFrame(now) {
    let sent = stepsAhead;
    stepsAhead = null;
    const playing = () => page.snap && page.snap.playing && pausesAsked === 0;
    if (!sent) {
        if (!playing()) {
            stepClock.restart();
            return null;
        }
        if (page.simStepInFlight) return null;
        sent = sendSteps(now);
        if (!sent) return null;
    }
    const moved = await takeSteps(sent);
    if (playing() && !page.simStepInFlight) {
        stepsAhead = sendSteps(now);
        // A failure is shown when the next frame takes the answer.
        if (stepsAhead) stepsAhead.catch(() => {});
    }
    return moved;
}

export async function togglePlaying() {
    if (!page.snap.playing) {
        page.snap = await invoke("set_playing_cmd", { playing: true });
        syncUiFromSnap();
        return;
    }
    // Pausing: the steps already sent are answered first, so the pause's snapshot holds every step
    // the studio took and no later frame moves the paused scene on.
    pausesAsked++;
    try {
        if (lastStepsSent) await lastStepsSent.catch(() => {});
        page.snap = await invoke("set_playing_cmd", { playing: false });
    } finally {
        pausesAsked--;
    }
    syncUiFromSnap();
}

function plottedBodyId() {
    const snap = page.snap;
    if (!snap) return null;
    if (snap.selection && snap.selection.kind === "Body") return snap.selection.id;
    const b = (snap.bodies || []).find((x) => !x.is_static);
    return b ? b.id : null;
}

// The panels' cheaper look while a canvas animates (style.css); switched only when it changes.
let liveLook = false;
function syncLiveLook() {
    const clab = page.clab;
    const live = page.workspace === "physics" ? !!(page.snap && page.snap.playing) : !!(clab && clab.state && clab.state.live_running);
    if (live === liveLook) return;
    liveLook = live;
    document.documentElement.classList.toggle("canvas-live", live);
}

// The Circuit Lab's frame: the Lab steps and draws itself; the physics stands still.
async function labFrame(now) {
    const clab = page.clab;
    await clab.tickAndDraw(now);
    // "Import" or "← Physics" during the await switched to the physics page and marked it
    // dirty: the next frame must draw it, so the mark stays.
    if (page.workspace !== "circuit") {
        requestAnimationFrame(frameLoop);
        return;
    }
    if ((clab.state && clab.state.live_running) || clab.dragPan || clab.dragCompId !== null || page.dirtyDraw) {
        page.dirtyDraw = false;
        requestAnimationFrame(frameLoop);
    } else {
        page.loopActive = false;
    }
}

async function frameLoop(now) {
    try {
        syncLiveLook();
        if (page.workspace === "circuit") {
            await labFrame(now);
            return;
        }
        const dragged = await flushDragMove();
        const moved = await stepPhysicsFrame(now);
        const stepped = moved !== null;
        const wasDirty = page.dirtyDraw;
        if (dragged || stepped || wasDirty) {
            page.dirtyDraw = false;
            if (dragged || moved || wasDirty) {
                const { ctx, w, h } = setupCanvasDpr($("sim-canvas"));
                drawPhysicsStageBuffered(ctx, w, h, page.snap, page.cam, page.view, page.draft, page.measure, page.trailMap);
            }
            if (stepped || dragged) updateLiveReadouts(false);
            if (page.graphsOpen && (wasDirty || now - page.lastGraphMs >= 66)) {
                page.lastGraphMs = now;
                const g = setupCanvasDpr($("graphs-canvas"), 120);
                drawTelemetryPlot(g.ctx, g.w, g.h, page.historyData, page.graphChan, plottedBodyId());
            }
        }
        const dragKind = page.dragAction && page.dragAction.kind;
        const busy = page.pendingDragMove || dragKind === "pan" || dragKind === "measure";
        if ((page.snap && page.snap.playing) || stepsAhead || page.dirtyDraw || busy) {
            requestAnimationFrame(frameLoop);
        } else {
            // The readouts a throttled refresh skipped would otherwise stay behind the scene until the
            // next click.
            catchUpReadouts();
            page.loopActive = false;
        }
    } catch (err) {
        console.error("frameLoop error:", err);
        page.loopActive = false;
    }
}
