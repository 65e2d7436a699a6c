// Paints the physics viewport from the page's copy of the scene snapshot.
import { themePalette } from "./utils.js";

export function worldToScreen(wx, wy, cam, w, h) {
    return [w / 2 + (wx - cam.cx) * cam.ppm, h / 2 - (wy - cam.cy) * cam.ppm];
}

export function screenToWorld(sx, sy, cam, w, h) {
    return [cam.cx + (sx - w / 2) / cam.ppm, cam.cy - (sy - h / 2) / cam.ppm];
}

const labelWidths = new Map();
const BADGE_FONT = "600 11px JetBrains Mono, ui-monospace, monospace";

function rgbCss(color, opacity = 1) {
    const c = color || [148, 163, 184];
    if (opacity >= 1) return `rgb(${c[0]},${c[1]},${c[2]})`;
    return `rgba(${c[0]},${c[1]},${c[2]},${opacity})`;
}

function drawArrow(ctx, x0, y0, x1, y1, color, width = 2.2) {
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
    ctx.strokeStyle = color;
    ctx.fillStyle = color;
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(bx, by);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(bx - uy * hw, by + ux * hw);
    ctx.lineTo(bx + uy * hw, by - ux * hw);
    ctx.closePath();
    ctx.fill();
}

function drawBadge(ctx, x, y, text, color, pal) {
    ctx.font = BADGE_FONT;
    let tw = labelWidths.get(text);
    if (tw === undefined) {
        if (labelWidths.size > 400) labelWidths.clear();
        tw = ctx.measureText(text).width;
        labelWidths.set(text, tw);
    }
    const bw = tw + 10;
    const bh = 18;
    ctx.fillStyle = pal.labelBg;
    ctx.beginPath();
    ctx.roundRect(x - bw / 2, y - bh / 2, bw, bh, 5);
    ctx.fill();
    ctx.fillStyle = color;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(text, x, y + 0.5);
}

function arrowLenWorld(magN, cam, view) {
    const scale = view && view.force_scale ? view.force_scale : 3.2;
    const px = Math.min(165, Math.max(22, magN * scale));
    return px / cam.ppm;
}

function isSelected(snap, kind, id) {
    const sel = snap.selection;
    return !!sel && sel.kind === kind && sel.id === id;
}

function polyline(ctx, pts, toScreen) {
    ctx.beginPath();
    pts.forEach((p, i) => {
        const [x, y] = toScreen(p[0], p[1]);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
    });
}

function drawGrid(ctx, w, h, cam, pal) {
    const ppm = cam.ppm;
    const step = ppm < 26 ? 2.0 : ppm < 46 ? 1.0 : ppm > 140 ? 0.25 : 0.5;
    const [x0, y1] = screenToWorld(0, 0, cam, w, h);
    const [x1, y0] = screenToWorld(w, h, cam, w, h);
    const minor = new Path2D();
    const major = new Path2D();
    const addLines = (lo, hi, vertical) => {
        for (let k = Math.floor(lo / step); k <= Math.ceil(hi / step); k++) {
            const v = k * step;
            if (Math.abs(v) < 1e-6) continue;
            const whole = Math.abs(v - Math.round(v)) < 1e-4;
            const path = whole ? major : minor;
            if (vertical) {
                const sx = w / 2 + (v - cam.cx) * ppm;
                path.moveTo(sx, 0);
                path.lineTo(sx, h);
            } else {
                const sy = h / 2 - (v - cam.cy) * ppm;
                path.moveTo(0, sy);
                path.lineTo(w, sy);
            }
        }
    };
    addLines(x0, x1, true);
    addLines(y0, y1, false);
    ctx.lineWidth = 1;
    ctx.strokeStyle = pal.gridMinor;
    ctx.stroke(minor);
    ctx.strokeStyle = pal.gridMajor;
    ctx.stroke(major);
    const axes = new Path2D();
    const [ax, ay] = worldToScreen(0, 0, cam, w, h);
    if (ax >= 0 && ax <= w) {
        axes.moveTo(ax, 0);
        axes.lineTo(ax, h);
    }
    if (ay >= 0 && ay <= h) {
        axes.moveTo(0, ay);
        axes.lineTo(w, ay);
    }
    ctx.lineWidth = 1.4;
    ctx.strokeStyle = pal.axis;
    ctx.stroke(axes);
}

