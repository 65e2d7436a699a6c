// Main module of the studio page: page state, boot, frame loop, keyboard, viewport input and the
// drawer's bindings. What needs no page state is beside it: the step's merge (frame_merge.js), the
// drawer's markup (drawer_panels.js), the readouts, the draft pill, the step clock and the camera's
// fit and zoom (stage_camera.js).
// The page holds no simulation: every change and every step is a studio command.
import { drawPhysicsStageBuffered, screenToWorld } from "./canvas.js";
import { CircuitLabController } from "./circuit.js";
import { frameScene, zoomCamera } from "./stage_camera.js";
import {
    asWritten, bodyInspector, card, DEL_BTN, findSelected, formulasContent, fx, KIND_FIELDS, outlinerContent,
    readNumber, simpleInspector, worldContent,
} from "./drawer_panels.js";
import { draftPillMarkup } from "./draft_pill.js";
import { mergeFrameDelta } from "./frame_merge.js";
import { drawTelemetryPlot } from "./plots.js";
import { writeReadouts } from "./readouts.js";
import { StepClock } from "./step_clock.js";
import {
    clampToRange, esc, invoke as bridgeInvoke, mountLiquidSelect, refreshThemePalette, setFieldRanges, setupCanvasDpr,
    TOOLS,
} from "./utils.js";

const $ = (id) => document.getElementById(id);
const THEME_KEY = "kinora_physics_theme";

// ---------------------------------------------------------------------------------------------
// Page state
const view = {
    show_fbd: true,
    decompose_gravity: false,
    show_vel_acc: false,
    show_projectiles: true,
    show_trails: true,
    show_fbd_labels: true,
    show_grid: true,
    snap_to_grid: true,
    force_scale: 3.2,
};
let snap = null;
let bodyById = new Map();
let trailMap = new Map();
const cam = { cx: 0, cy: 1.5, ppm: 55 };
const simRect = { left: 0, top: 0, w: window.innerWidth, h: window.innerHeight };
let workspace = "physics";
let activeTool = "Select";
let rightTab = "inspector";
let graphChan = "energy";
let graphsOpen = false;
let historyData = null;
const toolOpts = { polyMode: "free", polyStatic: false, cogTeeth: 12, wheelGrip: 1.0, electricMode: "Motor" };
let draft = null;
let dragAction = null;
let pendingDragMove = null;
let dragInFlight = false;
let simStepInFlight = false;
let measure = null;
let statusTimer = null;
let clab = null;
let loopActive = false;
let dirtyDraw = true;
let lastHudUpdateMs = 0;
let lastGraphMs = 0;
// Counts presses so that a release arriving before a Select press's answers cancels its gesture.
let pressSerial = 0;
// The user edited the scene since it was opened, loaded or saved: an update's restart asks first.
let sceneEdited = false;

// Commands that change the scene on the user's behalf (the simulation's own steps are not edits).
const EDIT_COMMANDS = new Set([
    "clear_scene_cmd", "undo_cmd", "redo_cmd", "set_sim_settings_cmd", "move_body_cmd", "move_fluid_cmd",
    "update_selected_cmd", "delete_selected_cmd", "duplicate_selected_cmd", "pulley_quick_drive_cmd",
    "create_shape_cmd", "create_link_cmd", "create_electric_cmd", "circuit_import_to_scene_cmd",
]);

// Each answer's place in the order the answers came: the studio answers in the order it was asked,
// so of two answers the later one was worked out after the other.
const ANSWER_ORDER = Symbol("answer order");
let answersTaken = 0;

async function invoke(cmd, args) {
    const value = await bridgeInvoke(cmd, args);
    if (value && typeof value === "object") Object.defineProperty(value, ANSWER_ORDER, { value: ++answersTaken });
    if (EDIT_COMMANDS.has(cmd)) sceneEdited = true;
    return value;
}

// ---------------------------------------------------------------------------------------------
// Small state operations
function wakeLoop() {
    dirtyDraw = true;
    if (!loopActive) {
        loopActive = true;
        requestAnimationFrame(frameLoop);
    }
}

function showToast(msg) {
    const t = $("status-toast");
    t.textContent = msg;
    t.classList.remove("hidden");
    if (statusTimer) clearTimeout(statusTimer);
    statusTimer = setTimeout(() => {
        t.classList.add("hidden");
        statusTimer = null;
    }, 2600);
}

function snapCoord(v) {
    if (!view.snap_to_grid) return v;
    return Math.floor(v / 0.5 + 0.5) * 0.5;
}

function rebuildLookupMaps() {
    bodyById = new Map();
    for (const b of (snap && snap.bodies) || []) bodyById.set(b.id, b);
}

function resetTrailsFromSnap() {
    trailMap = new Map();
    for (const b of (snap && snap.bodies) || []) {
        if (b.trail && b.trail.length > 0) trailMap.set(b.id, b.trail.map((p) => [p[0], p[1]]));
        else if (!b.is_static) trailMap.set(b.id, [[b.pos[0], b.pos[1]]]);
    }
}

// Merges a step's delta into the page's copy of the scene; answers whether the viewport must repaint.
function applyFrameDelta(delta) {
    return mergeFrameDelta({ snap, bodyById, trailMap, historyData }, delta);
}

function fitCamera() {
    if (!snap) return;
    frameScene(cam, snap, visibleCanvasRect(), simRect);
    wakeLoop();
}

