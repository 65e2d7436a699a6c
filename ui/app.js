// Main module of the studio page: boot, the top bar's bindings, the tool dock, the workspace switch,
// the update check and the right drawer's bindings. The page's shared state is in page_state.js, the
// viewport's pointer input in viewport_input.js, the keys in keyboard.js, the play loop in play_loop.js
// and the live readouts in readouts.js. What needs no page state is beside them: the step's merge
// (frame_merge.js), the drawer's markup (drawer_panels.js), the draft pill, the step clock and the
// camera's fit and zoom (stage_camera.js).
// The page holds no simulation: every change and every step is a studio command.
import { CircuitLabController } from "./circuit.js";
import {
    asWritten, bodyInspector, card, DEL_BTN, findSelected, formulasContent, fx, KIND_FIELDS, outlinerContent,
    readNumber, simpleInspector, worldContent,
} from "./drawer_panels.js";
import { bindKeyboard, FIT_KEYS } from "./keyboard.js";
import { askInModal, hideModal, showModal } from "./modal.js";
import {
    invoke, page, rebuildLookupMaps, resetTrailsFromSnap, setSyncUi, syncUiFromSnap, withinRange,
} from "./page_state.js";
import { showRefusal, stepFrame, syncHistoryButtons, togglePlaying, wakeLoop } from "./play_loop.js";
import { updateLiveReadouts } from "./readouts.js";
import { frameScene } from "./stage_camera.js";
import { errorText, keepToast, showToast } from "./toast.js";
import { esc, mountLiquidSelect, refreshThemePalette, TOOLS } from "./utils.js";
import { bindCanvasEvents, renderDraftPill, updateCanvasRect } from "./viewport_input.js";

const $ = (id) => document.getElementById(id);
const THEME_KEY = "kinora_physics_theme";

function fitCamera() {
    if (!page.snap) return;
    frameScene(page.cam, page.snap, visibleCanvasRect(), page.simRect);
    wakeLoop();
}

// The part of the physics canvas that no panel covers, in canvas pixels, less a small margin: right of
// the tool dock, left of the drawer, below the top bar, above the view toggles and the graphs drawer.
function visibleCanvasRect() {
    updateCanvasRect();
    const simRect = page.simRect;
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

function renderDock() {
    const dock = $("left-dock");
    dock.innerHTML = "";
    for (const t of TOOLS) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "tool-btn" + (t.id === page.activeTool ? " active" : "");
        // A key that the keyboard handler takes for itself first is not the tool's (F fits the view).
        b.title = FIT_KEYS.has(t.key.toLowerCase()) ? t.label : `${t.label} (${t.key})`;
        b.dataset.tool = t.id;
        b.innerHTML = `<svg class="tool-ico" viewBox="0 0 20 20">${t.icon}</svg><span>${esc(t.label)}</span>`;
        b.addEventListener("click", () => setTool(t.id));
        dock.appendChild(b);
    }
}

function setTool(id) {
    page.activeTool = id;
    page.draft = null;
    renderDock();
    renderDraftPill();
    wakeLoop();
}

// An edit the studio refuses (its item is gone: the page's copy was behind) is shown, and the page then
// shows the scene as the studio holds it.
async function refusalShown(action) {
    try {
        await action();
    } catch (err) {
        await showRefusal(err);
    }
}

async function deleteSelected() {
    await refusalShown(async () => {
        page.snap = await invoke("delete_selected_cmd", {});
        syncUiFromSnap();
    });
}

const VIEW_CHECKS = [["w-wd", "decompose_gravity"], ["w-fbd", "show_fbd"], ["w-lbl", "show_fbd_labels"], ["b-wd-chk", "decompose_gravity"]];

// The pill and the drawer's checkboxes show the same flags, whichever of them changed one.
function syncViewButtons() {
    for (const b of document.querySelectorAll("#view-pill [data-view]")) {
        b.classList.toggle("active", !!page.view[b.dataset.view]);
    }
    for (const [id, key] of VIEW_CHECKS) {
        const el = $(id);
        if (el) el.checked = !!page.view[key];
    }
}

// The dropdown names the loaded scene's preset; a scene from a file or the command line has none.
function syncPresetChoice() {
    const sel = $("sel-preset");
    const slug = page.snap.preset_slug || "";
    if (sel.value !== slug) sel.value = slug;
}

// After the snapshot was replaced: the buttons, the drawer and the readouts follow it.
function showSnap() {
    if (!page.snap) return;
    rebuildLookupMaps();
    const play = $("btn-play");
    play.textContent = page.snap.playing ? "⏸ Pause" : "▶ Play";
    play.classList.toggle("btn-ochre", !!page.snap.playing);
    play.classList.toggle("btn-emerald", !page.snap.playing);
    syncHistoryButtons();
    syncPresetChoice();
    renderRightDrawer();
    updateLiveReadouts(true);
    wakeLoop();
}

