// Paints the physics viewport from the page's copy of the scene snapshot: the frame's own key, the
// damage log per canvas and the buffered copy onto the shown canvas; the painters are in stage_*.js.
import { themePalette } from "./utils.js";
import { worldToScreen } from "./stage_camera.js";
import { DamageLog, damage, oid, setDamage } from "./stage_damage.js";
import { clearToGrid, drawTrails, planTrails, reuseTrails } from "./stage_backdrop.js";
import { drawBody, drawCircuits, paintJoints, paintLaunchArcs, paintLinks, paintTanks } from "./stage_shapes.js";
import { drawDraft, drawFbdLayer, paintForces, paintMotion, paintRuler } from "./stage_vectors.js";
import { LabelLayout, Obstacles } from "./stage_labels.js";

export { screenToWorld, worldToScreen } from "./stage_camera.js";

const damageLogs = new WeakMap();

// One repaint's inputs, handed whole to each painter: the context, the canvas's size in CSS pixels,
// the snapshot, camera, view options, drawing in progress, ruler and trails as drawPhysicsStage takes
// them, the palette, whether launch arcs show, and the world-to-screen mapping. paintStage adds the
// repaint's label layout and the screen space its arrows and labels take.
function stageFrame(ctx, w, h, inputs) {
    const { snap, cam, view } = inputs;
    const frame = { ctx, w, h, ...inputs, pal: themePalette(), labels: null, obstacles: null };
    frame.arcsShown = !!(snap && view.show_projectiles && snap.sim_time === 0);
    frame.S = (x, y) => worldToScreen(x, y, cam, w, h);
    return frame;
}

// What the whole picture depends on besides its elements.
function frameKey(frame) {
    const { ctx, w, h, snap, cam, view, pal, arcsShown } = frame;
    const t = ctx.getTransform();
    const size = ctx.canvas ? `${ctx.canvas.width}x${ctx.canvas.height}` : "";
    return `${size}|${w}|${h}|${t.a}|${t.b}|${t.c}|${t.d}|${t.e}|${t.f}|${cam.cx}|${cam.cy}|${cam.ppm}|${oid(pal)}|${JSON.stringify(view)}|${oid(snap)}|${arcsShown}`;
}

function paintLogged(log, key, frame) {
    const ctx = frame.ctx;
    setDamage(log);
    const t = ctx.getTransform();
    const plain = ctx.canvas && t.b === 0 && t.c === 0 && t.a > 0 && t.d > 0;
    const { width, height } = ctx.canvas || {};
    log.begin(key, plain ? [-t.e / t.a, -t.f / t.d, (width - t.e) / t.a, (height - t.f) / t.d] : null);
    try {
        paintStage(frame);
    } finally {
        log.end();
        setDamage(null);
    }
}

export function drawPhysicsStage(ctx, w, h, snap, cam, view, draft, measure, trailMap) {
    const frame = stageFrame(ctx, w, h, { snap, cam, view, draft, measure, trailMap });
    const canvas = ctx.canvas;
    let log = canvas && damageLogs.get(canvas);
    if (!log) {
        log = new DamageLog();
        if (canvas) damageLogs.set(canvas, log);
    }
    paintLogged(log, frameKey(frame), frame);
}

// The physics canvas is painted through a buffer of its own size: the repaint goes there in full, and
// only the box that changed is copied onto the shown canvas. A software-rendered page repaints, under
// and over the canvas, just the part of the window the canvas marks as drawn; a full-window canvas
// drawn in full would have the panels and the backdrop repainted in full on every frame. A frame that
// changes the whole picture (the camera moved, a new snapshot) is drawn on the shown canvas itself.
const stages = new WeakMap();

