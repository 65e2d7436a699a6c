// Paints the physics viewport from the page's copy of the scene snapshot: the frame's own key, the
// damage log per canvas and the buffered copy onto the shown canvas; the painters are in stage_*.js.
import { themePalette } from "./utils.js";
import { worldToScreen } from "./stage_camera.js";
import { DamageLog, damage, oid, setDamage, trackPoints } from "./stage_damage.js";
import { clearToGrid, drawTrails, planTrails, reuseTrails } from "./stage_backdrop.js";
import { drawBody, drawCircuits, isSelected, rgbCss, tankCaption, trackedPolyline } from "./stage_shapes.js";
import { ArrowBatch, arrowLenWorld, drawDraft, drawFbdLayer } from "./stage_vectors.js";
import { KEEP_ALWAYS, KEEP_OPTIONAL, LabelLayout, Obstacles, textWidth } from "./stage_labels.js";

export { screenToWorld, worldToScreen } from "./stage_camera.js";

const damageLogs = new WeakMap();

// What the whole picture depends on besides its elements.
function frameKey(ctx, w, h, snap, cam, view, pal, arcsShown) {
    const t = ctx.getTransform();
    const size = ctx.canvas ? `${ctx.canvas.width}x${ctx.canvas.height}` : "";
    return `${size}|${w}|${h}|${t.a}|${t.b}|${t.c}|${t.d}|${t.e}|${t.f}|${cam.cx}|${cam.cy}|${cam.ppm}|${oid(pal)}|${JSON.stringify(view)}|${oid(snap)}|${arcsShown}`;
}

function paintLogged(log, key, ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown) {
    setDamage(log);
    const t = ctx.getTransform();
    const plain = ctx.canvas && t.b === 0 && t.c === 0 && t.a > 0 && t.d > 0;
    const { width, height } = ctx.canvas || {};
    log.begin(key, plain ? [-t.e / t.a, -t.f / t.d, (width - t.e) / t.a, (height - t.f) / t.d] : null);
    try {
        paintStage(ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown);
    } finally {
        log.end();
        setDamage(null);
    }
}

