// The scene's shapes: bodies, tanks, links, joints and circuits.
import { damage, oid, trackPoints } from "./stage_damage.js";
import { KEEP_ALWAYS, KEEP_OVER_ARROWS, textWidth } from "./stage_labels.js";

function cssText(color, opacity) {
    const c = color || [148, 163, 184];
    if (opacity >= 1) return `rgb(${c[0]},${c[1]},${c[2]})`;
    return `rgba(${c[0]},${c[1]},${c[2]},${opacity})`;
}

// The texts of a colour, kept per colour list: records get new lists when their colour changes, and a
// pile of bodies would otherwise write hundreds of the same texts on every frame.
const colorTexts = new WeakMap();
export function rgbCss(color, opacity = 1) {
    if (!color || typeof color !== "object") return cssText(color, opacity);
    let texts = colorTexts.get(color);
    if (!texts) {
        texts = new Map();
        colorTexts.set(color, texts);
    }
    let text = texts.get(opacity);
    if (text === undefined) {
        text = cssText(color, opacity);
        texts.set(opacity, text);
    }
    return text;
}

export function isSelected(snap, kind, id) {
    const sel = snap.selection;
    return !!sel && sel.kind === kind && sel.id === id;
}

export function polyline(ctx, pts, toScreen) {
    ctx.beginPath();
    for (let i = 0; i < pts.length; i++) {
        const [x, y] = toScreen(pts[i][0], pts[i][1]);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
    }
}

// The polyline of world points, logged under key with pad pixels around its points; answers the
// points' box on the screen. The points are mapped as worldToScreen does, without a pair for each.
export function trackedPolyline(frame, pts, key, pad) {
    const { ctx, cam, w, h } = frame;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    const { cx, cy, ppm } = cam;
    ctx.beginPath();
    for (let i = 0; i < pts.length; i++) {
        const p = pts[i];
        const x = w / 2 + (p[0] - cx) * ppm;
        const y = h / 2 - (p[1] - cy) * ppm;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
    }
    if (x1 >= x0) damage.add(key, x0 - pad, y0 - pad, x1 + pad, y1 + pad);
    return [x0, y0, x1, y1];
}

// Round bodies of one size, look and turn (disc, spokes, wheel ring, pulley hub), rendered once at the
// device's resolution and then copied: arcs and a stroke per spoke are the slowest shapes of a
// software canvas, and scenes repeat their balls. The turn is taken in steps of 1/128 of a circle,
// under half a pixel at the rim of any disc drawn this way.
const SPRITE_TURNS = 128;
const SPRITE_MAX_R = 48;
const roundSprites = new Map();
function roundSprite(R, dpr, theta, look) {
    const step = ((Math.round((theta / (2 * Math.PI)) * SPRITE_TURNS) % SPRITE_TURNS) + SPRITE_TURNS) % SPRITE_TURNS;
    const key = `${R}|${dpr}|${step}|${look.fill}|${look.stroke}|${look.width}|${look.spokes}|${look.ring}|${look.dot}`;
    let sprite = roundSprites.get(key);
    if (!sprite) {
        if (roundSprites.size > 1024) roundSprites.clear();
        const half = R + look.width + 1;
        const side = Math.ceil(2 * half * dpr);
        const c = new OffscreenCanvas(side, side);
        const g = c.getContext("2d");
        g.scale(dpr, dpr);
        paintRound(g, half, half, R, (step * 2 * Math.PI) / SPRITE_TURNS, look);
        sprite = { image: c.transferToImageBitmap(), half, size: side / dpr };
        roundSprites.set(key, sprite);
    }
    return sprite;
}

function paintRound(g, px, py, R, theta, look) {
    g.beginPath();
    g.arc(px, py, R, 0, Math.PI * 2);
    g.fillStyle = look.fill;
    g.fill();
    g.strokeStyle = look.stroke;
    g.lineWidth = look.width;
    g.stroke();
    g.lineWidth = 1.6;
    g.lineCap = "round";
    g.beginPath();
    for (let k = 0; k < look.spokes; k++) {
        const a = theta + (k * 2 * Math.PI) / look.spokes;
        g.moveTo(px, py);
        g.lineTo(px + Math.cos(a) * 0.86 * R, py - Math.sin(a) * 0.86 * R);
    }
    g.stroke();
    if (look.ring) {
        g.beginPath();
        g.arc(px, py, 0.58 * R, 0, Math.PI * 2);
        g.strokeStyle = look.ring;
        g.lineWidth = 1.3;
        g.stroke();
    }
    if (look.dot) {
        g.beginPath();
        g.arc(px, py, Math.max(2.5, 0.22 * R), 0, Math.PI * 2);
        g.fillStyle = look.dot;
        g.fill();
    }
}

