// The physics viewport's pointer input and the creation options bar: a press, drag and release select
// and drag items, pan and zoom the camera, measure with the ruler or build a draft that one studio
// command commits; the answer's snapshot replaces the page's copy.
import { screenToWorld } from "./canvas.js";
import { draftPillMarkup } from "./draft_pill.js";
import { invoke, page, snapCoord, syncUiFromSnap, withinRange } from "./page_state.js";
import { wakeLoop } from "./play_loop.js";
import { zoomCamera } from "./stage_camera.js";
import { errorText, showToast } from "./toast.js";
import { mountLiquidSelect } from "./utils.js";

const $ = (id) => document.getElementById(id);

export function updateCanvasRect() {
    const r = $("sim-canvas").getBoundingClientRect();
    const simRect = page.simRect;
    simRect.left = r.left;
    simRect.top = r.top;
    simRect.w = Math.max(100, r.width);
    simRect.h = Math.max(100, r.height);
}

function shapeOptions() {
    const { draft, toolOpts } = page;
    return {
        radius: draft && draft.kind === "circle" ? draft.radius : 0.5,
        teeth: toolOpts.cogTeeth,
        grip: toolOpts.wheelGrip,
        poly_mode: toolOpts.polyMode,
        is_static: toolOpts.polyStatic,
    };
}

async function commitFreePolygon() {
    page.snap = await invoke("create_shape_cmd", {
        kind: "polygon", x0: 0, y0: 0, x1: 0, y1: 0,
        pts: page.draft.pts, options: { is_static: page.toolOpts.polyStatic },
    });
    page.draft = null;
    renderDraftPill();
    syncUiFromSnap();
}

export function renderDraftPill() {
    const toolOpts = page.toolOpts;
    const pill = $("draft-pill");
    const html = draftPillMarkup(page.activeTool, toolOpts, page.draft, page.ranges);
    pill.innerHTML = html;
    pill.classList.toggle("hidden", html === "");

    const poly = $("opt-poly");
    if (poly) {
        mountLiquidSelect(poly);
        poly.addEventListener("change", () => {
            toolOpts.polyMode = poly.value;
            page.draft = null;
            wakeLoop();
        });
        $("opt-poly-static").addEventListener("click", () => {
            toolOpts.polyStatic = !toolOpts.polyStatic;
            renderDraftPill();
        });
        const close = $("btn-finish-poly");
        if (close) {
            close.addEventListener("click", async () => {
                const draft = page.draft;
                if (draft && draft.kind === "poly" && draft.pts.length >= 3) await commitFreePolygon();
            });
        }
    }
    const teeth = $("opt-cog-teeth");
    if (teeth) {
        teeth.addEventListener("change", () => {
            let n = Math.round(Number(teeth.value));
            if (!Number.isFinite(n) || n === 0 || teeth.value.trim() === "") n = 12;
            toolOpts.cogTeeth = withinRange("cogwheel.teeth", n);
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
            page.draft = null;
            renderDraftPill();
            wakeLoop();
        });
    }
}

export async function finalizeChainDraft() {
    const draft = page.draft;
    if (!draft || draft.kind !== "poly" || draft.pts.length < 2) {
        page.draft = null;
        renderDraftPill();
        wakeLoop();
        return;
    }
    const pts = draft.pts;
    const last = pts[pts.length - 1];
    page.snap = await invoke("create_link_cmd", {
        kind: page.activeTool, x0: pts[0][0], y0: pts[0][1], x1: last[0], y1: last[1], pts,
    });
    page.draft = null;
    renderDraftPill();
    syncUiFromSnap();
}

function pointerWorld(ev) {
    const simRect = page.simRect;
    const sx = ev.clientX - simRect.left;
    const sy = ev.clientY - simRect.top;
    const [wx, wy] = screenToWorld(sx, sy, page.cam, simRect.w, simRect.h);
    return { wx, wy, swx: snapCoord(wx), swy: snapCoord(wy) };
}

function beginPan(ev) {
    page.dragAction = { kind: "pan", x: ev.clientX, y: ev.clientY, cx: page.cam.cx, cy: page.cam.cy };
}

// The studio's answer to a press that creates at once replaces the snapshot.
async function createNow(cmd, args) {
    page.snap = await invoke(cmd, args);
    syncUiFromSnap();
}