setSyncUi(showSnap);

function setWorkspace(ws) {
    page.workspace = ws;
    for (const b of document.querySelectorAll("#seg-workspace [data-ws]")) {
        b.classList.toggle("active", b.dataset.ws === ws);
    }
    const lab = ws === "circuit";
    page.clab.active = lab;
    $("circuit-stage").classList.toggle("hidden", !lab);
    for (const id of ["left-dock", "right-drawer", "view-pill", "hud-stats"]) $(id).classList.toggle("hidden", lab);
    if (lab) {
        page.clab.refresh().then(wakeLoop);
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
            showToast(`Up to date (${(page.snap && page.snap.version) || "0.14.2"})`);
        }
    } catch (err) {
        if (manual) showToast(errorText(err));
    }
}

// What would be lost: scene edits since the scene was opened, loaded or saved, and Circuit Lab edits that
// no import put into the scene (the studio keeps that mark; a studio that cannot answer has none).
async function unsavedWork() {
    let lab = false;
    try {
        const state = await invoke("circuit_get_state_cmd", {});
        lab = !!(state && state.unimported_edits);
    } catch (err) {
        lab = false;
    }
    return { scene: !!page.sceneEdited, lab };
}

// The question's words for the work at stake; `when` ends it ("before the window closes").
function unsavedText(work, when) {
    if (!work.lab) return `The scene has changed since it was opened or saved. Save it ${when}?`;
    const what = work.scene
        ? "The scene has changed since it was opened or saved, and the Circuit Lab holds changes that were not imported into it."
        : "The Circuit Lab holds changes that were not imported into the scene.";
    return `${what} Import them and save the scene ${when}?`;
}

// Fills a question for the work at stake: its text, and its save button, which imports the Lab first.
function describeUnsaved(work, textId, saveId, when) {
    $(textId).textContent = unsavedText(work, when);
    $(saveId).textContent = work.lab ? "Import & Save…" : "Save…";
}

// Saves the work at stake: the Lab's edits go into the scene first, then the scene into a file. Answers
// whether it was written (a cancelled dialog: false); a failure rejects.
async function saveWork(work) {
    if (work.lab) takeImportedBox(await invoke("circuit_import_to_scene_cmd", {}));
    return saveScene();
}

// Installing restarts the studio: unsaved work is offered a save first.
async function installUpdate() {
    const work = await unsavedWork();
    if (work.scene || work.lab) {
        describeUnsaved(work, "restart-text", "restart-save", "before the studio restarts");
        const choice = await askInModal("restart-modal", [["restart-save", "save"], ["restart-anyway", "restart"], ["restart-cancel", "cancel"]]);
        if (choice === "cancel") return;
        if (choice === "save" && !(await saveWork(work))) return;
    }
    showToast("Downloading update...");
    await invoke("install_update_cmd", {});
}

const REPLACE_TITLES = {
    preset: "Save changes before loading the preset?",
    clear: "Save changes before clearing the scene?",
    open: "Save changes before opening another file?",
};

// A preset, Clear or Open over unsaved scene edits asks first: Save (then go on once it is written),
// Discard (go on; Undo still brings the scene back) or Cancel (nothing changes). Answers whether to go on;
// a failed save rejects. The Lab's edits are not replaced by any of these, so they do not ask here.
async function saveBeforeReplacing(what) {
    if (!page.sceneEdited) return true;
    $("replace-title").textContent = REPLACE_TITLES[what];
    const choice = await askInModal("replace-modal", [["replace-save", "save"], ["replace-discard", "discard"], ["replace-cancel", "cancel"]]);
    if (choice === "cancel") return false;
    if (choice === "discard") return true;
    return saveScene();
}