export function drawPhysicsStage(ctx, w, h, snap, cam, view, draft, measure, trailMap) {
    const pal = themePalette();
    const canvas = ctx.canvas;
    let log = canvas && damageLogs.get(canvas);
    if (!log) {
        log = new DamageLog();
        if (canvas) damageLogs.set(canvas, log);
    }
    const arcsShown = !!(snap && view.show_projectiles && snap.sim_time === 0);
    paintLogged(log, frameKey(ctx, w, h, snap, cam, view, pal, arcsShown), ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown);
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
    const pal = themePalette();
    const arcsShown = !!(snap && view.show_projectiles && snap.sim_time === 0);
    const key = frameKey(ctx, w, h, snap, cam, view, pal, arcsShown);
    const log = stage.log;
    stage.last = { w, h, snap, cam: { ...cam }, view: { ...view }, draft, measure, trailMap, copied: false };
    if (log.whole || key !== log.frameKey) {
        paintLogged(log, key, ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown);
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
    paintLogged(log, key, back.ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown);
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

function paintStage(ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown) {
    const bodies = (snap && snap.bodies) || [];
    // Trails over the bare grid may come whole from the picture a previous frame had there.
    const trails = snap && view.show_trails ? planTrails(ctx, bodies, trailMap, w, h, cam) : null;
    const bare = !!snap && view.show_grid && !(snap.fluids && snap.fluids.length);
    const reused = !!trails && bare && reuseTrails(ctx, trails, pal);
    if (!reused) clearToGrid(ctx, w, h, cam, pal, view.show_grid);
    const S = (x, y) => worldToScreen(x, y, cam, w, h);
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    if (!snap) return;

    for (const f of snap.fluids || []) {
        const tl = S(f.pos[0] - f.width / 2, f.pos[1] + f.height / 2);
        const br = S(f.pos[0] + f.width / 2, f.pos[1] - f.height / 2);
        const grad = ctx.createLinearGradient(0, tl[1], 0, br[1]);
        grad.addColorStop(0, rgbCss(f.color, 0.28));
        grad.addColorStop(1, rgbCss(f.color, 0.12));
        ctx.fillStyle = grad;
        ctx.fillRect(tl[0], tl[1], br[0] - tl[0], br[1] - tl[1]);
        const sel = isSelected(snap, "Fluid", f.id);
        ctx.strokeStyle = sel ? pal.accent : rgbCss(f.color, 0.72);
        ctx.lineWidth = sel ? 2.4 : 1.5;
        ctx.strokeRect(tl[0], tl[1], br[0] - tl[0], br[1] - tl[1]);
        ctx.fillStyle = rgbCss(f.color, 0.95);
        ctx.font = "600 11px system-ui, sans-serif";
        ctx.textAlign = "left";
        ctx.textBaseline = "alphabetic";
        const caption = tankCaption(f);
        ctx.fillText(caption, tl[0] + 6, tl[1] + 14);
        const key = `F|${oid(f)}|${sel}`;
        trackPoints(key, [tl, br], 3);
        damage.add(key, tl[0], tl[1], tl[0] + 10 + textWidth(ctx, ctx.font, caption), tl[1] + 20);
    }

    if (trails && !reused) drawTrails(ctx, trails, cam, w, h, pal, bare);
    else if (!trails) damage.trails.clear();
    if (arcsShown) {
        ctx.save();
        ctx.setLineDash([5, 4]);
        ctx.strokeStyle = pal.cyan;
        ctx.lineWidth = 1.5;
        for (const b of bodies) {
            if (!b.projectile_arc || b.projectile_arc.length < 2) continue;
            trackedPolyline(ctx, b.projectile_arc, cam, w, h, `P|${oid(b.projectile_arc)}`, 3);
            ctx.stroke();
        }
        ctx.restore();
    }

    for (const belt of snap.belts || []) {
        if (!belt.path_points || belt.path_points.length < 2) continue;
        const sel = isSelected(snap, "Belt", belt.id);
        const style = sel ? pal.accent : rgbCss(belt.color, 0.92);
        const width = sel ? 4.2 : 3.0;
        trackedPolyline(ctx, belt.path_points, cam, w, h, `Bt|${belt.id}|${oid(belt.path_points)}|${style}|${width}`, width / 2 + 2);
        ctx.strokeStyle = style;
        ctx.lineWidth = width;
        ctx.stroke();
    }
    for (const c of snap.cables || []) {
        if (!c.path_points || c.path_points.length < 2) continue;
        const sel = isSelected(snap, "Cable", c.id);
        const style = sel ? pal.accent : c.is_taut ? pal.ink : pal.inkMuted;
        const width = sel ? 3.2 : 2.1;
        trackedPolyline(ctx, c.path_points, cam, w, h, `Cb|${c.id}|${oid(c.path_points)}|${style}|${width}`, width / 2 + 2);
        ctx.strokeStyle = style;
        ctx.lineWidth = width;
        ctx.stroke();
    }
    for (const sp of snap.springs || []) {
        const a = S(sp.a_world[0], sp.a_world[1]);
        const b = S(sp.b_world[0], sp.b_world[1]);
        const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
        if (len <= 8) continue;
        const ux = (b[0] - a[0]) / len;
        const uy = (b[1] - a[1]) / len;
        const nx = -uy;
        const ny = ux;
        const sel = isSelected(snap, "Spring", sp.id);
        ctx.beginPath();
        ctx.moveTo(a[0], a[1]);
        for (let i = 1; i <= 9; i++) {
            const side = i % 2 === 1 ? -6.5 : 6.5;
            ctx.lineTo(a[0] + (b[0] - a[0]) * (i / 10) + nx * side, a[1] + (b[1] - a[1]) * (i / 10) + ny * side);
        }
        ctx.lineTo(b[0], b[1]);
        ctx.strokeStyle = sel ? pal.accent : rgbCss(sp.color, 0.95);
        ctx.lineWidth = sel ? 2.8 : 2.0;
        ctx.stroke();
        trackPoints(`Sp|${sp.id}|${oid(sp.a_world)}|${oid(sp.b_world)}|${ctx.strokeStyle}|${ctx.lineWidth}`, [a, b], 10);
    }
    for (const r of snap.rods || []) {
        const a = S(r.a_world[0], r.a_world[1]);
        const b = S(r.b_world[0], r.b_world[1]);
        const sel = isSelected(snap, "Rod", r.id);
        ctx.beginPath();
        ctx.moveTo(a[0], a[1]);
        ctx.lineTo(b[0], b[1]);
        ctx.strokeStyle = sel ? pal.accent : rgbCss(r.color, 0.92);
        ctx.lineWidth = sel ? 4.0 : 2.8;
        ctx.stroke();
        trackPoints(`Rd|${r.id}|${oid(r.a_world)}|${oid(r.b_world)}|${ctx.strokeStyle}|${ctx.lineWidth}`, [a, b], 4);
    }
    const obstacles = new Obstacles(w, h);
    const labels = new LabelLayout(obstacles, w, h);
    const base = ctx.getTransform();
    const pen = { stroke: null, fill: null, width: null };
    for (const b of bodies) drawBody(ctx, b, snap, cam, pal, S, labels, base, w, h, pen);
    for (const bc of snap.belt_connectors || []) {
        const [x, y] = S(bc.pos[0], bc.pos[1]);
        const r = Math.max(5, bc.radius * cam.ppm);
        ctx.beginPath();
        ctx.arc(x, y, r, 0, Math.PI * 2);
        ctx.strokeStyle = isSelected(snap, "BeltConnector", bc.id) ? pal.accent : pal.amber;
        ctx.lineWidth = 1.8;
        ctx.stroke();
        damage.add(`Bc|${bc.id}|${oid(bc.pos)}|${r}|${ctx.strokeStyle}`, x - r - 3, y - r - 3, x + r + 3, y + r + 3);
    }
    for (const p of snap.pins || []) {
        const [x, y] = S(p.world_pos[0], p.world_pos[1]);
        ctx.beginPath();
        ctx.arc(x, y, 5.5, 0, Math.PI * 2);
        ctx.fillStyle = p.motor_enabled ? pal.amber : pal.inkMuted;
        ctx.fill();
        ctx.strokeStyle = isSelected(snap, "Pin", p.id) ? pal.accent : pal.ink;
        ctx.lineWidth = 1.8;
        ctx.stroke();
        damage.add(`Pn|${p.id}|${oid(p.world_pos)}|${ctx.fillStyle}|${ctx.strokeStyle}`, x - 9, y - 9, x + 9, y + 9);
    }
    drawCircuits(ctx, snap, pal, S);

    const forceArrows = new ArrowBatch(obstacles);
    for (const f of snap.forces || []) {
        const m = Math.hypot(f.vec_world[0], f.vec_world[1]);
        if (m < 0.05) continue;
        const L = arrowLenWorld(m, cam, view);
        const a = S(f.start_world[0], f.start_world[1]);
        const t = S(f.start_world[0] + (f.vec_world[0] / m) * L, f.start_world[1] + (f.vec_world[1] / m) * L);
        const sel = isSelected(snap, "Force", f.id);
        forceArrows.add(a[0], a[1], t[0], t[1], pal.rose, sel ? 3.2 : 2.3);
        if (view.show_fbd_labels) labels.tipBadge(a[0], a[1], t[0], t[1], t[0] + 10, t[1] - 8, `${f.label}=${m.toFixed(1)}N`, pal.rose, sel ? 1 : 3, sel ? KEEP_ALWAYS : KEEP_OPTIONAL);
    }
    forceArrows.flush(ctx, "forces");

    if (view.show_vel_acc) {
        const motion = new ArrowBatch(obstacles);
        for (const b of bodies) {
            if (b.is_static) continue;
            const o = S(b.pos[0], b.pos[1]);
            const v = b.vel || [0, 0];
            const speed = Math.hypot(v[0], v[1]);
            const sel = isSelected(snap, "Body", b.id);
            if (speed > 0.08) {
                const t = S(b.pos[0] + 0.25 * v[0], b.pos[1] + 0.25 * v[1]);
                motion.add(o[0], o[1], t[0], t[1], pal.cyan, 2.0);
                if (view.show_fbd_labels) labels.tipBadge(o[0], o[1], t[0], t[1], t[0], t[1] - 10, `v=${speed.toFixed(2)}`, pal.cyan, sel ? 1 : 4, sel ? KEEP_ALWAYS : KEEP_OPTIONAL);
            }
            const acc = (b.telem && b.telem.accel) || [0, 0];
            if (Math.hypot(acc[0], acc[1]) > 0.08) {
                const t = S(b.pos[0] + 0.14 * acc[0], b.pos[1] + 0.14 * acc[1]);
                motion.add(o[0], o[1], t[0], t[1], pal.amber, 1.9);
            }
        }
        motion.flush(ctx, "motion");
    }
    if (view.show_fbd || view.decompose_gravity) drawFbdLayer(ctx, bodies, snap, cam, view, pal, S, obstacles, labels, w, h);
    if (draft) drawDraft(ctx, draft, cam, S);
    if (measure) {
        const a = S(measure.a[0], measure.a[1]);
        const b = S(measure.b[0], measure.b[1]);
        ctx.beginPath();
        ctx.moveTo(a[0], a[1]);
        ctx.lineTo(b[0], b[1]);
        ctx.strokeStyle = pal.amber;
        ctx.lineWidth = 2;
        ctx.stroke();
        trackPoints(`M|${a}|${b}|${pal.amber}`, [a, b], 3);
        const dx = measure.b[0] - measure.a[0];
        const dy = measure.b[1] - measure.a[1];
        const deg = (Math.atan2(dy, dx) * 180) / Math.PI;
        const text = `d=${Math.hypot(dx, dy).toFixed(2)}m · θ=${deg.toFixed(1)}°`;
        labels.badge([[(a[0] + b[0]) / 2, (a[1] + b[1]) / 2 - 12]], text, pal.amber, -1, KEEP_ALWAYS);
    }
    labels.draw(ctx, pal);
    obstacles.release();
}