// pen: the stroke, fill and width the context was last given by drawBody (or nulls), so that a pile of
// bodies in the same colours sets them once.
export function drawBody(frame, b, base, pen) {
    const { ctx, snap, cam, pal, S, labels, w, h } = frame;
    const sel = isSelected(snap, "Body", b.id);
    const stroke = sel ? pal.accent : pal.ink;
    const width = sel ? 2.8 : 1.7;
    const fill = b.is_static ? (pal.light ? "rgba(148,163,184,0.34)" : rgbCss(b.color, 0.34)) : rgbCss(b.color, 0.78);
    if (pen.stroke !== stroke) ctx.strokeStyle = pen.stroke = stroke;
    if (pen.fill !== fill) ctx.fillStyle = pen.fill = fill;
    if (pen.width !== width) ctx.lineWidth = pen.width = width;
    const px = w / 2 + (b.pos[0] - cam.cx) * cam.ppm;
    const py = h / 2 - (b.pos[1] - cam.cy) * cam.ppm;
    const params = b.shape_params || {};
    const ppm = cam.ppm;
    let extent = 0;
    let reach = 0;
    const hub = () => {
        if (b.shape_kind !== "Cogwheel") return;
        ctx.beginPath();
        ctx.arc(px, py, Math.max(3, 0.25 * (params.radius || 0.5) * ppm), 0, Math.PI * 2);
        ctx.stroke();
    };
    if (b.local_poly && b.local_poly.length >= 3) {
        const turn = Math.abs(b.angle) > 1e-5;
        const c = turn ? Math.cos(b.angle) : 1;
        const sn = turn ? Math.sin(b.angle) : 0;
        const pts = b.local_poly;
        ctx.beginPath();
        for (let i = 0; i < pts.length; i++) {
            const lx = pts[i][0] * ppm;
            const ly = pts[i][1] * ppm;
            // Counter-clockwise in the world stays counter-clockwise on the screen, whose y points down.
            const x = px + lx * c - ly * sn;
            const y = py - (lx * sn + ly * c);
            extent = Math.max(extent, Math.abs(lx), Math.abs(ly));
            reach = Math.max(reach, Math.abs(x - px), Math.abs(y - py));
            if (i === 0) ctx.moveTo(x, y);
            else ctx.lineTo(x, y);
        }
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
        hub();
    } else if (b.polygon_world && b.polygon_world.length >= 3) {
        const pts = b.polygon_world;
        ctx.beginPath();
        for (let i = 0; i < pts.length; i++) {
            const [x, y] = S(pts[i][0], pts[i][1]);
            extent = Math.max(extent, Math.abs(x - px), Math.abs(y - py));
            reach = extent;
            if (i === 0) ctx.moveTo(x, y);
            else ctx.lineTo(x, y);
        }
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
        hub();
    } else {
        const R = Math.max(4, (params.radius || 0.4) * ppm);
        extent = R;
        reach = R;
        const look = {
            fill, stroke, width,
            spokes: b.shape_kind === "Wheel" ? 4 : b.shape_kind === "Pulley" ? 3 : 1,
            ring: b.shape_kind === "Wheel" ? pal.accent : null,
            dot: b.shape_kind === "Pulley" ? pal.accent : null,
        };
        const theta = b.shape_kind === "Pulley" && b.pulley_spin ? b.pulley_spin : b.angle;
        if (R <= SPRITE_MAX_R && typeof OffscreenCanvas === "function") {
            const sp = roundSprite(R, base.a || 1, theta, look);
            ctx.drawImage(sp.image, px - sp.half, py - sp.half, sp.size, sp.size);
        } else {
            paintRound(ctx, px, py, R, theta, look);
            pen.stroke = pen.fill = pen.width = null;
        }
    }
    const hubReach = b.shape_kind === "Cogwheel" ? Math.max(3, 0.25 * (params.radius || 0.5) * ppm) : 0;
    // Copied discs reach a pixel beyond their stroke, and are resampled at fractional positions.
    const pad = Math.max(reach, hubReach) + width + 3;
    damage.add(`B|${b.id}|${b.shape_kind}|${oid(b.pos)}|${b.angle}|${b.pulley_spin}|${oid(b.local_poly)}|${oid(b.polygon_world)}|${oid(params)}|${fill}|${stroke}|${width}`, px - pad, py - pad, px + pad, py + pad);
    if (!b.is_static || b.shape_kind === "Pulley") {
        // The name sits on the body's centre unless arrows start there; then beside it, inside the
        // outline where there is room.
        const e = Math.max(10, extent);
        labels.name(px, py, e, b.label, pal.ink, sel ? 0 : 2, sel ? KEEP_ALWAYS : KEEP_OVER_ARROWS);
    }
}