// The part of the physics canvas that no panel covers, in canvas pixels, less a small margin: right of
// the tool dock, left of the drawer, below the top bar, above the view toggles and the graphs drawer.
function visibleCanvasRect() {
    updateCanvasRect();
    let left = 0;
    let right = simRect.w;
    let top = 0;
    let bottom = simRect.h;
    const shown = (id) => {
        const r = $(id).getBoundingClientRect();
        return r.width > 0 && r.height > 0 ? r : null;
    };
    const bar = shown("top-bar");
    if (bar) top = Math.max(top, bar.bottom - simRect.top);
    const dock = shown("left-dock");
    if (dock) left = Math.max(left, dock.right - simRect.left);
    const drawer = shown("right-drawer");
    if (drawer) right = Math.min(right, drawer.left - simRect.left);
    for (const id of ["view-pill", "hud-stats", "graphs-drawer"]) {
        const r = shown(id);
        if (r) bottom = Math.min(bottom, r.top - simRect.top);
    }
    const margin = 10;
    return {
        x: left + margin,
        y: top + margin,
        w: Math.max(1, right - left - 2 * margin),
        h: Math.max(1, bottom - top - 2 * margin),
    };
}

function applyTheme(slug, persist = true) {
    document.documentElement.setAttribute("data-theme", slug);
    refreshThemePalette();
    $("sel-theme").value = slug;
    if (persist) {
        try {
            localStorage.setItem(THEME_KEY, slug);
        } catch (e) {
            // Storage may be unavailable; the theme still applies for this session.
        }
    }
    invoke("set_theme_cmd", { theme: slug }).catch(() => {});
    wakeLoop();
}

const FIT_KEYS = new Set(["f", "0"]);

function renderDock() {
    const dock = $("left-dock");
    dock.innerHTML = "";
    for (const t of TOOLS) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "tool-btn" + (t.id === activeTool ? " active" : "");
        // A key that the keyboard handler takes for itself first is not the tool's (F fits the view).
        b.title = FIT_KEYS.has(t.key.toLowerCase()) ? t.label : `${t.label} (${t.key})`;
        b.dataset.tool = t.id;
        b.innerHTML = `<svg class="tool-ico" viewBox="0 0 20 20">${t.icon}</svg><span>${esc(t.label)}</span>`;
        b.addEventListener("click", () => setTool(t.id));
        dock.appendChild(b);
    }
}

function setTool(id) {
    activeTool = id;
    draft = null;
    renderDock();
    renderDraftPill();
    wakeLoop();
}

async function deleteSelected() {
    snap = await invoke("delete_selected_cmd", {});
    syncUiFromSnap();
}

const VIEW_CHECKS = [["w-wd", "decompose_gravity"], ["w-fbd", "show_fbd"], ["w-lbl", "show_fbd_labels"], ["b-wd-chk", "decompose_gravity"]];

// The pill and the drawer's checkboxes show the same flags, whichever of them changed one.
function syncViewButtons() {
    for (const b of document.querySelectorAll("#view-pill [data-view]")) {
        b.classList.toggle("active", !!view[b.dataset.view]);
    }
    for (const [id, key] of VIEW_CHECKS) {
        const el = $(id);
        if (el) el.checked = !!view[key];
    }
}

function syncHistoryButtons() {
    $("btn-undo").disabled = !snap.can_undo;
    $("btn-redo").disabled = !snap.can_redo;
}

// The dropdown names the loaded scene's preset; a scene from a file or the command line has none.
function syncPresetChoice() {
    const sel = $("sel-preset");
    const slug = snap.preset_slug || "";
    if (sel.value !== slug) sel.value = slug;
}

function syncUiFromSnap() {
    if (!snap) return;
    rebuildLookupMaps();
    const play = $("btn-play");
    play.textContent = snap.playing ? "⏸ Pause" : "▶ Play";
    play.classList.toggle("btn-ochre", !!snap.playing);
    play.classList.toggle("btn-emerald", !snap.playing);
    syncHistoryButtons();
    syncPresetChoice();
    renderRightDrawer();
    updateLiveReadouts(true);
    wakeLoop();
}

function setWorkspace(ws) {
    workspace = ws;
    for (const b of document.querySelectorAll("#seg-workspace [data-ws]")) {
        b.classList.toggle("active", b.dataset.ws === ws);
    }
    const lab = ws === "circuit";
    clab.active = lab;
    $("circuit-stage").classList.toggle("hidden", !lab);
    for (const id of ["left-dock", "right-drawer", "view-pill", "hud-stats"]) $(id).classList.toggle("hidden", lab);
    if (lab) {
        clab.refresh().then(wakeLoop);
    } else {
        wakeLoop();
    }
}

async function checkUpdates(manual = false) {
    try {
        const ans = await invoke("check_updates_cmd", {});
        if (ans && ans.available) {
            const btn = $("btn-update");
            btn.textContent = `⬇ v${ans.available.version}`;
            btn.classList.add("btn-ochre");
            btn.classList.remove("hidden");
            btn.onclick = () => failureShown(installUpdate);
        } else if (manual) {
            showToast(`Up to date (${(snap && snap.version) || "0.14.2"})`);
        }
    } catch (err) {
        if (manual) showToast(String(err && err.message ? err.message : err));
    }
}

// Installing restarts the studio: unsaved edits are offered a save first.
async function installUpdate() {
    if (sceneEdited) {
        const choice = await askBeforeRestart();
        if (choice === "cancel") return;
        if (choice === "save" && !(await saveScene())) return;
    }
    showToast("Downloading update...");
    await invoke("install_update_cmd", {});
}

// Resolves "save", "restart" or "cancel".
function askBeforeRestart() {
    return askInModal("restart-modal", [["restart-save", "save"], ["restart-anyway", "restart"], ["restart-cancel", "cancel"]]);
}

// Shows the modal until one of its buttons is pressed; resolves that button's choice.
function askInModal(modalId, buttons) {
    const modal = $(modalId);
    modal.classList.remove("hidden");
    return new Promise((resolve) => {
        const done = (choice) => {
            modal.classList.add("hidden");
            for (const [id] of buttons) $(id).onclick = null;
            resolve(choice);
        };
        for (const [id, choice] of buttons) $(id).onclick = () => done(choice);
    });
}