function drawBody(ctx, b, snap, cam, pal, S) {
    const sel = isSelected(snap, "Body", b.id);
    ctx.strokeStyle = sel ? pal.accent : pal.ink;
    ctx.lineWidth = sel ? 2.8 : 1.7;
    if (b.is_static) ctx.fillStyle = pal.light ? "rgba(148,163,184,0.34)" : rgbCss(b.color, 0.34);
    else ctx.fillStyle = rgbCss(b.color, 0.78);
    const [px, py] = S(b.pos[0], b.pos[1]);
    const params = b.shape_params || {};
    const hub = () => {
        if (b.shape_kind !== "Cogwheel") return;
        const r = params.radius || 0.5;
        ctx.beginPath();
        ctx.arc(px, py, Math.max(3, 0.25 * r * cam.ppm), 0, Math.PI * 2);
        ctx.stroke();
    };
    if (b.local_poly && b.local_poly.length >= 3) {
        ctx.save();
        ctx.translate(px, py);
        if (Math.abs(b.angle) > 1e-5) ctx.rotate(-b.angle);
        ctx.beginPath();
        b.local_poly.forEach((p, i) => {
            const x = p[0] * cam.ppm;
            const y = -p[1] * cam.ppm;
            if (i === 0) ctx.moveTo(x, y);
            else ctx.lineTo(x, y);
        });
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
        ctx.restore();
        hub();
    } else if (b.polygon_world && b.polygon_world.length >= 3) {
        polyline(ctx, b.polygon_world, S);
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
        hub();
    } else {
        const r = params.radius || 0.4;
        const R = Math.max(4, r * cam.ppm);
        ctx.beginPath();
        ctx.arc(px, py, R, 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
        const n = b.shape_kind === "Wheel" ? 4 : b.shape_kind === "Pulley" ? 3 : 1;
        const theta = b.shape_kind === "Pulley" && b.pulley_spin ? b.pulley_spin : b.angle;
        const spokeColor = ctx.strokeStyle;
        ctx.lineWidth = 1.6;
        for (let k = 0; k < n; k++) {
            const a = theta + (k * 2 * Math.PI) / n;
            ctx.beginPath();
            ctx.moveTo(px, py);
            ctx.lineTo(px + Math.cos(a) * 0.86 * R, py - Math.sin(a) * 0.86 * R);
            ctx.strokeStyle = spokeColor;
            ctx.stroke();
        }
        if (b.shape_kind === "Wheel") {
            ctx.beginPath();
            ctx.arc(px, py, 0.58 * R, 0, Math.PI * 2);
            ctx.strokeStyle = pal.accent;
            ctx.lineWidth = 1.3;
            ctx.stroke();
        } else if (b.shape_kind === "Pulley") {
            ctx.beginPath();
            ctx.arc(px, py, Math.max(2.5, 0.22 * R), 0, Math.PI * 2);
            ctx.fillStyle = pal.accent;
            ctx.fill();
        }
    }
    if (!b.is_static || b.shape_kind === "Pulley") {
        ctx.fillStyle = pal.ink;
        ctx.font = "700 11px system-ui, sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(b.label, px, py);
    }
}

const FBD_VECTORS = [
    ["gravity", "G", "#ef4444"],
    ["normal", "N", "#22c55e"],
    ["friction", "Ff", "#f59e0b"],
    ["tension", "T", "#a855f7"],
    ["elastic", "Fe", "#d946ef"],
    ["buoyancy", "FA", "#38bdf8"],
    ["reaction", "R", "#14b8a6"],
];

function drawFbd(ctx, b, cam, view, pal, S) {
    const [ox, oy] = S(b.pos[0], b.pos[1]);
    const telem = b.telem || {};
    if (view.show_fbd) {
        for (const [key, sym, color] of FBD_VECTORS) {
            const v = telem[key];
            if (!v) continue;
            const m = Math.hypot(v[0], v[1]);
            if (m < 0.08) continue;
            const L = arrowLenWorld(m, cam, view);
            const [tx, ty] = S(b.pos[0] + (v[0] / m) * L, b.pos[1] + (v[1] / m) * L);
            drawArrow(ctx, ox, oy, tx, ty, color, 2.3);
            if (view.show_fbd_labels) drawBadge(ctx, tx, ty + (v[1] < 0 ? 12 : -10), `${sym}=${m.toFixed(1)}N`, color, pal);
        }
    }
    const wd = b.weight_decomp;
    if (!view.decompose_gravity || !wd || !wd.total) return;
    const g = Math.hypot(wd.total[0], wd.total[1]);
    if (g <= 0.1) return;
    const s = arrowLenWorld(g, cam, view) / g;
    const G = S(b.pos[0] + s * wd.total[0], b.pos[1] + s * wd.total[1]);
    const Gn = S(b.pos[0] + s * wd.normal[0], b.pos[1] + s * wd.normal[1]);
    const Gt = S(b.pos[0] + s * wd.tangential[0], b.pos[1] + s * wd.tangential[1]);
    const gnColor = pal.light ? "#db2777" : "#f472b6";
    const gtColor = pal.light ? "#ea580c" : "#fb923c";
    if (!view.show_fbd) {
        drawArrow(ctx, ox, oy, G[0], G[1], "#ef4444", 2.3);
        if (view.show_fbd_labels) drawBadge(ctx, G[0], G[1] + 12, `G=${g.toFixed(1)}N`, "#ef4444", pal);
    }
    ctx.save();
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = pal.inkMuted;
    ctx.lineWidth = 1.2;
    ctx.beginPath();
    ctx.moveTo(Gn[0], Gn[1]);
    ctx.lineTo(G[0], G[1]);
    ctx.moveTo(Gt[0], Gt[1]);
    ctx.lineTo(G[0], G[1]);
    ctx.stroke();
    ctx.restore();
    drawArrow(ctx, ox, oy, Gn[0], Gn[1], gnColor, 2.2);
    drawArrow(ctx, ox, oy, Gt[0], Gt[1], gtColor, 2.2);
    const aG = Math.atan2(G[1] - oy, G[0] - ox);
    const aN = Math.atan2(Gn[1] - oy, Gn[0] - ox);
    let turn = aN - aG;
    while (turn > Math.PI) turn -= 2 * Math.PI;
    while (turn < -Math.PI) turn += 2 * Math.PI;
    ctx.beginPath();
    ctx.arc(ox, oy, 22, aG, aG + turn, turn < 0);
    ctx.strokeStyle = gnColor;
    ctx.lineWidth = 1.4;
    ctx.stroke();
    if (view.show_fbd_labels) {
        drawBadge(ctx, Gn[0], Gn[1] + 12, `Gn=${Math.hypot(wd.normal[0], wd.normal[1]).toFixed(1)}N`, gnColor, pal);
        drawBadge(ctx, Gt[0] + 10, Gt[1] - 10, `Gt=${Math.hypot(wd.tangential[0], wd.tangential[1]).toFixed(1)}N`, gtColor, pal);
    }
    drawBadge(ctx, (ox + Gn[0]) / 2 + 14, (oy + Gn[1]) / 2, `α=${Number(wd.alpha_deg).toFixed(1)}°`, gnColor, pal);
}

function drawCircuits(ctx, snap, pal, S) {
    for (const c of snap.circuits || []) {
        for (const l of c.links || []) {
            const p0 = S(l.from[0], l.from[1]);
            const p1 = S(l.to[0], l.to[1]);
            const cc = Math.min(80, Math.max(24, 0.45 * Math.abs(p1[0] - p0[0])));
            ctx.beginPath();
            ctx.moveTo(p0[0], p0[1]);
            ctx.bezierCurveTo(p0[0] + cc, p0[1], p1[0] - cc, p1[1], p1[0], p1[1]);
            ctx.strokeStyle = l.active ? pal.amber : pal.cyan;
            ctx.lineWidth = 2.4;
            ctx.stroke();
        }
        const [cx, cy] = c.center;
        const [sx, sy] = c.size;
        const tl = S(cx - sx / 2, cy + sy / 2);
        const br = S(cx + sx / 2, cy - sy / 2);
        const sel = isSelected(snap, "Circuit", c.id);
        ctx.beginPath();
        ctx.roundRect(tl[0], tl[1], br[0] - tl[0], br[1] - tl[1], 7);
        ctx.fillStyle = pal.light ? "rgba(236, 244, 255, 0.92)" : "rgba(20, 26, 38, 0.90)";
        ctx.fill();
        ctx.strokeStyle = sel ? pal.accent : pal.cyan;
        ctx.lineWidth = sel ? 2.6 : 1.8;
        ctx.stroke();
        ctx.fillStyle = pal.ink;
        ctx.font = "700 10.5px system-ui, sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(`⚡ ${c.label} (${Number(c.total_power_w).toFixed(1)}W)`, (tl[0] + br[0]) / 2, tl[1] + 13);
        const port = (p, color) => {
            const [x, y] = S(p.pos[0], p.pos[1]);
            ctx.beginPath();
            ctx.arc(x, y, 5, 0, Math.PI * 2);
            ctx.fillStyle = color;
            ctx.fill();
        };
        for (const p of c.input_ports || []) port(p, p.linked_src ? pal.cyan : pal.inkMuted);
        for (const p of c.output_ports || []) port(p, Math.abs(p.voltage) > 0.3 ? pal.emerald : pal.inkMuted);
    }
    const letters = { Motor: "M", Light: "L", Pump: "P", Electromagnet: "B" };
    for (const d of snap.electric_devices || []) {
        const [x, y] = S(d.world_pos[0], d.world_pos[1]);
        const sel = isSelected(snap, "ElectricDevice", d.id);
        ctx.beginPath();
        ctx.arc(x, y, 13, 0, Math.PI * 2);
        ctx.fillStyle = d.power > 0.05 ? "rgba(251, 191, 73, 0.85)" : "rgba(71, 85, 105, 0.78)";
        ctx.fill();
        ctx.strokeStyle = sel ? pal.accent : pal.ink;
        ctx.lineWidth = 1.8;
        ctx.stroke();
        ctx.fillStyle = "#0b070a";
        ctx.font = "800 10px system-ui, sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(letters[d.kind] || "G", x, y + 0.5);
    }
}

function drawDraft(ctx, draft, cam, S) {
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
    } else if (draft.kind === "circle") {
        const [x, y] = S(draft.cx, draft.cy);
        ctx.beginPath();
        ctx.arc(x, y, Math.max(4, draft.radius * cam.ppm), 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
    } else if (draft.kind === "line") {
        const a = S(draft.x0, draft.y0);
        const b = S(draft.x1, draft.y1);
        ctx.beginPath();
        ctx.moveTo(a[0], a[1]);
        ctx.lineTo(b[0], b[1]);
        ctx.stroke();
    } else if (draft.kind === "poly" && draft.pts && draft.pts.length >= 1) {
        const pts = draft.cursor ? [...draft.pts, draft.cursor] : draft.pts;
        polyline(ctx, pts, S);
        ctx.stroke();
    }
    ctx.restore();
}

export function drawPhysicsStage(ctx, w, h, snap, cam, view, draft, measure, trailMap) {
    ctx.clearRect(0, 0, w, h);
    const pal = themePalette();
    const S = (x, y) => worldToScreen(x, y, cam, w, h);
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    if (view.show_grid) drawGrid(ctx, w, h, cam, pal);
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
        ctx.fillText(`${f.label} (ρ=${Number(f.density).toFixed(2)})`, tl[0] + 6, tl[1] + 14);
    }

    const bodies = snap.bodies || [];
    if (view.show_trails) {
        ctx.lineWidth = 1.6;
        for (const b of bodies) {
            const trail = (trailMap && trailMap.get(b.id)) || b.trail;
            if (!trail || trail.length < 2) continue;
            polyline(ctx, trail, S);
            ctx.strokeStyle = rgbCss(b.color, 0.42);
            ctx.stroke();
        }
    }
    if (view.show_projectiles && snap.sim_time === 0) {
        ctx.save();
        ctx.setLineDash([5, 4]);
        ctx.strokeStyle = pal.cyan;
        ctx.lineWidth = 1.5;
        for (const b of bodies) {
            if (!b.projectile_arc || b.projectile_arc.length < 2) continue;
            polyline(ctx, b.projectile_arc, S);
            ctx.stroke();
        }
        ctx.restore();
    }

    for (const belt of snap.belts || []) {
        if (!belt.path_points || belt.path_points.length < 2) continue;
        const sel = isSelected(snap, "Belt", belt.id);
        polyline(ctx, belt.path_points, S);
        ctx.strokeStyle = sel ? pal.accent : rgbCss(belt.color, 0.92);
        ctx.lineWidth = sel ? 4.2 : 3.0;
        ctx.stroke();
    }
    for (const c of snap.cables || []) {
        if (!c.path_points || c.path_points.length < 2) continue;
        const sel = isSelected(snap, "Cable", c.id);
        polyline(ctx, c.path_points, S);
        ctx.strokeStyle = sel ? pal.accent : c.is_taut ? pal.ink : pal.inkMuted;
        ctx.lineWidth = sel ? 3.2 : 2.1;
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
    }
    for (const b of bodies) drawBody(ctx, b, snap, cam, pal, S);
    for (const bc of snap.belt_connectors || []) {
        const [x, y] = S(bc.pos[0], bc.pos[1]);
        ctx.beginPath();
        ctx.arc(x, y, Math.max(5, bc.radius * cam.ppm), 0, Math.PI * 2);
        ctx.strokeStyle = isSelected(snap, "BeltConnector", bc.id) ? pal.accent : pal.amber;
        ctx.lineWidth = 1.8;
        ctx.stroke();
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
    }
    drawCircuits(ctx, snap, pal, S);

    for (const f of snap.forces || []) {
        const m = Math.hypot(f.vec_world[0], f.vec_world[1]);
        if (m < 0.05) continue;
        const L = arrowLenWorld(m, cam, view);
        const a = S(f.start_world[0], f.start_world[1]);
        const t = S(f.start_world[0] + (f.vec_world[0] / m) * L, f.start_world[1] + (f.vec_world[1] / m) * L);
        drawArrow(ctx, a[0], a[1], t[0], t[1], pal.rose, isSelected(snap, "Force", f.id) ? 3.2 : 2.3);
        if (view.show_fbd_labels) drawBadge(ctx, t[0] + 10, t[1] - 8, `${f.label}=${m.toFixed(1)}N`, pal.rose, pal);
    }

    if (view.show_vel_acc) {
        for (const b of bodies) {
            if (b.is_static) continue;
            const o = S(b.pos[0], b.pos[1]);
            const v = b.vel || [0, 0];
            const speed = Math.hypot(v[0], v[1]);
            if (speed > 0.08) {
                const t = S(b.pos[0] + 0.25 * v[0], b.pos[1] + 0.25 * v[1]);
                drawArrow(ctx, o[0], o[1], t[0], t[1], pal.cyan, 2.0);
                if (view.show_fbd_labels) drawBadge(ctx, t[0], t[1] - 10, `v=${speed.toFixed(2)}`, pal.cyan, pal);
            }
            const acc = (b.telem && b.telem.accel) || [0, 0];
            if (Math.hypot(acc[0], acc[1]) > 0.08) {
                const t = S(b.pos[0] + 0.14 * acc[0], b.pos[1] + 0.14 * acc[1]);
                drawArrow(ctx, o[0], o[1], t[0], t[1], pal.amber, 1.9);
            }
        }
    }
    if (view.show_fbd || view.decompose_gravity) {
        for (const b of bodies) if (!b.is_static) drawFbd(ctx, b, cam, view, pal, S);
    }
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
        const dx = measure.b[0] - measure.a[0];
        const dy = measure.b[1] - measure.a[1];
        const deg = (Math.atan2(dy, dx) * 180) / Math.PI;
        const text = `d=${Math.hypot(dx, dy).toFixed(2)}m · θ=${deg.toFixed(1)}°`;
        drawBadge(ctx, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2 - 12, text, pal.amber, pal);
    }
}
