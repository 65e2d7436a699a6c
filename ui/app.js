// Main module of the studio page: page state, boot, frame loop, keyboard, viewport input and drawer.
// The page holds no simulation: every change and every step is a studio command.
import { drawPhysicsStageBuffered, screenToWorld } from "./canvas.js";
import { CircuitLabController } from "./circuit.js";
import { drawTelemetryPlot } from "./plots.js";
import { esc, invoke as bridgeInvoke, mountLiquidSelect, refreshThemePalette, setupCanvasDpr, TOOLS } from "./utils.js";

const $ = (id) => document.getElementById(id);
const THEME_KEY = "kinora_physics_theme";
const MAX_ENERGIES = 600;
const MAX_BODY_SAMPLES = 900;
const MAX_TRAIL = 300;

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

function pushTrailPoint(id, x, y) {
    const trail = trailMap.get(id);
    if (!trail) {
        trailMap.set(id, [[x, y]]);
        return;
    }
    const last = trail[trail.length - 1];
    const dx = x - last[0];
    const dy = y - last[1];
    if (dx * dx + dy * dy <= 0.0012) return;
    if (trail.length >= MAX_TRAIL) trail.shift();
    trail.push([x, y]);
}

// Whether two values from the studio's answers are equal, member by member.
function sameValue(a, b) {
    if (a === b) return true;
    if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
    if (Array.isArray(a)) {
        if (!Array.isArray(b) || a.length !== b.length) return false;
        for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const k of keys) if (!sameValue(a[k], b[k])) return false;
    return true;
}

// Sets rec[member] and answers whether the value changed.
function assign(rec, member, value) {
    if (sameValue(rec[member], value)) return false;
    rec[member] = value;
    return true;
}

// The tuples' elements after the id go to the members in order; answers whether any changed.
function mergeTuples(deltaList, snapList, members) {
    if (!deltaList || !snapList || deltaList.length === 0 || snapList.length === 0) return false;
    const byId = new Map();
    for (const rec of snapList) byId.set(rec.id, rec);
    let changed = false;
    for (const tuple of deltaList) {
        const rec = byId.get(tuple[0]);
        if (!rec) continue;
        for (let i = 0; i < members.length; i++) if (assign(rec, members[i], tuple[i + 1])) changed = true;
    }
    return changed;
}

const BODY_MEMBERS = ["pos", "angle", "pulley_spin", "vel", "telem", "weight_decomp"];

// Merges the delta; answers whether anything that the viewport draws changed, so that a scene at
// rest is not painted again (each painted frame costs a software-rendered window dearly).
function applyFrameDelta(delta) {
    if (!snap || !delta) return false;
    // The launch arcs show only at time 0.
    let changed = (snap.sim_time === 0) !== (delta.sim_time === 0);
    snap.sim_time = delta.sim_time;
    snap.energy = delta.energy;
    for (const d of delta.bodies || []) {
        const b = bodyById.get(d.id);
        if (!b) continue;
        for (const m of BODY_MEMBERS) if (assign(b, m, d[m])) changed = true;
        if (!b.is_static) pushTrailPoint(b.id, d.pos[0], d.pos[1]);
    }
    const links = [
        [delta.springs, snap.springs, ["a_world", "b_world"]],
        [delta.cables, snap.cables, ["path_points", "is_taut"]],
        [delta.belts, snap.belts, ["path_points"]],
        [delta.rods, snap.rods, ["a_world", "b_world"]],
        [delta.belt_connectors, snap.belt_connectors, ["pos"]],
        [delta.pins, snap.pins, ["world_pos"]],
        [delta.forces, snap.forces, ["start_world", "vec_world"]],
        [delta.electric_devices, snap.electric_devices, ["world_pos", "power"]],
    ];
    for (const [deltaList, snapList, members] of links) if (mergeTuples(deltaList, snapList, members)) changed = true;
    if (delta.circuits && delta.circuits.length > 0 && !sameValue(snap.circuits, delta.circuits)) {
        snap.circuits = delta.circuits;
        changed = true;
    }
    if (historyData) {
        const e = delta.energy || {};
        historyData.energies.push({ t: delta.sim_time, ek: e.ek, ep: e.ep_grav, ee: e.ep_elastic, etot: e.total });
        if (historyData.energies.length > MAX_ENERGIES) historyData.energies.shift();
        if (delta.graph_body_id !== null && delta.graph_body_id !== undefined && delta.graph_sample) {
            const key = String(delta.graph_body_id);
            const list = historyData.bodies[key] || (historyData.bodies[key] = []);
            list.push(delta.graph_sample);
            if (list.length > MAX_BODY_SAMPLES) list.shift();
        }
    }
    return changed;
}