// The window's close button asks here before it closes the window: true closes it. Unsaved changes
// are offered a save first; a save that fails or is cancelled keeps the window open, with its error
// shown.
let closeAsked = false;
async function confirmWindowClose() {
    if (!sceneEdited) return true;
    // The question already open answers the first request.
    if (closeAsked) return false;
    closeAsked = true;
    try {
        const choice = await askInModal("close-modal", [["close-save", "save"], ["close-discard", "discard"], ["close-cancel", "cancel"]]);
        if (choice !== "save") return choice === "discard";
        return await saveScene();
    } catch (err) {
        showToast(errorText(err));
        return false;
    } finally {
        closeAsked = false;
    }
}
window.confirmWindowClose = confirmWindowClose;

// A narrow window wraps the top bar into two rows: the panels below it start under its last row.
function followTopBar() {
    const bar = $("top-bar");
    const place = () => {
        const inset = `${Math.ceil(bar.getBoundingClientRect().bottom) + 10}px`;
        if (document.documentElement.style.getPropertyValue("--top-inset") !== inset) {
            document.documentElement.style.setProperty("--top-inset", inset);
        }
    };
    place();
    if (typeof ResizeObserver === "function") new ResizeObserver(place).observe(bar);
}

function updateCanvasRect() {
    const r = $("sim-canvas").getBoundingClientRect();
    simRect.left = r.left;
    simRect.top = r.top;
    simRect.w = Math.max(100, r.width);
    simRect.h = Math.max(100, r.height);
}

async function flushDragMove() {
    if (!pendingDragMove || dragInFlight) return false;
    const move = pendingDragMove;
    pendingDragMove = null;
    dragInFlight = true;
    try {
        snap = await invoke(move.cmd, move.args);
        rebuildLookupMaps();
        syncHistoryButtons();
    } finally {
        dragInFlight = false;
    }
    return true;
}

// A refused step is shown as a toast (a crowd beyond the contact limit or a diverged body also pauses the
// studio); the page then re-reads the scene, so the play button and the bodies show what the studio holds.
async function showRefusedStep(err) {
    showToast(String(err && err.message ? err.message : err));
    snap = (await invoke("init_studio_cmd", {})).snap;
    syncUiFromSnap();
}

// Answers whether the step changed what the viewport draws.
async function stepFrame(steps = 1) {
    try {
        return applyFrameDelta(await invoke("step_frame_cmd", { steps }));
    } catch (err) {
        await showRefusedStep(err);
        throw err;
    }
}

const stepClock = new StepClock();

// The frame steps owed at `now`, sent: the promise of their answer, or null when none is owed.
function sendSteps(now) {
    const steps = stepClock.stepsAt(now);
    if (steps === 0) return null;
    simStepInFlight = true;
    const sent = invoke("step_frame_cmd", { steps }).finally(() => {
        simStepInFlight = false;
    });
    lastStepsSent = sent;
    return sent;
}

// The answer of sent steps merged into `snap`: whether the drawing changed. A snapshot that replaced
// `snap` meanwhile and was answered after the steps holds them already.
async function takeSteps(sent) {
    let delta;
    try {
        delta = await sent;
    } catch (err) {
        await showRefusedStep(err);
        throw err;
    }
    if (snap && delta && snap[ANSWER_ORDER] > delta[ANSWER_ORDER]) return true;
    return applyFrameDelta(delta);
}

// The steps sent ahead while the page draws: the studio's process steps the next frame while this one
// is painted, instead of the two taking turns (a large scene's steps and its drawing each take about as
// long as a frame). Their answer is merged at the start of the next frame, so that between frames the
// page's state is the one drawn.
let stepsAhead = null;
// The newest steps sent, answered or not; and how many pauses are asked for and not answered yet. While a
// pause is on its way no step is sent, so the paused page shows the state the studio stopped at.
let lastStepsSent = null;
let pausesAsked = 0;

// Answers null when it did not step, else whether the step changed the drawing.
async function stepPhysicsFrame(now) {
    let sent = stepsAhead;
    stepsAhead = null;
    if (!sent) {
        if (!snap || !snap.playing || pausesAsked > 0) {
            stepClock.restart();
            return null;
        }
        if (simStepInFlight) return null;
        sent = sendSteps(now);
        if (!sent) return null;
    }
    const moved = await takeSteps(sent);
    if (snap && snap.playing && !simStepInFlight && pausesAsked === 0) {
        stepsAhead = sendSteps(now);
        // A failure is shown when the next frame takes the answer.
        if (stepsAhead) stepsAhead.catch(() => {});
    }
    return moved;
}

function plottedBodyId() {
    if (!snap) return null;
    if (snap.selection && snap.selection.kind === "Body") return snap.selection.id;
    const b = (snap.bodies || []).find((x) => !x.is_static);
    return b ? b.id : null;
}

// The panels' cheaper look while a canvas animates (style.css); switched only when it changes.
let liveLook = false;
function syncLiveLook() {
    const live = workspace === "physics" ? !!(snap && snap.playing) : !!(clab && clab.state && clab.state.live_running);
    if (live === liveLook) return;
    liveLook = live;
    document.documentElement.classList.toggle("canvas-live", live);
}