// The window's close button asks here before it closes the window: true closes it. Unsaved work is
// offered a save first; a save that fails or is cancelled keeps the window open, with its error shown.
let closeAsked = false;
async function confirmWindowClose() {
    // The question already open answers the first request.
    if (closeAsked) return false;
    closeAsked = true;
    try {
        const work = await unsavedWork();
        if (!work.scene && !work.lab) return true;
        describeUnsaved(work, "close-text", "close-save", "before the window closes");
        const choice = await askInModal("close-modal", [["close-save", "save"], ["close-discard", "discard"], ["close-cancel", "cancel"]]);
        if (choice !== "save") return choice === "discard";
        return await saveWork(work);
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

// ---------------------------------------------------------------------------------------------
// Right drawer
async function patchSelected(patch) {
    await refusalShown(async () => {
        page.snap = await invoke("update_selected_cmd", { patch });
        syncUiFromSnap();
    });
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
        page.view[key] = el.checked;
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
    const stepTeeth = (by) => () => patchSelected({ teeth: withinRange("cogwheel.teeth", teeth + by) });
    if ($("b-tdec")) $("b-tdec").addEventListener("click", stepTeeth(-1));
    if ($("b-tinc")) $("b-tinc").addEventListener("click", stepTeeth(1));
    $("b-dup").addEventListener("click", () => refusalShown(async () => {
        page.snap = await invoke("duplicate_selected_cmd", {});
        resetTrailsFromSnap();
        syncUiFromSnap();
    }));
    $("b-del").addEventListener("click", () => deleteSelected());
    if ($("b-pul-mot")) {
        $("b-pul-mot").addEventListener("click", () => refusalShown(async () => {
            page.snap = await invoke("pulley_quick_drive_cmd", { id: b.id, mode: "motor" });
            syncUiFromSnap();
        }));
        $("b-pul-belt").addEventListener("click", () => refusalShown(async () => {
            page.snap = await invoke("pulley_quick_drive_cmd", { id: b.id, mode: "belt" });
            setTool("Belt");
            syncUiFromSnap();
            showToast("Pulley Belt Connector ready — click next wheel/pulley");
        }));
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
    page.snap = await invoke("set_sim_settings_cmd", args);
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
    $("w-clear").addEventListener("click", () => failureShown(async () => {
        if (!(await saveBeforeReplacing("clear"))) return;
        page.snap = await invoke("clear_scene_cmd", {});
        page.sceneEdited = false;
        resetTrailsFromSnap();
        syncUiFromSnap();
        fitCamera();
    }));
    $("w-update-check").addEventListener("click", () => checkUpdates(true));
}

function bindOutliner() {
    for (const b of document.querySelectorAll("#drawer-body [data-sel-kind]")) {
        b.addEventListener("click", async () => {
            page.snap = await invoke("select_item_cmd", { selection: { kind: b.dataset.selKind, id: Number(b.dataset.selId) } });
            syncUiFromSnap();
        });
    }
}

function renderRightDrawer() {
    if (!page.snap) return;
    const body = $("drawer-body");
    if (page.rightTab === "outliner") {
        body.innerHTML = outlinerContent(page.snap);
        bindOutliner();
        return;
    }
    if (page.rightTab === "formulas") {
        body.innerHTML = formulasContent(page.snap, page.bodyById);
        updateLiveReadouts(true);
        return;
    }
    const sel = page.snap.selection;
    const rec = sel ? findSelected(page.snap) : null;
    // Nothing selected, or an item the scene no longer holds: the drawer shows the world, never a ghost.
    if (page.rightTab === "world" || !sel || !rec) {
        body.innerHTML = worldContent(page.snap, page.view);
        bindWorldContent();
        return;
    }
    if (sel.kind === "Body") {
        body.innerHTML = bodyInspector(rec, page.view);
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
            page.clab.state = await invoke("circuit_edit_module_cmd", { moduleId: rec.id });
            setWorkspace("circuit");
        });
    } else {
        body.innerHTML = card(esc(`${sel.kind} #${sel.id}`), "",
            '<div class="bar-group"><button type="button" id="s-del" class="gbtn btn-danger">Delete</button></div>');
        $("s-del").addEventListener("click", () => deleteSelected());
    }
}

// ---------------------------------------------------------------------------------------------
// Boot and bindings
async function refetchHistory() {
    page.historyData = page.graphsOpen ? await invoke("get_telemetry_history_cmd", {}) : null;
}

async function undoRedo(cmd) {
    page.snap = await invoke(cmd, {});
    resetTrailsFromSnap();
    syncUiFromSnap();
}

function segActivate(segId, attr, value) {
    for (const b of document.querySelectorAll(`#${segId} [data-${attr}]`)) b.classList.toggle("active", b.dataset[attr] === value);
}

function bindControls() {
    const on = (id, fn) => $(id).addEventListener("click", fn);
    $("sel-preset").addEventListener("change", (ev) => failureShown(async () => {
        const slug = ev.target.value;
        // Until the preset is loaded the menu names the scene that is shown.
        syncPresetChoice();
        if (!(await saveBeforeReplacing("preset"))) return;
        page.snap = await invoke("load_preset_cmd", { slug });
        page.sceneEdited = false;
        await refetchHistory();
        page.draft = null;
        page.measure = null;
        resetTrailsFromSnap();
        syncUiFromSnap();
        fitCamera();
        showToast(`Loaded: ${page.snap.scene_name}`);
    }));
    $("sel-theme").addEventListener("change", (ev) => applyTheme(ev.target.value, true));
    on("btn-play", togglePlaying);
    on("btn-step", async () => {
        await stepFrame();
        updateLiveReadouts(true);
        wakeLoop();
    });
    on("btn-reset", async () => {
        page.snap = await invoke("reset_scene_cmd", {});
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
    on("btn-help", () => {
        if ($("help-modal").classList.contains("hidden")) showModal($("help-modal"), closeHelp);
        else closeHelp();
    });
    on("btn-close-help", closeHelp);
    // A click beside the card, on the dimmed backdrop itself, closes it too.
    $("help-modal").addEventListener("click", (ev) => {
        if (ev.target === ev.currentTarget) closeHelp();
    });
    on("clab-back", () => setWorkspace("physics"));
    for (const b of document.querySelectorAll("#seg-workspace [data-ws]")) b.addEventListener("click", () => setWorkspace(b.dataset.ws));
    for (const b of document.querySelectorAll("#seg-right-tab [data-rtab]")) {
        b.addEventListener("click", () => {
            page.rightTab = b.dataset.rtab;
            segActivate("seg-right-tab", "rtab", page.rightTab);
            renderRightDrawer();
        });
    }
    for (const b of document.querySelectorAll("#view-pill [data-view]")) {
        b.addEventListener("click", () => {
            page.view[b.dataset.view] = !page.view[b.dataset.view];
            syncViewButtons();
            wakeLoop();
        });
    }
    on("btn-graphs", async () => {
        page.graphsOpen = !page.graphsOpen;
        $("graphs-drawer").classList.toggle("hidden", !page.graphsOpen);
        $("btn-graphs").classList.toggle("active", page.graphsOpen);
        if (page.graphsOpen) page.historyData = await invoke("get_telemetry_history_cmd", {});
        wakeLoop();
    });
    on("btn-close-graphs", () => {
        page.graphsOpen = false;
        $("graphs-drawer").classList.add("hidden");
        $("btn-graphs").classList.remove("active");
    });
    for (const b of document.querySelectorAll("#seg-graph-chan [data-gchan]")) {
        b.addEventListener("click", () => {
            page.graphChan = b.dataset.gchan;
            segActivate("seg-graph-chan", "gchan", page.graphChan);
            wakeLoop();
        });
    }
    // A file that could not be read or written is shown, never only logged: the user must not
    // believe that a scene was saved.
    on("btn-open", () => failureShown(async () => {
        if (!(await saveBeforeReplacing("open"))) return;
        const ans = await invoke("open_scene_dialog_cmd", {});
        if (!ans) return;
        page.snap = ans;
        page.sceneEdited = false;
        resetTrailsFromSnap();
        syncUiFromSnap();
        fitCamera();
        showToast(`Opened ${page.snap.scene_name}`);
    }));
    on("btn-save", () => failureShown(saveScene));
    on("btn-svg", () => failureShown(async () =>
        toastText(await invoke("export_svg_dialog_cmd", { showFbd: page.view.show_fbd, decomposeGravity: page.view.decompose_gravity }))));
    on("btn-csv", () => failureShown(async () => toastText(await invoke("export_csv_dialog_cmd", {}))));
    bindKeyboard({
        fitCamera,
        deleteSelected,
        undo: () => undoRedo("undo_cmd"),
        redo: () => undoRedo("redo_cmd"),
        setTool,
    });
}

function toastText(ans) {
    if (typeof ans === "string" && ans !== "") showToast(ans);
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
    page.sceneEdited = false;
    return true;
}

function closeHelp() {
    hideModal($("help-modal"));
}

// An imported box: the physics page shows the scene with it.
function takeImportedBox(s) {
    page.snap = s;
    page.sceneEdited = true;
    resetTrailsFromSnap();
    setWorkspace("physics");
    syncUiFromSnap();
    fitCamera();
    showToast("Circuit Box imported to scene");
}

async function boot() {
    try {
        page.clab = new CircuitLabController({
            canvas: $("circuit-canvas"),
            onToast: showToast,
            onWake: wakeLoop,
            onImported: takeImportedBox,
        });
        const init = await invoke("init_studio_cmd", {});
        page.snap = init.snap;
        page.ranges = init.ranges;
        page.view.force_scale = init.vector_scale;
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
        if (page.snap.preset_slug) sel.value = page.snap.preset_slug;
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
        keepToast();
    }
}

boot();