export function drawPhysicsStageBuffered(ctx, w, h, snap, cam, view, draft, measure, trailMap) {
    const shown = ctx.canvas;
    let stage = stages.get(shown);
    if (!stage) {
        stage = { log: new DamageLog(), back: null, last: null };
        stages.set(shown, stage);
    }
    const frame = stageFrame(ctx, w, h, { snap, cam, view, draft, measure, trailMap });
    const key = frameKey(frame);
    const log = stage.log;
    stage.last = { w, h, snap, cam: { ...cam }, view: { ...view }, draft, measure, trailMap, copied: false };
    if (log.whole || key !== log.frameKey) {
        paintLogged(log, key, frame);
        log.take();
        return;
    }
    if (!stage.back || stage.back.canvas.width !== shown.width || stage.back.canvas.height !== shown.height) {
        const canvas = document.createElement("canvas");
        canvas.width = shown.width;
        canvas.height = shown.height;
        stage.back = { canvas, ctx: canvas.getContext("2d") };
    }
    const back = stage.back;
    const t = ctx.getTransform();
    back.ctx.setTransform(t);
    frame.ctx = back.ctx;
    paintLogged(log, key, frame);
    stage.last.copied = true;
    const d = log.take();
    if (!d) return;
    const W = shown.width;
    const H = shown.height;
    let x0 = 0;
    let y0 = 0;
    let x1 = W;
    let y1 = H;
    if (d !== "all") {
        // Device pixels, whole ones, with the canvas's scale and offset.
        const sx = Math.hypot(t.a, t.b) || 1;
        const sy = Math.hypot(t.c, t.d) || 1;
        x0 = Math.max(0, Math.floor(d[0] * sx + t.e) - 1);
        y0 = Math.max(0, Math.floor(d[1] * sy + t.f) - 1);
        x1 = Math.min(W, Math.ceil(d[2] * sx + t.e) + 1);
        y1 = Math.min(H, Math.ceil(d[3] * sy + t.f) + 1);
        if (x1 <= x0 || y1 <= y0) return;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.imageSmoothingEnabled = false;
    ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
    ctx.drawImage(back.canvas, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
    ctx.restore();
}

// For checks: the shown canvas's last frame painted in full on a canvas of its own, when that frame
// was copied from the buffer (null when it was drawn on the shown canvas itself).
export function stageRepaint(shown) {
    const stage = stages.get(shown);
    if (!stage || !stage.last || !stage.last.copied) return null;
    const canvas = document.createElement("canvas");
    canvas.width = shown.width;
    canvas.height = shown.height;
    const g = canvas.getContext("2d");
    g.setTransform(shown.getContext("2d").getTransform());
    // With the stage's trail layers: layers drawn anew can differ from ones that grew, by a shade.
    const log = new DamageLog();
    log.trails = stage.log.trails;
    damageLogs.set(canvas, log);
    const { w, h, snap, cam, view, draft, measure, trailMap } = stage.last;
    drawPhysicsStage(g, w, h, snap, cam, view, draft, measure, trailMap);
    return canvas;
}

function paintStage(frame) {
    const { ctx, w, h, snap, view, pal } = frame;
    const bodies = (snap && snap.bodies) || [];
    // Trails over the bare grid may come whole from the picture a previous frame had there.
    const trails = snap && view.show_trails ? planTrails(frame, bodies) : null;
    const bare = !!snap && view.show_grid && !(snap.fluids && snap.fluids.length);
    const reused = !!trails && bare && reuseTrails(ctx, trails, pal);
    if (!reused) clearToGrid(frame, view.show_grid);
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    if (!snap) return;

    paintTanks(frame);
    if (trails && !reused) drawTrails(frame, trails, bare);
    else if (!trails) damage.trails.clear();
    if (frame.arcsShown) paintLaunchArcs(frame, bodies);
    paintLinks(frame);
    frame.obstacles = new Obstacles(w, h);
    frame.labels = new LabelLayout(frame.obstacles, w, h);
    const base = ctx.getTransform();
    const pen = { stroke: null, fill: null, width: null };
    for (const b of bodies) drawBody(frame, b, base, pen);
    paintJoints(frame);
    drawCircuits(ctx, snap, pal, frame.S);

    paintForces(frame);
    if (view.show_vel_acc) paintMotion(frame, bodies);
    if (view.show_fbd || view.decompose_gravity) drawFbdLayer(frame, bodies);
    if (frame.draft) drawDraft(ctx, frame.draft, frame.cam, frame.S);
    if (frame.measure) paintRuler(frame);
    frame.labels.draw(ctx, pal);
    frame.obstacles.release();
}