async function frameLoop(now) {
    try {
        syncLiveLook();
        if (workspace === "circuit") {
            await clab.tickAndDraw(now);
            // "Import" or "← Physics" during the await switched to the physics page and marked it
            // dirty: the next frame must draw it, so the mark stays.
            if (workspace !== "circuit") {
                requestAnimationFrame(frameLoop);
                return;
            }
            if ((clab.state && clab.state.live_running) || clab.dragPan || clab.dragCompId !== null || dirtyDraw) {
                dirtyDraw = false;
                requestAnimationFrame(frameLoop);
            } else {
                loopActive = false;
            }
            return;
        }
        const dragged = await flushDragMove();
        const moved = await stepPhysicsFrame(now);
        const stepped = moved !== null;
        const wasDirty = dirtyDraw;
        if (dragged || stepped || wasDirty) {
            dirtyDraw = false;
            if (dragged || moved || wasDirty) {
                const { ctx, w, h } = setupCanvasDpr($("sim-canvas"));
                drawPhysicsStageBuffered(ctx, w, h, snap, cam, view, draft, measure, trailMap);
            }
            if (stepped || dragged) updateLiveReadouts(false);
            if (graphsOpen && (wasDirty || now - lastGraphMs >= 66)) {
                lastGraphMs = now;
                const g = setupCanvasDpr($("graphs-canvas"), 120);
                drawTelemetryPlot(g.ctx, g.w, g.h, historyData, graphChan, plottedBodyId());
            }
        }
        const dragKind = dragAction && dragAction.kind;
        if ((snap && snap.playing) || stepsAhead || dirtyDraw || pendingDragMove || dragKind === "pan" || dragKind === "measure") {
            requestAnimationFrame(frameLoop);
        } else {
            // The readouts a throttled refresh skipped would otherwise stay behind the scene until the
            // next click.
            if (readoutsBehind) updateLiveReadouts(true);
            loopActive = false;
        }
    } catch (err) {
        console.error("frameLoop error:", err);
        loopActive = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Viewport input and tool drafts
function shapeOptions() {
    return {
        radius: draft && draft.kind === "circle" ? draft.radius : 0.5,
        teeth: toolOpts.cogTeeth,
        grip: toolOpts.wheelGrip,
        poly_mode: toolOpts.polyMode,
        is_static: toolOpts.polyStatic,
    };
}

async function commitFreePolygon() {
    snap = await invoke("create_shape_cmd", {
        kind: "polygon", x0: 0, y0: 0, x1: 0, y1: 0,
        pts: draft.pts, options: { is_static: toolOpts.polyStatic },
    });
    draft = null;
    renderDraftPill();
    syncUiFromSnap();
}

function renderDraftPill() {
    const pill = $("draft-pill");
    const html = draftPillMarkup(activeTool, toolOpts, draft);
    pill.innerHTML = html;
    pill.classList.toggle("hidden", html === "");

    const poly = $("opt-poly");
    if (poly) {
        mountLiquidSelect(poly);
        poly.addEventListener("change", () => {
            toolOpts.polyMode = poly.value;
            draft = null;
            wakeLoop();
        });
        $("opt-poly-static").addEventListener("click", () => {
            toolOpts.polyStatic = !toolOpts.polyStatic;
            renderDraftPill();
        });
        const close = $("btn-finish-poly");
        if (close) {
            close.addEventListener("click", async () => {
                if (draft && draft.kind === "poly" && draft.pts.length >= 3) await commitFreePolygon();
            });
        }
    }
    const teeth = $("opt-cog-teeth");
    if (teeth) {
        teeth.addEventListener("change", () => {
            let n = Math.round(Number(teeth.value));
            if (!Number.isFinite(n) || n === 0 || teeth.value.trim() === "") n = 12;
            toolOpts.cogTeeth = clampToRange("cogwheel.teeth", n);
            teeth.value = String(toolOpts.cogTeeth);
        });
    }
    const grip = $("opt-wheel-grip");
    if (grip) {
        for (const o of grip.options) o.selected = Number(o.value) === toolOpts.wheelGrip;
        mountLiquidSelect(grip);
        grip.addEventListener("change", () => {
            const g = Number(grip.value);
            toolOpts.wheelGrip = Number.isFinite(g) ? g : 1.0;
        });
    }
    const elec = $("opt-elec-mode");
    if (elec) {
        mountLiquidSelect(elec);
        elec.addEventListener("change", () => {
            toolOpts.electricMode = elec.value;
        });
    }
    const finish = $("btn-finish-chain");
    if (finish) {
        finish.addEventListener("click", () => finalizeChainDraft());
        $("btn-cancel-chain").addEventListener("click", () => {
            draft = null;
            renderDraftPill();
            wakeLoop();
        });
    }
}

async function finalizeChainDraft() {
    if (!draft || draft.kind !== "poly" || draft.pts.length < 2) {
        draft = null;
        renderDraftPill();
        wakeLoop();
        return;
    }
    const pts = draft.pts;
    const last = pts[pts.length - 1];
    snap = await invoke("create_link_cmd", {
        kind: activeTool, x0: pts[0][0], y0: pts[0][1], x1: last[0], y1: last[1], pts,
    });
    draft = null;
    renderDraftPill();
    syncUiFromSnap();
}

function pointerWorld(ev) {
    const sx = ev.clientX - simRect.left;
    const sy = ev.clientY - simRect.top;
    const [wx, wy] = screenToWorld(sx, sy, cam, simRect.w, simRect.h);
    return { wx, wy, swx: snapCoord(wx), swy: snapCoord(wy) };
}

function beginPan(ev) {
    dragAction = { kind: "pan", x: ev.clientX, y: ev.clientY, cx: cam.cx, cy: cam.cy };
}

async function onCanvasPress(ev) {
    updateCanvasRect();
    const p = pointerWorld(ev);
    const serial = ++pressSerial;
    if (ev.button === 1 || ev.button === 2) {
        beginPan(ev);
        wakeLoop();
        return;
    }
    const tool = activeTool;
    if (tool === "Select") {
        dragAction = { kind: "pending" };
        const hit = await invoke("hit_test_cmd", { wx: p.wx, wy: p.wy, ppm: cam.ppm, decomposeGravity: view.decompose_gravity });
        snap = await invoke("select_item_cmd", { selection: hit || null });
        syncUiFromSnap();
        // A release that came before both answers cancels the gesture.
        if (serial !== pressSerial || !dragAction || dragAction.kind !== "pending") return;
        const body = hit && hit.kind === "Body" ? bodyById.get(hit.id) : null;
        const fluid = hit && hit.kind === "Fluid" ? (snap.fluids || []).find((f) => f.id === hit.id) : null;
        if (body) dragAction = { kind: "moveBody", id: body.id, dx: body.pos[0] - p.wx, dy: body.pos[1] - p.wy, committed: false };
        else if (fluid) dragAction = { kind: "moveFluid", id: fluid.id, dx: fluid.pos[0] - p.wx, dy: fluid.pos[1] - p.wy, committed: false };
        else beginPan(ev);
        wakeLoop();
        return;
    }
    if (tool === "Measure") {
        measure = { a: [p.wx, p.wy], b: [p.wx, p.wy] };
        dragAction = { kind: "measure" };
        wakeLoop();
        return;
    }
    if (tool === "Polygon" && toolOpts.polyMode === "free") {
        if (!draft || draft.kind !== "poly") {
            draft = { kind: "poly", pts: [[p.swx, p.swy]], cursor: [p.swx, p.swy] };
        } else {
            const first = draft.pts[0];
            const closeEnough = Math.hypot(p.swx - first[0], p.swy - first[1]) < 14 / cam.ppm;
            if (draft.pts.length >= 3 && closeEnough) {
                await commitFreePolygon();
            } else {
                draft.pts.push([p.swx, p.swy]);
            }
        }
        renderDraftPill();
        wakeLoop();
        return;
    }
    if (tool === "Cable" || tool === "Belt") {
        if (!draft || draft.kind !== "poly") draft = { kind: "poly", pts: [[p.swx, p.swy]], cursor: [p.swx, p.swy] };
        else draft.pts.push([p.swx, p.swy]);
        renderDraftPill();
        wakeLoop();
        return;
    }
    if (tool === "Pulley") {
        snap = await invoke("create_shape_cmd", {
            kind: "pulley", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy, pts: [], options: {},
        });
        syncUiFromSnap();
        return;
    }
    if (tool === "Pin") {
        snap = await invoke("create_link_cmd", { kind: "Pin", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy, pts: [] });
        syncUiFromSnap();
        return;
    }
    if (tool === "Electric") {
        snap = await invoke("create_electric_cmd", { mode: toolOpts.electricMode, wx: p.swx, wy: p.swy });
        syncUiFromSnap();
        return;
    }
    if (tool === "Circle" || tool === "Cogwheel" || tool === "Wheel") {
        draft = { kind: "circle", cx: p.swx, cy: p.swy, radius: 0.45 };
        dragAction = { kind: "draftCircle" };
    } else if (["Box", "Ramp", "Wall", "Fluid", "Polygon"].includes(tool)) {
        draft = { kind: "rect", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy };
        dragAction = { kind: "draftRect" };
    } else if (["Spring", "Rod", "Force", "Velocity"].includes(tool)) {
        draft = { kind: "line", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy };
        dragAction = { kind: "draftLine" };
    }
    wakeLoop();
}

function onWindowMove(ev) {
    if (workspace !== "physics") return;
    const polyDraft = draft && draft.kind === "poly";
    if (!dragAction && !polyDraft) return;
    const p = pointerWorld(ev);
    if (polyDraft) {
        draft.cursor = [p.swx, p.swy];
        wakeLoop();
    }
    if (!dragAction) return;
    switch (dragAction.kind) {
        case "pan":
            cam.cx = dragAction.cx - (ev.clientX - dragAction.x) / cam.ppm;
            cam.cy = dragAction.cy + (ev.clientY - dragAction.y) / cam.ppm;
            wakeLoop();
            break;
        case "moveBody":
        case "moveFluid": {
            // One undo entry per drag: a move replacing an unsent first move keeps its undo request.
            let commitUndo = !dragAction.committed;
            dragAction.committed = true;
            if (pendingDragMove && pendingDragMove.args.commitUndo) commitUndo = true;
            pendingDragMove = {
                cmd: dragAction.kind === "moveBody" ? "move_body_cmd" : "move_fluid_cmd",
                args: { id: dragAction.id, x: p.wx + dragAction.dx, y: p.wy + dragAction.dy, commitUndo },
            };
            wakeLoop();
            break;
        }
        case "measure":
            measure.b = [p.wx, p.wy];
            wakeLoop();
            break;
        case "draftCircle":
            if (draft) draft.radius = Math.max(0.25, Math.hypot(p.swx - draft.cx, p.swy - draft.cy));
            wakeLoop();
            break;
        case "draftRect":
        case "draftLine":
            if (draft) {
                draft.x1 = p.swx;
                draft.y1 = p.swy;
            }
            wakeLoop();
            break;
        default:
            break;
    }
}

async function onWindowRelease() {
    if (!dragAction) return;
    const kind = dragAction.kind;
    dragAction = null;
    const tool = activeTool;
    if (kind === "draftCircle" && draft) {
        snap = await invoke("create_shape_cmd", {
            kind: tool.toLowerCase(), x0: draft.cx, y0: draft.cy, x1: draft.cx + draft.radius, y1: draft.cy,
            pts: [], options: shapeOptions(),
        });
        draft = null;
        syncUiFromSnap();
    } else if (kind === "draftRect" && draft) {
        snap = await invoke("create_shape_cmd", {
            kind: tool.toLowerCase(), x0: draft.x0, y0: draft.y0, x1: draft.x1, y1: draft.y1,
            pts: [], options: shapeOptions(),
        });
        draft = null;
        syncUiFromSnap();
    } else if (kind === "draftLine" && draft) {
        snap = await invoke("create_link_cmd", { kind: tool, x0: draft.x0, y0: draft.y0, x1: draft.x1, y1: draft.y1, pts: [] });
        draft = null;
        syncUiFromSnap();
    }
    wakeLoop();
}

function bindCanvasEvents() {
    updateCanvasRect();
    const c = $("sim-canvas");
    window.addEventListener("resize", () => {
        updateCanvasRect();
        wakeLoop();
    });
    c.addEventListener("contextmenu", (ev) => ev.preventDefault());
    c.addEventListener(
        "wheel",
        (ev) => {
            ev.preventDefault();
            updateCanvasRect();
            const sx = ev.clientX - simRect.left;
            const sy = ev.clientY - simRect.top;
            zoomCamera(cam, sx, sy, simRect, ev.deltaY < 0);
            wakeLoop();
        },
        { passive: false },
    );
    c.addEventListener("mousedown", onCanvasPress);
    window.addEventListener("mousemove", onWindowMove);
    window.addEventListener("mouseup", onWindowRelease);
}

// ---------------------------------------------------------------------------------------------
// Right drawer
async function patchSelected(patch) {
    snap = await invoke("update_selected_cmd", { patch });
    syncUiFromSnap();
}

function bindNumberPatch(id, key) {
    const el = $(id);
    if (!el) return;
    el.addEventListener("change", () => patchSelected({ [key]: readNumber(el) }));
}

function bindCheckPatch(id, key) {
    const el = $(id);
    if (el) el.addEventListener("change", () => patchSelected({ [key]: el.checked }));
}

function bindViewCheck(id, key) {
    const el = $(id);
    if (!el) return;
    el.addEventListener("change", () => {
        view[key] = el.checked;
        syncViewButtons();
        wakeLoop();
    });
}

function bindBodyInspector(b) {
    const lbl = $("b-lbl");
    lbl.addEventListener("change", () => patchSelected({ label: lbl.value }));
    bindCheckPatch("b-static", "is_static");
    bindCheckPatch("b-lockr", "lock_rotation");
    bindNumberPatch("b-mass", "mass");
    bindNumberPatch("b-rho", "density");
    bindNumberPatch("b-ang", "angle_deg");
    bindNumberPatch("b-mus", "mu_s");
    bindNumberPatch("b-muk", "mu_k");
    bindNumberPatch("b-rest", "restitution");
    bindNumberPatch("b-grip", "grip");
    const teeth = (b.shape_params && b.shape_params.teeth) || 12;
    const stepTeeth = (by) => () => patchSelected({ teeth: clampToRange("cogwheel.teeth", teeth + by) });
    if ($("b-tdec")) $("b-tdec").addEventListener("click", stepTeeth(-1));
    if ($("b-tinc")) $("b-tinc").addEventListener("click", stepTeeth(1));
    $("b-dup").addEventListener("click", async () => {
        snap = await invoke("duplicate_selected_cmd", {});
        resetTrailsFromSnap();
        syncUiFromSnap();
    });
    $("b-del").addEventListener("click", () => deleteSelected());
    if ($("b-pul-mot")) {
        $("b-pul-mot").addEventListener("click", async () => {
            snap = await invoke("pulley_quick_drive_cmd", { id: b.id, mode: "motor" });
            syncUiFromSnap();
        });
        $("b-pul-belt").addEventListener("click", async () => {
            snap = await invoke("pulley_quick_drive_cmd", { id: b.id, mode: "belt" });
            setTool("Belt");
            syncUiFromSnap();
            showToast("Pulley Belt Connector ready — click next wheel/pulley");
        });
    }
    bindViewCheck("b-wd-chk", "decompose_gravity");
}

function bindSimpleInspector(kind) {
    if (kind === "Pin") bindCheckPatch("p-mot", "motor_enabled");
    for (const [, id, member] of KIND_FIELDS[kind][1]) bindNumberPatch(id, member);
}

async function sendWorldSettings() {
    const sub = readNumber($("w-sub"));
    const args = {
        gravity: readNumber($("w-grav")),
        airDrag: readNumber($("w-drag")),
        substeps: sub === null || sub === 0 ? 8 : Math.max(1, Math.round(sub)),
        defaultDensity: readNumber($("w-rho")),
        simSpeed: readNumber($("w-spd")),
    };
    snap = await invoke("set_sim_settings_cmd", args);
    syncUiFromSnap();
}

function bindWorldContent() {
    for (const id of ["w-grav", "w-drag", "w-sub", "w-rho", "w-spd"]) $(id).addEventListener("change", sendWorldSettings);
    for (const b of document.querySelectorAll("#drawer-body [data-g]")) {
        b.addEventListener("click", () => {
            $("w-grav").value = b.dataset.g;
            sendWorldSettings();
        });
    }
    bindViewCheck("w-wd", "decompose_gravity");
    bindViewCheck("w-fbd", "show_fbd");
    bindViewCheck("w-lbl", "show_fbd_labels");
    $("w-clear").addEventListener("click", async () => {
        snap = await invoke("clear_scene_cmd", {});
        resetTrailsFromSnap();
        syncUiFromSnap();
        fitCamera();
    });
    $("w-update-check").addEventListener("click", () => checkUpdates(true));
}

function bindOutliner() {
    for (const b of document.querySelectorAll("#drawer-body [data-sel-kind]")) {
        b.addEventListener("click", async () => {
            snap = await invoke("select_item_cmd", { selection: { kind: b.dataset.selKind, id: Number(b.dataset.selId) } });
            syncUiFromSnap();
        });
    }
}

function renderRightDrawer() {
    if (!snap) return;
    const body = $("drawer-body");
    if (rightTab === "outliner") {
        body.innerHTML = outlinerContent(snap);
        bindOutliner();
        return;
    }
    if (rightTab === "formulas") {
        body.innerHTML = formulasContent(snap, bodyById);
        updateLiveReadouts(true);
        return;
    }
    if (rightTab === "world" || !snap.selection) {
        body.innerHTML = worldContent(snap, view);
        bindWorldContent();
        return;
    }
    const sel = snap.selection;
    const rec = findSelected(snap);
    if (!rec) return; // the item is gone: keep what the drawer showed
    if (sel.kind === "Body") {
        body.innerHTML = bodyInspector(rec, view);
        bindBodyInspector(rec);
        updateLiveReadouts(true);
    } else if (KIND_FIELDS[sel.kind]) {
        body.innerHTML = simpleInspector(sel.kind, rec);
        bindSimpleInspector(sel.kind);
        $("s-del").addEventListener("click", () => deleteSelected());
    } else if (sel.kind === "Circuit") {
        body.innerHTML = card(`Circuit Box: ${asWritten(rec.label)}`, DEL_BTN,
            `<div class="mono-box">Output Power: ${fx(rec.total_power_w, 2)} W</div>` +
            '<button type="button" id="cm-edit" class="gbtn btn-ochre">⚡ Open in Circuit Lab</button>');
        $("s-del").addEventListener("click", () => deleteSelected());
        $("cm-edit").addEventListener("click", async () => {
            clab.state = await invoke("circuit_edit_module_cmd", { moduleId: rec.id });
            setWorkspace("circuit");
        });
    } else {
        body.innerHTML = card(esc(`${sel.kind} #${sel.id}`), "",
            '<div class="bar-group"><button type="button" id="s-del" class="gbtn btn-danger">Delete</button></div>');
        $("s-del").addEventListener("click", () => deleteSelected());
    }
}

// Unforced refreshes (the frame loop's) come at most this often. Without a GPU the web view paints the
// whole window again after any change to the page's text or style, while a frame of the viewport
// repaints only what changed on the canvas: four refreshes a second instead of eleven leave the
// readouts readable and the playing scene its frame rate.
const READOUT_MS = 250;

// A refresh was skipped since the last one: the readouts show an older state than `snap`.
let readoutsBehind = false;

function updateLiveReadouts(force = false) {
    if (!snap) return;
    const now = performance.now();
    if (!force && now - lastHudUpdateMs < READOUT_MS) {
        readoutsBehind = true;
        return;
    }
    lastHudUpdateMs = now;
    readoutsBehind = false;
    writeReadouts(snap, bodyById, rightTab);
}

// ---------------------------------------------------------------------------------------------
// Boot and bindings
async function refetchHistory() {
    historyData = graphsOpen ? await invoke("get_telemetry_history_cmd", {}) : null;
}

async function togglePlaying() {
    if (!snap.playing) {
        snap = await invoke("set_playing_cmd", { playing: true });
        syncUiFromSnap();
        return;
    }
    // Pausing: the steps already sent are answered first, so the pause's snapshot holds every step
    // the studio took and no later frame moves the paused scene on.
    pausesAsked++;
    try {
        if (lastStepsSent) await lastStepsSent.catch(() => {});
        snap = await invoke("set_playing_cmd", { playing: false });
    } finally {
        pausesAsked--;
    }
    syncUiFromSnap();
}

async function undoRedo(cmd) {
    snap = await invoke(cmd, {});
    resetTrailsFromSnap();
    syncUiFromSnap();
}

function segActivate(segId, attr, value) {
    for (const b of document.querySelectorAll(`#${segId} [data-${attr}]`)) b.classList.toggle("active", b.dataset[attr] === value);
}

function bindControls() {
    const on = (id, fn) => $(id).addEventListener("click", fn);
    $("sel-preset").addEventListener("change", (ev) => failureShown(async () => {
        snap = await invoke("load_preset_cmd", { slug: ev.target.value });
        sceneEdited = false;
        await refetchHistory();
        draft = null;
        measure = null;
        resetTrailsFromSnap();
        syncUiFromSnap();
        fitCamera();
        showToast(`Loaded: ${snap.scene_name}`);
    }));
    $("sel-theme").addEventListener("change", (ev) => applyTheme(ev.target.value, true));
    on("btn-play", togglePlaying);
    on("btn-step", async () => {
        await stepFrame();
        updateLiveReadouts(true);
        wakeLoop();
    });
    on("btn-reset", async () => {
        snap = await invoke("reset_scene_cmd", {});
        await refetchHistory();
        resetTrailsFromSnap();
        syncUiFromSnap();
    });
    on("btn-undo", () => undoRedo("undo_cmd"));
    on("btn-redo", () => undoRedo("redo_cmd"));
    on("btn-fit", fitCamera);
    on("btn-dock", () => {
        $("left-dock").classList.toggle("hidden");
        $("btn-dock").classList.toggle("active");
    });
    on("btn-inspector", () => {
        $("right-drawer").classList.toggle("hidden");
        $("btn-inspector").classList.toggle("active");
    });
    on("btn-help", () => $("help-modal").classList.toggle("hidden"));
    on("btn-close-help", closeHelp);
    // A click beside the card, on the dimmed backdrop itself, closes it too.
    $("help-modal").addEventListener("click", (ev) => {
        if (ev.target === ev.currentTarget) closeHelp();
    });
    on("clab-back", () => setWorkspace("physics"));
    for (const b of document.querySelectorAll("#seg-workspace [data-ws]")) b.addEventListener("click", () => setWorkspace(b.dataset.ws));
    for (const b of document.querySelectorAll("#seg-right-tab [data-rtab]")) {
        b.addEventListener("click", () => {
            rightTab = b.dataset.rtab;
            segActivate("seg-right-tab", "rtab", rightTab);
            renderRightDrawer();
        });
    }
    for (const b of document.querySelectorAll("#view-pill [data-view]")) {
        b.addEventListener("click", () => {
            view[b.dataset.view] = !view[b.dataset.view];
            syncViewButtons();
            wakeLoop();
        });
    }
    on("btn-graphs", async () => {
        graphsOpen = !graphsOpen;
        $("graphs-drawer").classList.toggle("hidden", !graphsOpen);
        $("btn-graphs").classList.toggle("active", graphsOpen);
        if (graphsOpen) historyData = await invoke("get_telemetry_history_cmd", {});
        wakeLoop();
    });
    on("btn-close-graphs", () => {
        graphsOpen = false;
        $("graphs-drawer").classList.add("hidden");
        $("btn-graphs").classList.remove("active");
    });
    for (const b of document.querySelectorAll("#seg-graph-chan [data-gchan]")) {
        b.addEventListener("click", () => {
            graphChan = b.dataset.gchan;
            segActivate("seg-graph-chan", "gchan", graphChan);
            wakeLoop();
        });
    }
    // A file that could not be read or written is shown, never only logged: the user must not
    // believe that a scene was saved.
    on("btn-open", () => failureShown(async () => {
        const ans = await invoke("open_scene_dialog_cmd", {});
        if (!ans) return;
        snap = ans;
        sceneEdited = false;
        resetTrailsFromSnap();
        syncUiFromSnap();
        fitCamera();
        showToast(`Opened ${snap.scene_name}`);
    }));
    on("btn-save", () => failureShown(saveScene));
    on("btn-svg", () => failureShown(async () =>
        toastText(await invoke("export_svg_dialog_cmd", { showFbd: view.show_fbd, decomposeGravity: view.decompose_gravity }))));
    on("btn-csv", () => failureShown(async () => toastText(await invoke("export_csv_dialog_cmd", {}))));
    window.addEventListener("keydown", onKeyDown);
    // A focused button would take the released Space as a click on top of play / pause.
    window.addEventListener("keyup", (ev) => {
        if (ev.code === "Space" && !typingTarget(document.activeElement)) ev.preventDefault();
    });
}

function toastText(ans) {
    if (typeof ans === "string" && ans !== "") showToast(ans);
}

function errorText(err) {
    return String(err && err.message ? err.message : err);
}

async function failureShown(action) {
    try {
        await action();
    } catch (err) {
        showToast(errorText(err));
    }
}

// Answers whether the scene was written (a cancelled dialog answers null); a failure rejects.
async function saveScene() {
    const ans = await invoke("save_scene_dialog_cmd", {});
    toastText(ans);
    if (typeof ans !== "string" || ans === "") return false;
    sceneEdited = false;
    return true;
}

function closeHelp() {
    $("help-modal").classList.add("hidden");
}

function typingTarget(el) {
    if (!el) return false;
    const tag = el.tagName;
    return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable;
}

function onKeyDown(ev) {
    if (typingTarget(document.activeElement)) return;
    const ctrl = ev.ctrlKey || ev.metaKey;
    const key = ev.key;
    if (ev.code === "Space") {
        ev.preventDefault();
        togglePlaying();
        return;
    }
    if (FIT_KEYS.has(key.toLowerCase())) {
        fitCamera();
        return;
    }
    if (key === "Delete" || key === "Backspace") {
        deleteSelected();
        return;
    }
    if (ctrl && key.toLowerCase() === "z") {
        ev.preventDefault();
        undoRedo("undo_cmd");
        return;
    }
    if (ctrl && key.toLowerCase() === "y") {
        ev.preventDefault();
        undoRedo("redo_cmd");
        return;
    }
    if (key === "Enter" && (activeTool === "Cable" || activeTool === "Belt")) {
        ev.preventDefault(); // a focused dock button must not take the Enter as a click
        finalizeChainDraft();
        return;
    }
    if (key === "Escape" && !$("help-modal").classList.contains("hidden")) {
        closeHelp();
        return;
    }
    if (key === "Escape") {
        draft = null;
        measure = null;
        renderDraftPill();
        wakeLoop();
        return;
    }
    if (ctrl) return;
    const tool = TOOLS.find((t) => t.key.toLowerCase() === key.toLowerCase());
    if (tool) setTool(tool.id);
}

async function boot() {
    try {
        clab = new CircuitLabController({
            canvas: $("circuit-canvas"),
            onToast: showToast,
            onWake: wakeLoop,
            onImported: (s) => {
                snap = s;
                sceneEdited = true;
                resetTrailsFromSnap();
                setWorkspace("physics");
                syncUiFromSnap();
                fitCamera();
                showToast("Circuit Box imported to scene");
            },
        });
        const init = await invoke("init_studio_cmd", {});
        setFieldRanges(init.field_ranges);
        snap = init.snap;
        resetTrailsFromSnap();
        $("brand-ver").textContent = `v${init.version}`;
        let stored = null;
        try {
            stored = localStorage.getItem(THEME_KEY);
        } catch (e) {
            stored = null;
        }
        applyTheme(stored || init.theme || "liquid-ochre", false);
        const sel = $("sel-preset");
        for (const p of init.presets || []) {
            const o = document.createElement("option");
            o.value = p.slug;
            o.textContent = p.title;
            o.title = p.summary;
            sel.appendChild(o);
        }
        if (snap.preset_slug) sel.value = snap.preset_slug;
        mountLiquidSelect(sel);
        mountLiquidSelect($("sel-theme"));
        bindControls();
        renderDock();
        syncViewButtons();
        bindCanvasEvents();
        followTopBar();
        syncUiFromSnap();
        fitCamera();
        checkUpdates(false);
        document.documentElement.dataset.booted = "1";
    } catch (err) {
        console.error(err);
        showToast(`Startup error: ${err && err.message ? err.message : err}`);
        // Keep the error in view: the page stays as it is, ready for a reload.
        clearTimeout(statusTimer);
        statusTimer = null;
    }
}

boot();