export function drawCircuits(ctx, snap, pal, S) {
    for (const c of snap.circuits || []) {
        const sel = isSelected(snap, "Circuit", c.id);
        const key = `C|${oid(c)}|${sel}`;
        const reached = [];
        for (const l of c.links || []) {
            const p0 = S(l.from[0], l.from[1]);
            const p1 = S(l.to[0], l.to[1]);
            const cc = Math.min(80, Math.max(24, 0.45 * Math.abs(p1[0] - p0[0])));
            // The curve stays inside the box of its control points.
            reached.push(p0, p1, [p0[0] + cc, p0[1]], [p1[0] - cc, p1[1]]);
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
        reached.push(tl, br);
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
        const title = `⚡ ${c.label} (${Number(c.total_power_w).toFixed(1)}W)`;
        ctx.fillText(title, (tl[0] + br[0]) / 2, tl[1] + 13);
        const tw = textWidth(ctx, ctx.font, title) / 2 + 4;
        reached.push([(tl[0] + br[0]) / 2 - tw, tl[1]], [(tl[0] + br[0]) / 2 + tw, tl[1] + 26]);
        const port = (p, color) => {
            const [x, y] = S(p.pos[0], p.pos[1]);
            reached.push([x, y]);
            ctx.beginPath();
            ctx.arc(x, y, 5, 0, Math.PI * 2);
            ctx.fillStyle = color;
            ctx.fill();
        };
        for (const p of c.input_ports || []) port(p, p.linked_src ? pal.cyan : pal.inkMuted);
        for (const p of c.output_ports || []) port(p, Math.abs(p.voltage) > 0.3 ? pal.emerald : pal.inkMuted);
        trackPoints(key, reached, 8);
    }
    const letters = { Motor: "M", Light: "L", Pump: "P", Electromagnet: "B" };
    for (const d of snap.electric_devices || []) {
        const [x, y] = S(d.world_pos[0], d.world_pos[1]);
        const sel = isSelected(snap, "ElectricDevice", d.id);
        damage.add(`E|${d.id}|${oid(d.world_pos)}|${d.power > 0.05}|${sel}|${d.kind}`, x - 16, y - 16, x + 16, y + 16);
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

// A tank's label with its density, unless the label already names that density ("Water (ρ=2.5)").
function tankCaption(f) {
    const density = Number(f.density).toFixed(2);
    const label = String(f.label);
    for (let at = label.indexOf("ρ="); at >= 0; at = label.indexOf("ρ=", at + 1)) {
        const m = /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?/i.exec(label.slice(at + 2));
        if (m && Number(m[0]).toFixed(2) === density) return label;
    }
    return `${label} (ρ=${density})`;
}

// The tanks of fluid, each with its caption.
export function paintTanks(frame) {
    const { ctx, snap, pal, S } = frame;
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
}

// The launch arcs of the bodies that have one, dashed.
export function paintLaunchArcs(frame, bodies) {
    const { ctx, pal } = frame;
    ctx.save();
    ctx.setLineDash([5, 4]);
    ctx.strokeStyle = pal.cyan;
    ctx.lineWidth = 1.5;
    for (const b of bodies) {
        if (!b.projectile_arc || b.projectile_arc.length < 2) continue;
        trackedPolyline(frame, b.projectile_arc, `P|${oid(b.projectile_arc)}`, 3);
        ctx.stroke();
    }
    ctx.restore();
}

// Belts, cables, springs and rods, under the bodies.
export function paintLinks(frame) {
    const { ctx, snap, pal, S } = frame;
    for (const belt of snap.belts || []) {
        if (!belt.path_points || belt.path_points.length < 2) continue;
        const sel = isSelected(snap, "Belt", belt.id);
        const style = sel ? pal.accent : rgbCss(belt.color, 0.92);
        const width = sel ? 4.2 : 3.0;
        trackedPolyline(frame, belt.path_points, `Bt|${belt.id}|${oid(belt.path_points)}|${style}|${width}`, width / 2 + 2);
        ctx.strokeStyle = style;
        ctx.lineWidth = width;
        ctx.stroke();
    }
    for (const c of snap.cables || []) {
        if (!c.path_points || c.path_points.length < 2) continue;
        const sel = isSelected(snap, "Cable", c.id);
        const style = sel ? pal.accent : c.is_taut ? pal.ink : pal.inkMuted;
        const width = sel ? 3.2 : 2.1;
        trackedPolyline(frame, c.path_points, `Cb|${c.id}|${oid(c.path_points)}|${style}|${width}`, width / 2 + 2);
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
}

// Belt connectors and pins, over the bodies.
export function paintJoints(frame) {
    const { ctx, snap, cam, pal, S } = frame;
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
}
