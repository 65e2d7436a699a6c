// The studio page's shared state: one record that the main module, the viewport input and the play
// loop read and write, the small operations on it, and the page's one way to call a studio command.
import { invoke as bridgeInvoke } from "./utils.js";

export const page = {
    // View toggles and the force arrows' scale (pixels per newton, the studio's own from boot).
    view: {
        show_fbd: true,
        decompose_gravity: false,
        show_vel_acc: false,
        show_projectiles: true,
        show_trails: true,
        show_fbd_labels: true,
        show_grid: true,
        snap_to_grid: true,
        force_scale: null,
    },
    // The number fields' bounds and spinner steps, {min, max, step} keyed "record.field" (a bound or step
    // the field has none of is missing), as the studio's start-up record gives them at boot.
    ranges: {},
    // The page's copy of the last scene snapshot, its bodies by id and the page-side trails.
    snap: null,
    bodyById: new Map(),
    trailMap: new Map(),
    cam: { cx: 0, cy: 1.5, ppm: 55 },
    simRect: { left: 0, top: 0, w: window.innerWidth, h: window.innerHeight },
    workspace: "physics",
    activeTool: "Select",
    rightTab: "inspector",
    graphChan: "energy",
    graphsOpen: false,
    historyData: null,
    toolOpts: { polyMode: "free", polyStatic: false, cogTeeth: 12, wheelGrip: 1.0, electricMode: "Motor" },
    draft: null,
    dragAction: null,
    pendingDragMove: null,
    dragInFlight: false,
    simStepInFlight: false,
    measure: null,
    clab: null,
    loopActive: false,
    dirtyDraw: true,
    lastHudUpdateMs: 0,
    lastGraphMs: 0,
    // Counts presses so that a release arriving before a Select press's answers cancels its gesture.
    pressSerial: 0,
    // The user edited the scene since it was opened, loaded or saved: an update's restart asks first.
    sceneEdited: false,
};

export function snapCoord(v) {
    if (!page.view.snap_to_grid) return v;
    return Math.floor(v / 0.5 + 0.5) * 0.5;
}

// A value held within its field's bounds (the tooth steppers and the cog's creation option).
export function withinRange(key, v) {
    const { min = -Infinity, max = Infinity } = page.ranges[key] || {};
    return Math.min(max, Math.max(min, v));
}

// A number field's step, min and max attributes.
export function rangeAttrs(key) {
    const range = page.ranges[key] || {};
    return ["step", "min", "max"]
        .filter((name) => typeof range[name] === "number")
        .map((name) => `${name}="${range[name]}"`)
        .join(" ");
}

export function rebuildLookupMaps() {
    page.bodyById = new Map();
    for (const b of (page.snap && page.snap.bodies) || []) page.bodyById.set(b.id, b);
}

export function resetTrailsFromSnap() {
    page.trailMap = new Map();
    for (const b of (page.snap && page.snap.bodies) || []) {
        if (b.trail && b.trail.length > 0) page.trailMap.set(b.id, b.trail.map((p) => [p[0], p[1]]));
        else if (!b.is_static) page.trailMap.set(b.id, [[b.pos[0], b.pos[1]]]);
    }
}

// What a replaced snapshot updates beyond this record (the buttons, the drawer, the readouts). The
// main module that owns those sets it at boot; the input and the loop replace the snapshot too.
let syncUi = () => {};

export function setSyncUi(fn) {
    syncUi = fn;
}

export function syncUiFromSnap() {
    syncUi();
}

// Commands that change the scene on the user's behalf (the simulation's own steps are not edits). A clear
// leaves the blank canvas, which holds no work, as a preset does (the page marks both unedited).
const EDIT_COMMANDS = new Set([
    "undo_cmd", "redo_cmd", "set_sim_settings_cmd", "move_body_cmd", "move_fluid_cmd",
    "update_selected_cmd", "delete_selected_cmd", "duplicate_selected_cmd", "pulley_quick_drive_cmd",
    "create_shape_cmd", "create_link_cmd", "create_electric_cmd", "circuit_import_to_scene_cmd",
]);

// Each answer's place in the order the answers came: the studio answers in the order it was asked,
// so of two answers the later one was worked out after the other.
const ANSWER_ORDER = Symbol("answer order");
let answersTaken = 0;

export async function invoke(cmd, args) {
    const value = await bridgeInvoke(cmd, args);
    if (value && typeof value === "object") Object.defineProperty(value, ANSWER_ORDER, { value: ++answersTaken });
    if (EDIT_COMMANDS.has(cmd)) page.sceneEdited = true;
    return value;
}

// Whether answer a was worked out after answer b (both taken through invoke).
export function answeredAfter(a, b) {
    return a[ANSWER_ORDER] > b[ANSWER_ORDER];
}