async function onCanvasPress(ev) {
    updateCanvasRect();
    const p = pointerWorld(ev);
    const serial = ++page.pressSerial;
    if (ev.button === 1 || ev.button === 2) {
        beginPan(ev);
        wakeLoop();
        return;
    }
    const tool = page.activeTool;
    if (tool === "Select") {
        page.dragAction = { kind: "pending" };
        const hit = await invoke("hit_test_cmd", { wx: p.wx, wy: p.wy, ppm: page.cam.ppm, decomposeGravity: page.view.decompose_gravity });
        page.snap = await invoke("select_item_cmd", { selection: hit || null });
        syncUiFromSnap();
        // A release that came before both answers cancels the gesture.
        if (serial !== page.pressSerial || !page.dragAction || page.dragAction.kind !== "pending") return;
        const body = hit && hit.kind === "Body" ? page.bodyById.get(hit.id) : null;
        const fluid = hit && hit.kind === "Fluid" ? (page.snap.fluids || []).find((f) => f.id === hit.id) : null;
        const grab = body ? "moveBody" : fluid ? "moveFluid" : null;
        const item = body || fluid;
        if (grab) page.dragAction = { kind: grab, id: item.id, dx: item.pos[0] - p.wx, dy: item.pos[1] - p.wy, committed: false };
        else beginPan(ev);
        wakeLoop();
        return;
    }
    if (tool === "Measure") {
        page.measure = { a: [p.wx, p.wy], b: [p.wx, p.wy] };
        page.dragAction = { kind: "measure" };
        wakeLoop();
        return;
    }
    const chain = tool === "Cable" || tool === "Belt";
    if ((tool === "Polygon" && page.toolOpts.polyMode === "free") || chain) {
        const draft = page.draft;
        if (!draft || draft.kind !== "poly") {
            page.draft = { kind: "poly", pts: [[p.swx, p.swy]], cursor: [p.swx, p.swy] };
        } else {
            // A free polygon closes on a click near its first point; a chain only grows.
            const first = draft.pts[0];
            const closeEnough = Math.hypot(p.swx - first[0], p.swy - first[1]) < 14 / page.cam.ppm;
            if (!chain && draft.pts.length >= 3 && closeEnough) await commitFreePolygon();
            else draft.pts.push([p.swx, p.swy]);
        }
        renderDraftPill();
        wakeLoop();
        return;
    }
    if (tool === "Pulley") {
        await createNow("create_shape_cmd", { kind: "pulley", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy, pts: [], options: {} });
        return;
    }
    if (tool === "Pin") {
        await createNow("create_link_cmd", { kind: "Pin", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy, pts: [] });
        return;
    }
    if (tool === "Electric") {
        await createNow("create_electric_cmd", { mode: page.toolOpts.electricMode, wx: p.swx, wy: p.swy });
        return;
    }
    if (tool === "Circle" || tool === "Cogwheel" || tool === "Wheel") {
        page.draft = { kind: "circle", cx: p.swx, cy: p.swy, radius: 0.45 };
        page.dragAction = { kind: "draftCircle" };
    } else if (["Box", "Ramp", "Wall", "Fluid", "Polygon"].includes(tool)) {
        page.draft = { kind: "rect", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy };
        page.dragAction = { kind: "draftRect" };
    } else if (["Spring", "Rod", "Force", "Velocity"].includes(tool)) {
        page.draft = { kind: "line", x0: p.swx, y0: p.swy, x1: p.swx, y1: p.swy };
        page.dragAction = { kind: "draftLine" };
    }
    wakeLoop();
}

function onWindowMove(ev) {
    if (page.workspace !== "physics") return;
    const { draft, dragAction, cam } = page;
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
            if (page.pendingDragMove && page.pendingDragMove.args.commitUndo) commitUndo = true;
            page.pendingDragMove = {
                cmd: dragAction.kind === "moveBody" ? "move_body_cmd" : "move_fluid_cmd",
                args: { id: dragAction.id, x: p.wx + dragAction.dx, y: p.wy + dragAction.dy, commitUndo },
            };
            wakeLoop();
            break;
        }
        case "measure":
            page.measure.b = [p.wx, p.wy];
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

// The release's command for a drag draft: the circle family's and the box family's shape, or the
// line family's link.
function releasedDraftCommand(kind, tool, draft) {
    if (kind === "draftCircle") {
        return ["create_shape_cmd", {
            kind: tool.toLowerCase(), x0: draft.cx, y0: draft.cy, x1: draft.cx + draft.radius, y1: draft.cy,
            pts: [], options: shapeOptions(),
        }];
    }
    if (kind === "draftRect") {
        return ["create_shape_cmd", {
            kind: tool.toLowerCase(), x0: draft.x0, y0: draft.y0, x1: draft.x1, y1: draft.y1,
            pts: [], options: shapeOptions(),
        }];
    }
    if (kind === "draftLine") {
        return ["create_link_cmd", { kind: tool, x0: draft.x0, y0: draft.y0, x1: draft.x1, y1: draft.y1, pts: [] }];
    }
    return null;
}

async function onWindowRelease() {
    if (!page.dragAction) return;
    const kind = page.dragAction.kind;
    page.dragAction = null;
    const command = page.draft ? releasedDraftCommand(kind, page.activeTool, page.draft) : null;
    if (command) {
        try {
            page.snap = await invoke(command[0], command[1]);
            syncUiFromSnap();
        } catch (err) {
            // A draft the studio refuses (a spring from a body to itself) is said why, and goes.
            showToast(errorText(err));
        } finally {
            page.draft = null;
        }
    }
    wakeLoop();
}

// Bound once at boot.
export function bindCanvasEvents() {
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
            const sx = ev.clientX - page.simRect.left;
            const sy = ev.clientY - page.simRect.top;
            zoomCamera(page.cam, sx, sy, page.simRect, ev.deltaY < 0);
            wakeLoop();
        },
        { passive: false },
    );
    c.addEventListener("mousedown", onCanvasPress);
    window.addEventListener("mousemove", onWindowMove);
    window.addEventListener("mouseup", onWindowRelease);
}