function fitCamera() {
    if (!snap) return;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    const expand = (x, y, r) => {
        x0 = Math.min(x0, x - r);
        x1 = Math.max(x1, x + r);
        y0 = Math.min(y0, y - r);
        y1 = Math.max(y1, y + r);
    };
    const bodies = snap.bodies || [];
    const skipGround = bodies.length > 1 || (snap.circuits || []).length > 0;
    for (const b of bodies) {
        if (skipGround && b.label === "Ground") continue;
        if (b.polygon_world) for (const p of b.polygon_world) expand(p[0], p[1], 0.25);
        else {
            const r = b.shape_params && b.shape_params.radius;
            expand(b.pos[0], b.pos[1], r ? r : 0.6);
        }
    }
    for (const f of snap.fluids || []) expand(f.pos[0], f.pos[1], 0.55 * Math.max(f.width, f.height));
    for (const c of snap.circuits || []) expand(c.center[0], c.center[1], 1.5);
    if (!Number.isFinite(x0)) {
        x0 = -6;
        x1 = 6;
        y0 = -1;
        y1 = 5;
    }
    const seen = visibleCanvasRect();
    const spanX = Math.max(4, x1 - x0 + 2.4);
    const spanY = Math.max(3, y1 - y0 + 2.0);
    cam.ppm = Math.min(140, Math.max(18, Math.min(Math.max(320, seen.w) / spanX, Math.max(240, seen.h) / spanY)));
    // The scene's centre goes to the centre of what the panels leave of the canvas, not the canvas's.
    cam.cx = (x0 + x1) / 2 - (seen.x + seen.w / 2 - simRect.w / 2) / cam.ppm;
    cam.cy = (y0 + y1) / 2 + (seen.y + seen.h / 2 - simRect.h / 2) / cam.ppm;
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

// Frame steps of 1/60 s owed to the wall clock, so that the simulation keeps real time whatever the
// window's frame rate: a window that cannot draw 60 frames a second (no GPU, a busy machine) would
// otherwise play in slow motion, so a late frame carries the steps it missed, up to MAX_CATCH_UP; a
// display faster than 60 Hz sends a step only on the frames that are due one.
const FRAME_MS = 1000 / 60;
const MAX_CATCH_UP = 4;
let stepsOwed = 0;
let lastStepMs = null;

function stepsForThisFrame(now) {
    if (lastStepMs === null) stepsOwed = 1;
    else stepsOwed += Math.max(0, now - lastStepMs) / FRAME_MS;
    lastStepMs = now;
    const n = Math.min(MAX_CATCH_UP, Math.floor(stepsOwed + 1e-6));
    stepsOwed = Math.min(Math.max(0, stepsOwed - n), 1);
    return n;
}

// The frame steps owed at `now`, sent: the promise of their answer, or null when none is owed.
function sendSteps(now) {
    const steps = stepsForThisFrame(now);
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
            lastStepMs = null;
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

function selectOptions(id, options, current) {
    const opts = options
        .map(([v, t]) => `<option value="${esc(v)}"${String(v) === String(current) ? " selected" : ""}>${esc(t)}</option>`)
        .join("");
    return `<select id="${id}" class="sm">${opts}</select>`;
}

function renderDraftPill() {
    const pill = $("draft-pill");
    const lbl = (t) => `<span style="font-weight:700;color:var(--ochre)">${esc(t)}</span>`;
    let html = "";
    if (activeTool === "Polygon") {
        html =
            lbl("Polygon:") +
            selectOptions(
                "opt-poly",
                [["free", "Free Vertices"], ["5", "Pentagon (5)"], ["6", "Hexagon (6)"], ["star", "5-Star"], ["lbracket", "L-Bracket"]],
                toolOpts.polyMode,
            ) +
            `<button type="button" id="opt-poly-static" class="gbtn${toolOpts.polyStatic ? " active" : ""}">` +
            `${toolOpts.polyStatic ? "Static" : "Dynamic"}</button>` +
            (draft && draft.kind === "poly"
                ? '<button type="button" id="btn-finish-poly" class="gbtn btn-ochre">✓ Close Polygon</button>'
                : "");
    } else if (activeTool === "Cogwheel") {
        html =
            lbl("Cogwheel Teeth:") +
            `<input id="opt-cog-teeth" class="ginput" style="width:62px" type="number" min="4" max="64" value="${toolOpts.cogTeeth}">` +
            '<span class="prop-val">4..64</span>';
    } else if (activeTool === "Wheel") {
        html =
            lbl("Tire Grip:") +
            selectOptions(
                "opt-wheel-grip",
                [["0.08", "Drift (0.08)"], ["0.45", "Wet (0.45)"], ["1.0", "Road (1.00)"], ["1.6", "Sport (1.60)"], ["2.4", "Off-Road (2.40)"]],
                "",
            );
    } else if (activeTool === "Electric") {
        html =
            lbl("Device:") +
            selectOptions(
                "opt-elec-mode",
                [["Motor", "Motor (M)"], ["Light", "Lamp (L)"], ["Pump", "Fluid Pump (P)"], ["Electromagnet", "Magnet (B)"], ["Dynamo", "Dynamo (G)"]],
                toolOpts.electricMode,
            );
    } else if ((activeTool === "Cable" || activeTool === "Belt") && draft && draft.kind === "poly" && draft.pts.length >= 1) {
        html =
            lbl(`${activeTool}: ${draft.pts.length} pt(s)`) +
            `<button type="button" id="btn-finish-chain" class="gbtn btn-ochre">✓ Finish ${esc(activeTool)}</button>` +
            '<button type="button" id="btn-cancel-chain" class="gbtn">Cancel</button>';
    }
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
            toolOpts.cogTeeth = Math.min(64, Math.max(4, n));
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
            const before = screenToWorld(sx, sy, cam, simRect.w, simRect.h);
            cam.ppm = Math.min(240, Math.max(12, cam.ppm * (ev.deltaY < 0 ? 1.12 : 0.89)));
            const after = screenToWorld(sx, sy, cam, simRect.w, simRect.h);
            cam.cx += before[0] - after[0];
            cam.cy += before[1] - after[1];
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
const fx = (v, dp) => Number(v || 0).toFixed(dp);
const mag = (v) => (v ? Math.hypot(v[0], v[1]) : 0);

// A field's number: an empty field reads as 0; text that is no number travels as null (JSON has
// no NaN), which the native side ignores.
function readNumber(input) {
    const text = String(input.value).trim();
    if (text === "") return 0;
    const n = Number(text);
    return Number.isFinite(n) ? n : null;
}

function numRow(label, id, value, attrs = "") {
    return `<div class="prop-row"><span>${esc(label)}</span>` +
        `<input id="${id}" class="ginput" type="number" ${attrs} value="${esc(value)}"></div>`;
}

function checkRow(label, id, checked) {
    return `<label class="prop-row"><span>${esc(label)}</span>` +
        `<input id="${id}" type="checkbox"${checked ? " checked" : ""}></label>`;
}

// Card titles are set in capitals by the style sheet; a label or a symbol in one keeps its own case
// ("m1" is not "M1", and α is not Α).
const asWritten = (text) => `<span class="as-written">${esc(text)}</span>`;

function card(title, right, body) {
    return `<div class="card"><div class="card-title"><span>${title}</span>${right}</div>${body}</div>`;
}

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

function findSelected() {
    const sel = snap.selection;
    if (!sel) return null;
    const lists = {
        Body: snap.bodies, Pin: snap.pins, Spring: snap.springs, Force: snap.forces,
        Fluid: snap.fluids, Circuit: snap.circuits,
    };
    const list = lists[sel.kind];
    if (!list) return { other: true };
    return list.find((r) => r.id === sel.id) || null;
}

function bodyInspector(b) {
    const p = b.shape_params || {};
    let rows =
        `<div class="prop-row"><span>Label</span><input id="b-lbl" class="ginput wide" type="text" value="${esc(b.label)}"></div>` +
        checkRow("Static (Anchored)", "b-static", b.is_static) +
        checkRow("Lock Rotation", "b-lockr", b.lock_rotation) +
        numRow("Mass (kg)", "b-mass", fx(b.mass, 2), 'step="0.2" min="0.05"') +
        numRow("Density ρ (kg/m²)", "b-rho", fx(b.density, 2), 'step="0.2" min="0.05"') +
        numRow("Angle (deg)", "b-ang", fx((b.angle * 180) / Math.PI, 1), 'step="5"') +
        `<div class="prop-row"><span>Friction μs / μk</span><div class="bar-group">` +
        `<input id="b-mus" class="ginput narrow" type="number" step="0.05" value="${fx(b.mu_s, 2)}">` +
        `<input id="b-muk" class="ginput narrow" type="number" step="0.05" value="${fx(b.mu_k, 2)}"></div></div>` +
        numRow("Restitution e", "b-rest", fx(b.restitution, 2), 'step="0.05" min="0" max="1"');
    if (b.shape_kind === "Cogwheel") {
        rows +=
            `<div class="prop-row"><span>Cog Teeth</span><div class="bar-group">` +
            `<button type="button" id="b-tdec" class="gbtn">−</button><span class="prop-val">${esc(p.teeth)}</span>` +
            `<button type="button" id="b-tinc" class="gbtn">+</button></div></div>`;
    }
    if (b.shape_kind === "Wheel") rows += numRow("Tire Grip", "b-grip", fx(p.grip, 2), 'step="0.1" min="0" max="2.5"');
    if (b.shape_kind === "Pulley") {
        rows +=
            '<div class="bar-group"><button type="button" id="b-pul-mot" class="gbtn btn-ochre">⚙ Add / Edit Motor</button>' +
            '<button type="button" id="b-pul-belt" class="gbtn">➰ Connect Belt</button></div>';
    }
    const head =
        '<div class="bar-group"><button type="button" id="b-dup" class="gbtn">Copy</button>' +
        '<button type="button" id="b-del" class="gbtn btn-danger">Del</button></div>';
    const live = (label, id) => `<div class="prop-row"><span>${esc(label)}</span><span id="${id}" class="prop-val"></span></div>`;
    let liveRows = live("|v|", "live-v") + live("|a|", "live-a") + live("G (Weight)", "live-g");
    if (!b.is_static) {
        liveRows +=
            '<div class="prop-row"><span id="live-gt-lbl">Gt</span><span id="live-gt-val" class="prop-val"></span></div>' +
            '<div class="prop-row" id="live-gn-row"><span id="live-gn-lbl">Gn</span><span id="live-gn-val" class="prop-val"></span></div>';
    }
    liveRows += live("N / Ff / T", "live-nft") + live("F_net", "live-fnet");
    if (!b.is_static) liveRows += checkRow("Show Weight Decomposition (Gt / Gn)", "b-wd-chk", view.decompose_gravity);
    return card(`Body: ${asWritten(b.label)}`, head, rows) + card("Live Forces &amp; Kinematics", "", liveRows);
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
    if ($("b-tdec")) $("b-tdec").addEventListener("click", () => patchSelected({ teeth: Math.max(4, teeth - 1) }));
    if ($("b-tinc")) $("b-tinc").addEventListener("click", () => patchSelected({ teeth: Math.min(64, teeth + 1) }));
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

// Field tables of the simpler inspectors: [label, id, member, decimals, step, patch key].
const KIND_FIELDS = {
    Pin: ["Pin Joint: {}", [
        ["Target ω (rad/s)", "p-spd", "motor_speed", 2, 0.5],
        ["Max Torque (N·m)", "p-trq", "max_motor_torque", 1, 5],
    ]],
    Spring: ["Spring: {}", [
        ["Stiffness k (N/m)", "sp-k", "k", 1, 5],
        ["Rest L0 (m)", "sp-l0", "rest_length", 3, 0.1],
        ["Damping c", "sp-d", "damping", 2, 0.2],
    ]],
    Force: ["Applied Force: {}", [
        ["Magnitude (N)", "f-mag", "magnitude", 2, 1],
        ["Angle (deg)", "f-ang", "angle_deg", 1, 5],
        ["Harmonic f (Hz)", "f-hz", "frequency_hz", 2, 0.1],
    ]],
    Fluid: ["Fluid: {}", [
        ["Density ρ", "fl-rho", "density", 2, 0.2],
        ["Linear Drag", "fl-drg", "drag", 2, 0.2],
    ]],
};

const DEL_BTN = '<button type="button" id="s-del" class="gbtn btn-danger">Del</button>';

function simpleInspector(kind, rec) {
    const [title, fields] = KIND_FIELDS[kind];
    let rows = "";
    if (kind === "Pin") {
        rows += `<label class="prop-row"><span>Enable Motor</span>` +
            `<input id="p-mot" type="checkbox"${rec.motor_enabled ? " checked" : ""}></label>`;
    }
    for (const [label, id, member, dp, step] of fields) rows += numRow(label, id, fx(rec[member], dp), `step="${step}"`);
    const [before, after] = title.split("{}");
    return card(`${esc(before)}${asWritten(rec.label)}${esc(after)}`, DEL_BTN, rows);
}

function bindSimpleInspector(kind) {
    if (kind === "Pin") bindCheckPatch("p-mot", "motor_enabled");
    for (const [, id, member] of KIND_FIELDS[kind][1]) bindNumberPatch(id, member);
}

function worldContent() {
    const s = snap.settings || {};
    const gbtns = [["Earth", 9.81], ["Moon", 1.62], ["Mars", 3.72], ["0g", 0]]
        .map(([n, g]) => `<button type="button" class="gbtn" data-g="${g}">${n}</button>`)
        .join("");
    const physics =
        numRow("Gravity g (m/s²)", "w-grav", fx(s.gravity, 2), 'step="0.1"') +
        `<div class="bar-group">${gbtns}</div>` +
        numRow("Air drag", "w-drag", fx(s.air_drag, 3), 'step="0.02"') +
        numRow("Substeps / 60Hz", "w-sub", s.substeps, 'min="1" max="128" step="1"') +
        numRow("Default Density", "w-rho", fx(s.default_density, 2), 'step="0.5"') +
        numRow("Time Scale", "w-spd", fx(snap.sim_speed, 2), 'step="0.25" min="0.1" max="3"');
    const legend =
        '<div class="mono-box">' +
        '<span style="color:#ef4444">G   Weight (mg)</span>\n' +
        '<span style="color:#f472b6">Gn  Weight normal (mg cos α)</span>\n' +
        '<span style="color:#fb923c">Gt  Weight tangential (mg sin α)</span>\n' +
        '<span style="color:#22c55e">N   Normal contact</span> · <span style="color:#f59e0b">Ff Friction</span>\n' +
        '<span style="color:#a855f7">T   Cable tension</span> · <span style="color:#d946ef">Fe Spring</span>' +
        "</div>";
    const visRow = (label, id, on) =>
        `<label class="prop-row"><span style="color:var(--text-sec)">${esc(label)}</span>` +
        `<input id="${id}" type="checkbox"${on ? " checked" : ""}></label>`;
    const visuals =
        visRow("Weight Decomposition (Gt, Gn)", "w-wd", view.decompose_gravity) +
        visRow("Free-Body Vectors (FBD)", "w-fbd", view.show_fbd) +
        visRow("Numeric Labels (N)", "w-lbl", view.show_fbd_labels) +
        legend;
    const actions =
        '<div class="bar-group"><button type="button" id="w-clear" class="gbtn btn-danger">Clear Scene</button>' +
        '<button type="button" id="w-update-check" class="gbtn">Check Updates</button></div>';
    return card("World Physics Settings", "", physics) +
        card("Visuals &amp; Weight Decomposition", "", visuals) +
        card("Scene Actions", "", actions);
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

function outlinerContent() {
    const sel = snap.selection;
    const item = (kind, id, text, right) =>
        `<button type="button" class="outliner-item${sel && sel.kind === kind && sel.id === id ? " active" : ""}" ` +
        `data-sel-kind="${kind}" data-sel-id="${id}"><span>${esc(text)}</span><span class="prop-val">${esc(right)}</span></button>`;
    const bodies = snap.bodies || [];
    let html = card(`Bodies (${bodies.length})`, "",
        bodies.map((b) => item("Body", b.id, `${b.is_static ? "⚓" : "●"} ${b.label}`, b.shape_kind)).join(""));
    const fluids = snap.fluids || [];
    const circuits = snap.circuits || [];
    const devices = snap.electric_devices || [];
    if (fluids.length + circuits.length + devices.length > 0) {
        html += card("Systems &amp; Fluids", "",
            fluids.map((f) => item("Fluid", f.id, `≈ ${f.label}`, `ρ=${fx(f.density, 1)}`)).join("") +
            circuits.map((c) => item("Circuit", c.id, `⚡ ${c.label}`, `${fx(c.total_power_w, 1)}W`)).join("") +
            devices.map((d) => item("ElectricDevice", d.id, `⚙ ${d.label}`, d.kind)).join(""));
    }
    const links = [
        ...(snap.springs || []).map((s) => item("Spring", s.id, `${s.label} (k=${fx(s.k, 0)})`, "Spring")),
        ...(snap.cables || []).map((c) => item("Cable", c.id, `${c.label} (${fx(c.length, 2)}m)`, "Cable")),
        ...(snap.belts || []).map((b) => item("Belt", b.id, `${b.label} (${fx(b.current_length, 2)}m)`, "Belt")),
        ...(snap.rods || []).map((r) => item("Rod", r.id, `${r.label} (${fx(r.length, 2)}m)`, "Rod")),
        ...(snap.pins || []).map((p) => item("Pin", p.id, `${p.label}${p.motor_enabled ? " (Motor)" : ""}`, "Pin")),
        ...(snap.forces || []).map((f) => item("Force", f.id, `${f.label} (${fx(f.magnitude, 1)}N)`, "Force")),
    ];
    if (links.length > 0) html += card(`Constraints &amp; Forces (${links.length})`, "", links.join(""));
    return html;
}

function bindOutliner() {
    for (const b of document.querySelectorAll("#drawer-body [data-sel-kind]")) {
        b.addEventListener("click", async () => {
            snap = await invoke("select_item_cmd", { selection: { kind: b.dataset.selKind, id: Number(b.dataset.selId) } });
            syncUiFromSnap();
        });
    }
}

function formulasContent() {
    let html = card("Conservation of Energy", "", '<div id="live-form-energy" class="mono-box"></div>');
    const sel = snap.selection;
    const b = sel && sel.kind === "Body" ? bodyById.get(sel.id) : null;
    if (b) {
        html += card(`Selected: ${asWritten(b.label)}`, "", '<div id="live-form-body" class="mono-box"></div>');
        if (!b.is_static) {
            html += card('<span id="live-form-wd-title">Weight Decomposition</span>', "", '<div id="live-form-wd" class="mono-box"></div>');
        }
    }
    return html;
}

function renderRightDrawer() {
    if (!snap) return;
    const body = $("drawer-body");
    if (rightTab === "outliner") {
        body.innerHTML = outlinerContent();
        bindOutliner();
        return;
    }
    if (rightTab === "formulas") {
        body.innerHTML = formulasContent();
        updateLiveReadouts(true);
        return;
    }
    if (rightTab === "world" || !snap.selection) {
        body.innerHTML = worldContent();
        bindWorldContent();
        return;
    }
    const sel = snap.selection;
    const rec = findSelected();
    if (!rec) return; // the item is gone: keep what the drawer showed
    if (sel.kind === "Body") {
        body.innerHTML = bodyInspector(rec);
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

// Readouts refresh several times a second: unchanged texts are left alone, so the page does no
// layout work for them.
function setText(id, text) {
    const el = $(id);
    if (el && el.textContent !== text) el.textContent = text;
}

function setHtml(el, html) {
    if (el && el.innerHTML !== html) el.innerHTML = html;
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
    const e = snap.energy || {};
    const bodies = snap.bodies || [];
    setText("hud-stats", `t = ${fx(snap.sim_time, 2)} s · Etot = ${fx(e.total, 2)} J · ${bodies.length} bodies`);
    const sel = snap.selection;
    const b = sel && sel.kind === "Body" ? bodyById.get(sel.id) : null;
    if (rightTab === "formulas") {
        const energyBox = $("live-form-energy");
        if (energyBox) {
            const wnc = Number(e.w_nc || 0);
            setHtml(energyBox, [
                `Ek = ½mv² + ½Iω² = ${fx(e.ek, 3)} J`,
                `Ep = mgy         = ${fx(e.ep_grav, 3)} J`,
                `Ee = ½k(Δx)²     = ${fx(e.ep_elastic, 3)} J`,
                `Etot             = ${fx(e.total, 3)} J`,
                `W_nc = E − E0    = ${wnc >= 0 ? "+" : ""}${wnc.toFixed(3)} J`,
            ].join("<br>"));
        }
        if (b && $("live-form-body")) {
            const G = b.mass * ((snap.settings && snap.settings.gravity) || 0);
            setHtml($("live-form-body"), [
                `Weight   G = mg   = ${fx(G, 3)} N`,
                `Area     A        = ${fx(b.area, 3)} m²`,
                `Density  ρ = m/A  = ${fx(b.density, 3)} kg/m²`,
                `Inertia  I        = ${fx(b.inertia, 4)} kg·m²`,
                `Momentum |p| = mv = ${fx(b.mass * mag(b.vel), 3)} kg·m/s`,
            ].join("<br>"));
        }
        if (b && !b.is_static && $("live-form-wd-title") && $("live-form-wd")) {
            const wd = b.weight_decomp;
            if (wd) {
                const gn = mag(wd.normal);
                const gt = mag(wd.tangential);
                setHtml($("live-form-wd-title"), `Weight Decomposition ${asWritten(`(α = ${fx(wd.alpha_deg, 1)}°)`)}`);
                setHtml($("live-form-wd"), [
                    "G = Gn + Gt  (G² = Gn² + Gt²)",
                    `Gt = mg sin α = ${fx(gt, 2)} N`,
                    `Gn = mg cos α = ${fx(gn, 2)} N`,
                    `Ff,max = μs Gn = ${fx(b.mu_s * gn, 2)} N`,
                ].join("<br>"));
            } else {
                const G = b.mass * ((snap.settings && snap.settings.gravity) || 0);
                setHtml($("live-form-wd-title"), `Weight Decomposition ${asWritten("(α = 0.0°)")}`);
                setHtml($("live-form-wd"), ["Gt = mg sin 0° = 0.00 N", `Gn = mg cos 0° = ${fx(G, 2)} N`].join("<br>"));
            }
        }
        return;
    }
    if (rightTab !== "inspector" || !b) return;
    const t = b.telem || {};
    setText("live-v", `${fx(mag(b.vel), 3)} m/s`);
    setText("live-a", `${fx(mag(t.accel), 3)} m/s²`);
    setText("live-g", `${fx(mag(t.gravity), 2)} N`);
    setText("live-nft", `${fx(mag(t.normal), 2)} / ${fx(mag(t.friction), 2)} / ${fx(mag(t.tension), 2)} N`);
    setText("live-fnet", `${fx(mag(t.net), 2)} N`);
    if ($("live-gt-lbl")) {
        const wd = b.weight_decomp;
        if (wd) {
            setText("live-gt-lbl", `Gt (sin ${fx(wd.alpha_deg, 1)}°)`);
            setText("live-gn-lbl", `Gn (cos ${fx(wd.alpha_deg, 1)}°)`);
            setText("live-gt-val", `${fx(mag(wd.tangential), 2)} N`);
            setText("live-gn-val", `${fx(mag(wd.normal), 2)} N`);
            $("live-gn-row").classList.remove("hidden");
        } else {
            setText("live-gt-lbl", "Gt / Gn (α = 0°)");
            setText("live-gt-val", `0.00 / ${fx(mag(t.gravity), 2)} N`);
            $("live-gn-row").classList.add("hidden");
        }
    }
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
