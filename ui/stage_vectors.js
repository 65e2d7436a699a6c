// Arrows over the scene: applied forces, motion, the free-body diagram, and the tool's draft.
import { themePalette } from "./utils.js";
import { FBD_CATEGORIES, WEIGHT_NORMAL, WEIGHT_TANGENTIAL, fbdColor } from "./free_body.js";
import { damage, trackArrows, trackPoints } from "./stage_damage.js";
import { isSelected, polyline } from "./stage_shapes.js";
import { KEEP_ALWAYS, KEEP_OPTIONAL, KEEP_OVER_ARROWS } from "./stage_labels.js";

// Arrows of one layer, gathered per colour and width and painted with one stroke and one fill each,
// through the context's own path (Path2D objects cost several times more in a software canvas).
class ArrowBatch {
    constructor(obstacles) {
        // In the order first used; a layer has a handful.
        this.groups = [];
        this.obstacles = obstacles;
    }

    add(x0, y0, x1, y1, color, width = 2.2) {
        const dx = x1 - x0;
        const dy = y1 - y0;
        const len = Math.hypot(dx, dy);
        if (len < 3) return;
        const ux = dx / len;
        const uy = dy / len;
        const hl = Math.min(10, 0.42 * len);
        const hw = 0.45 * hl;
        const bx = x1 - ux * hl;
        const by = y1 - uy * hl;
        let g = null;
        for (const group of this.groups) {
            if (group.color === color && group.width === width) {
                g = group;
                break;
            }
        }
        if (!g) {
            g = { color, width, v: [] };
            this.groups.push(g);
        }
        g.v.push(x0, y0, bx, by, x1, y1, bx - uy * hw, by + ux * hw, bx + uy * hw, by - ux * hw);
        this.obstacles.addSegment(x0, y0, x1, y1, width / 2);
    }

    flush(ctx, name) {
        let order = 0;
        for (const g of this.groups) {
            const v = g.v;
            trackArrows(`A|${name}|${order++}|${g.color}|${g.width}`, v, g.width / 2 + 2);
            ctx.strokeStyle = g.color;
            ctx.fillStyle = g.color;
            ctx.lineWidth = g.width;
            ctx.beginPath();
            for (let i = 0; i < v.length; i += 10) {
                ctx.moveTo(v[i], v[i + 1]);
                ctx.lineTo(v[i + 2], v[i + 3]);
            }
            ctx.stroke();
            ctx.beginPath();
            for (let i = 0; i < v.length; i += 10) {
                ctx.moveTo(v[i + 4], v[i + 5]);
                ctx.lineTo(v[i + 6], v[i + 7]);
                ctx.lineTo(v[i + 8], v[i + 9]);
            }
            ctx.fill();
        }
        this.groups.length = 0;
    }
}

// view.force_scale: the studio's own, which its hit test measures arrows with.
function arrowLenWorld(magN, cam, view) {
    const px = Math.min(165, Math.max(22, magN * view.force_scale));
    return px / cam.ppm;
}

export function drawFbdLayer(frame, bodies) {
    const { ctx, snap, cam, view, pal, S, obstacles, labels, w, h } = frame;
    const arrows = new ArrowBatch(obstacles);
    const dashes = [];
    const arcs = [];
    const gnColor = WEIGHT_NORMAL[pal.light ? 2 : 1];
    const gtColor = WEIGHT_TANGENTIAL[pal.light ? 2 : 1];
    const showLabels = view.show_fbd_labels;
    for (const b of bodies) {
        if (b.is_static) continue;
        const sel = isSelected(snap, "Body", b.id);
        const prio = sel ? 1 : 4;
        const keep = sel ? KEEP_ALWAYS : KEEP_OPTIONAL;
        const ox = w / 2 + (b.pos[0] - cam.cx) * cam.ppm;
        const oy = h / 2 - (b.pos[1] - cam.cy) * cam.ppm;
        const telem = b.telem || {};
        if (view.show_fbd) {
            for (let k = 0; k < FBD_CATEGORIES.length; k++) {
                const [key, sym, color] = FBD_CATEGORIES[k];
                const v = telem[key];
                if (!v) continue;
                const m = Math.hypot(v[0], v[1]);
                if (m < 0.08) continue;
                const L = arrowLenWorld(m, cam, view);
                const tx = w / 2 + (b.pos[0] + (v[0] / m) * L - cam.cx) * cam.ppm;
                const ty = h / 2 - (b.pos[1] + (v[1] / m) * L - cam.cy) * cam.ppm;
                arrows.add(ox, oy, tx, ty, color, 2.3);
                if (showLabels) labels.tipBadge(ox, oy, tx, ty, tx, ty + (v[1] < 0 ? 12 : -10), `${sym}=${m.toFixed(1)}N`, color, prio, keep);
            }
        }
        const wd = b.weight_decomp;
        if (!view.decompose_gravity || !wd || !wd.total) continue;
        const g = Math.hypot(wd.total[0], wd.total[1]);
        if (g <= 0.1) continue;
        const s = arrowLenWorld(g, cam, view) / g;
        const G = S(b.pos[0] + s * wd.total[0], b.pos[1] + s * wd.total[1]);
        const Gn = S(b.pos[0] + s * wd.normal[0], b.pos[1] + s * wd.normal[1]);
        const Gt = S(b.pos[0] + s * wd.tangential[0], b.pos[1] + s * wd.tangential[1]);
        if (!view.show_fbd) {
            const weight = fbdColor("gravity");
            arrows.add(ox, oy, G[0], G[1], weight, 2.3);
            if (showLabels) labels.tipBadge(ox, oy, G[0], G[1], G[0], G[1] + 12, `G=${g.toFixed(1)}N`, weight, prio, keep);
        }
        dashes.push(Gn, G, Gt, G);
        arrows.add(ox, oy, Gn[0], Gn[1], gnColor, 2.2);
        arrows.add(ox, oy, Gt[0], Gt[1], gtColor, 2.2);
        const aG = Math.atan2(G[1] - oy, G[0] - ox);
        const aN = Math.atan2(Gn[1] - oy, Gn[0] - ox);
        let turn = aN - aG;
        while (turn > Math.PI) turn -= 2 * Math.PI;
        while (turn < -Math.PI) turn += 2 * Math.PI;
        arcs.push([ox, oy, aG, turn]);
        if (showLabels) {
            labels.tipBadge(ox, oy, Gn[0], Gn[1], Gn[0], Gn[1] + 12, `Gn=${Math.hypot(wd.normal[0], wd.normal[1]).toFixed(1)}N`, gnColor, prio, keep);
            labels.tipBadge(ox, oy, Gt[0], Gt[1], Gt[0] + 10, Gt[1] - 10, `Gt=${Math.hypot(wd.tangential[0], wd.tangential[1]).toFixed(1)}N`, gtColor, prio, keep);
        }
        const mx = (ox + Gn[0]) / 2;
        const my = (oy + Gn[1]) / 2;
        labels.badge((w) => [[mx + 14, my], [mx + w / 2 + 8, my], [mx - w / 2 - 8, my]], `α=${Number(wd.alpha_deg).toFixed(1)}°`, gnColor, prio - 1, sel ? KEEP_ALWAYS : KEEP_OVER_ARROWS);
    }
    if (dashes.length) {
        trackPoints(`Dash|${pal.inkMuted}|${dashes.join(";")}`, dashes, 3);
        ctx.save();
        ctx.setLineDash([4, 4]);
        ctx.strokeStyle = pal.inkMuted;
        ctx.lineWidth = 1.2;
        ctx.beginPath();
        for (let i = 0; i < dashes.length; i += 2) {
            ctx.moveTo(dashes[i][0], dashes[i][1]);
            ctx.lineTo(dashes[i + 1][0], dashes[i + 1][1]);
        }
        ctx.stroke();
        ctx.restore();
    }
    arrows.flush(ctx, "fbd");
    if (arcs.length) {
        const ends = [];
        for (const [ox, oy] of arcs) ends.push([ox - 23, oy - 23], [ox + 23, oy + 23]);
        trackPoints(`Arc|${gnColor}|${arcs.join(";")}`, ends, 2);
        ctx.strokeStyle = gnColor;
        ctx.lineWidth = 1.4;
        ctx.beginPath();
        for (const [ox, oy, aG, turn] of arcs) {
            ctx.moveTo(ox + 22 * Math.cos(aG), oy + 22 * Math.sin(aG));
            ctx.arc(ox, oy, 22, aG, aG + turn, turn < 0);
        }
        ctx.stroke();
    }
}

export function drawDraft(ctx, draft, cam, S) {
    const key = `D|${JSON.stringify(draft)}|${themePalette().accent}`;
    ctx.save();
    ctx.strokeStyle = themePalette().accent;
    ctx.fillStyle = "rgba(255, 138, 76, 0.16)";
    ctx.lineWidth = 2;
    ctx.setLineDash([5, 4]);
    if (draft.kind === "rect") {
        const a = S(draft.x0, draft.y0);
        const b = S(draft.x1, draft.y1);
        ctx.beginPath();
        ctx.rect(Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.abs(b[0] - a[0]), Math.abs(b[1] - a[1]));
        ctx.fill();
        ctx.stroke();
        trackPoints(key, [a, b], 3);
    } else if (draft.kind === "circle") {
        const [x, y] = S(draft.cx, draft.cy);
        ctx.beginPath();
        const r = Math.max(4, draft.radius * cam.ppm);
        ctx.arc(x, y, r, 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
        damage.add(key, x - r - 3, y - r - 3, x + r + 3, y + r + 3);
    } else if (draft.kind === "line") {
        const a = S(draft.x0, draft.y0);
        const b = S(draft.x1, draft.y1);
        ctx.beginPath();
        ctx.moveTo(a[0], a[1]);
        ctx.lineTo(b[0], b[1]);
        ctx.stroke();
        trackPoints(key, [a, b], 3);
    } else if (draft.kind === "poly" && draft.pts && draft.pts.length >= 1) {
        const pts = draft.cursor ? [...draft.pts, draft.cursor] : draft.pts;
        polyline(ctx, pts, S);
        ctx.stroke();
        trackPoints(key, pts.map((p) => S(p[0], p[1])), 3);
    }
    ctx.restore();
}

// The applied forces, with their value badges.
export function paintForces(frame) {
    const { ctx, snap, cam, view, pal, S, obstacles, labels } = frame;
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
}

// Each moving body's velocity and acceleration.
export function paintMotion(frame, bodies) {
    const { ctx, snap, view, pal, S, obstacles, labels } = frame;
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

// The ruler's line and its reading.
export function paintRuler(frame) {
    const { ctx, measure, pal, S, labels } = frame;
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
