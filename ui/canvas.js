// Paints the physics viewport from the page's copy of the scene snapshot.
import { themePalette } from "./utils.js";

export function worldToScreen(wx, wy, cam, w, h) {
    return [w / 2 + (wx - cam.cx) * cam.ppm, h / 2 - (wy - cam.cy) * cam.ppm];
}

export function screenToWorld(sx, sy, cam, w, h) {
    return [cam.cx + (sx - w / 2) / cam.ppm, cam.cy - (sy - h / 2) / cam.ppm];
}

const labelWidths = new Map();
const nameWidths = new Map();
const BADGE_FONT = "600 11px JetBrains Mono, ui-monospace, monospace";
const NAME_FONT = "700 11px system-ui, sans-serif";

function rgbCss(color, opacity = 1) {
    const c = color || [148, 163, 184];
    if (opacity >= 1) return `rgb(${c[0]},${c[1]},${c[2]})`;
    return `rgba(${c[0]},${c[1]},${c[2]},${opacity})`;
}

// Widths of label texts, measured once per text: badges in a cache of at most 401 entries, body names
// in their own, so that a scene with hundreds of names does not empty the badges' cache every frame.
function textWidth(ctx, font, text) {
    const cache = font === BADGE_FONT ? labelWidths : nameWidths;
    let tw = cache.get(text);
    if (tw === undefined) {
        if (cache.size > (cache === labelWidths ? 400 : 4000)) cache.clear();
        ctx.font = font;
        tw = ctx.measureText(text).width;
        cache.set(text, tw);
    }
    return tw;
}

// Arrows of one layer, gathered per colour and width and painted with one stroke and one fill each,
// through the context's own path (Path2D objects cost several times more in a software canvas).
class ArrowBatch {
    constructor(obstacles) {
        this.groups = new Map();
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
        const key = `${color}|${width}`;
        let g = this.groups.get(key);
        if (!g) {
            g = { color, width, v: [] };
            this.groups.set(key, g);
        }
        g.v.push(x0, y0, bx, by, x1, y1, bx - uy * hw, by + ux * hw, bx + uy * hw, by - ux * hw);
        this.obstacles.addSegment(x0, y0, x1, y1, width / 2);
    }

    flush(ctx) {
        for (const g of this.groups.values()) {
            const v = g.v;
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
        this.groups.clear();
    }
}

// Screen space taken by arrows and by labels already placed, as an occupancy grid of 2 px cells:
// each label's candidate places are tested cell by cell and give up at the first taken one.
const CELL = 2;
class Obstacles {
    constructor(w, h) {
        this.cols = Math.ceil(w / CELL) + 1;
        this.rows = Math.ceil(h / CELL) + 1;
        this.taken = new Uint8Array(this.cols * this.rows);
    }

    mark(x0, y0, x1, y1) {
        const c0 = Math.max(0, Math.floor(x0 / CELL));
        const c1 = Math.min(this.cols - 1, Math.floor(x1 / CELL));
        const r0 = Math.max(0, Math.floor(y0 / CELL));
        const r1 = Math.min(this.rows - 1, Math.floor(y1 / CELL));
        for (let r = r0; r <= r1; r++) this.taken.fill(1, r * this.cols + c0, r * this.cols + c1 + 1);
    }

    addSegment(x0, y0, x1, y1, pad) {
        const n = Math.max(1, Math.ceil(Math.hypot(x1 - x0, y1 - y0) / CELL));
        for (let i = 0; i <= n; i++) {
            const x = x0 + ((x1 - x0) * i) / n;
            const y = y0 + ((y1 - y0) * i) / n;
            this.mark(x - pad, y - pad, x + pad, y + pad);
        }
    }

    addRect(r) {
        this.mark(r.x0, r.y0, r.x1, r.y1);
    }

    // A place partly off the canvas is judged by its visible part; one wholly off it is not free. A
    // pixel of overlap at the edges is tolerated, so labels may touch.
    free(r) {
        const c0 = Math.max(0, Math.floor((r.x0 + 1) / CELL));
        const c1 = Math.min(this.cols - 1, Math.floor((r.x1 - 1) / CELL));
        const r0 = Math.max(0, Math.floor((r.y0 + 1) / CELL));
        const r1 = Math.min(this.rows - 1, Math.floor((r.y1 - 1) / CELL));
        if (c0 > c1 || r0 > r1) return false;
        const t = this.taken;
        for (let row = r0; row <= r1; row++) {
            for (let i = row * this.cols + c0, end = row * this.cols + c1; i <= end; i++) if (t[i]) return false;
        }
        return true;
    }
}

// Value badges and body names are laid out last, over everything else: each takes the first of its
// candidate places that covers no arrow and no label placed before it. What finds no such place
// depends on how much it matters: a value badge is left out, so a crowded scene stays readable; a
// body's name and the angle of the weight decomposition may then cover arrows, though not other
// labels; the ruler's reading and the selected item's labels are always shown, clear of other labels
// where any of their places allows.
const KEEP_OPTIONAL = 0;
const KEEP_OVER_ARROWS = 1;
const KEEP_ALWAYS = 2;
class LabelLayout {
    constructor(obstacles, w, h) {
        this.obstacles = obstacles;
        this.labelsOnly = new Obstacles(w, h);
        this.requests = [];
    }

    // places: candidate centres [x, y], best first, or a function of the label's width and height
    // that gives them.
    badge(places, text, color, priority, keep = KEEP_OPTIONAL) {
        this.requests.push({ badge: true, places, text, color, priority, keep });
    }

    name(places, text, color, priority, keep = KEEP_OVER_ARROWS) {
        this.requests.push({ badge: false, places, text, color, priority, keep });
    }

    draw(ctx, pal) {
        const reqs = this.requests;
        reqs.sort((a, b) => a.priority - b.priority);
        const badges = [];
        const names = [];
        for (const q of reqs) {
            const font = q.badge ? BADGE_FONT : NAME_FONT;
            const w = textWidth(ctx, font, q.text) + (q.badge ? 10 : 4);
            const h = q.badge ? 18 : 14;
            const places = typeof q.places === "function" ? q.places(w, h) : q.places;
            let rect = null;
            for (const [x, y] of places) {
                const r = { x0: x - w / 2, y0: y - h / 2, x1: x + w / 2, y1: y + h / 2, x, y };
                if (this.obstacles.free(r)) {
                    rect = r;
                    break;
                }
            }
            if (!rect && q.keep !== KEEP_OPTIONAL) {
                for (const [x, y] of places) {
                    const r = { x0: x - w / 2, y0: y - h / 2, x1: x + w / 2, y1: y + h / 2, x, y };
                    if (this.labelsOnly.free(r)) {
                        rect = r;
                        break;
                    }
                }
            }
            if (!rect && q.keep === KEEP_ALWAYS) {
                const [x, y] = places[0];
                rect = { x0: x - w / 2, y0: y - h / 2, x1: x + w / 2, y1: y + h / 2, x, y };
            }
            if (!rect) continue;
            this.obstacles.addRect(rect);
            this.labelsOnly.addRect(rect);
            (q.badge ? badges : names).push({ rect, q });
        }
        if (badges.length) {
            ctx.beginPath();
            for (const { rect } of badges) ctx.roundRect(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0, 5);
            ctx.fillStyle = pal.labelBg;
            ctx.fill();
        }
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.font = BADGE_FONT;
        for (const { rect, q } of badges) {
            ctx.fillStyle = q.color;
            ctx.fillText(q.text, rect.x, rect.y + 0.5);
        }
        // Names get a thin halo of the badge background so that outlines under them do not run
        // through the letters.
        ctx.font = NAME_FONT;
        ctx.lineWidth = 3;
        ctx.lineJoin = "round";
        ctx.strokeStyle = pal.labelBg;
        for (const { rect, q } of names) {
            ctx.strokeText(q.text, rect.x, rect.y);
            ctx.fillStyle = q.color;
            ctx.fillText(q.text, rect.x, rect.y);
        }
    }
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
    for (let i = 0; i < pts.length; i++) {
        const [x, y] = toScreen(pts[i][0], pts[i][1]);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
    }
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

function drawBody(ctx, b, snap, cam, pal, S, labels, base) {
    const sel = isSelected(snap, "Body", b.id);
    const stroke = sel ? pal.accent : pal.ink;
    const width = sel ? 2.8 : 1.7;
    const fill = b.is_static ? (pal.light ? "rgba(148,163,184,0.34)" : rgbCss(b.color, 0.34)) : rgbCss(b.color, 0.78);
    ctx.strokeStyle = stroke;
    ctx.fillStyle = fill;
    ctx.lineWidth = width;
    const [px, py] = S(b.pos[0], b.pos[1]);
    const params = b.shape_params || {};
    const ppm = cam.ppm;
    let extent = 0;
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
        }
    }
    if (!b.is_static || b.shape_kind === "Pulley") {
        // The name sits on the body's centre unless arrows start there; then beside it, inside the
        // outline where there is room.
        const e = Math.max(10, extent);
        labels.name((w, h) => [
            [px, py],
            [px + Math.min(w / 2 + 7, e), py], [px - Math.min(w / 2 + 7, e), py],
            [px, py - Math.min(h + 3, e)], [px, py + Math.min(h + 3, e)],
            [px + w / 2 + 6, py - h + 1], [px - w / 2 - 6, py - h + 1],
            [px + w / 2 + 6, py + h - 1], [px - w / 2 - 6, py + h - 1],
            [px + e + w / 2 + 4, py], [px - e - w / 2 - 4, py], [px, py - e - h / 2 - 3], [px, py + e + h / 2 + 3],
        ], b.label, pal.ink, sel ? 0 : 2, sel ? KEEP_ALWAYS : KEEP_OVER_ARROWS);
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

// A badge for the arrow from (ox, oy) to (tx, ty): first at `first`, else beyond the tip or beside it.
function tipBadge(labels, ox, oy, tx, ty, first, text, color, priority, keep) {
    const len = Math.hypot(tx - ox, ty - oy) || 1;
    const ux = (tx - ox) / len;
    const uy = (ty - oy) / len;
    labels.badge((w, h) => {
        const along = Math.abs(ux) * (w / 2 + 4) + Math.abs(uy) * (h / 2 + 4);
        const side = Math.abs(uy) * (w / 2 + 6) + Math.abs(ux) * (h / 2 + 6);
        return [
            first,
            [tx + ux * along, ty + uy * along],
            [tx - uy * side, ty + ux * side],
            [tx + uy * side, ty - ux * side],
            [tx + ux * (along + h + 6), ty + uy * (along + h + 6)],
        ];
    }, text, color, priority, keep ? KEEP_ALWAYS : KEEP_OPTIONAL);
}

function drawFbdLayer(ctx, bodies, snap, cam, view, pal, S, obstacles, labels) {
    const arrows = new ArrowBatch(obstacles);
    const dashes = [];
    const arcs = [];
    const gnColor = pal.light ? "#db2777" : "#f472b6";
    const gtColor = pal.light ? "#ea580c" : "#fb923c";
    const showLabels = view.show_fbd_labels;
    for (const b of bodies) {
        if (b.is_static) continue;
        const sel = isSelected(snap, "Body", b.id);
        const prio = sel ? 1 : 4;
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
                arrows.add(ox, oy, tx, ty, color, 2.3);
                if (showLabels) tipBadge(labels, ox, oy, tx, ty, [tx, ty + (v[1] < 0 ? 12 : -10)], `${sym}=${m.toFixed(1)}N`, color, prio, sel);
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
            arrows.add(ox, oy, G[0], G[1], "#ef4444", 2.3);
            if (showLabels) tipBadge(labels, ox, oy, G[0], G[1], [G[0], G[1] + 12], `G=${g.toFixed(1)}N`, "#ef4444", prio, sel);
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
            tipBadge(labels, ox, oy, Gn[0], Gn[1], [Gn[0], Gn[1] + 12], `Gn=${Math.hypot(wd.normal[0], wd.normal[1]).toFixed(1)}N`, gnColor, prio, sel);
            tipBadge(labels, ox, oy, Gt[0], Gt[1], [Gt[0] + 10, Gt[1] - 10], `Gt=${Math.hypot(wd.tangential[0], wd.tangential[1]).toFixed(1)}N`, gtColor, prio, sel);
        }
        const mx = (ox + Gn[0]) / 2;
        const my = (oy + Gn[1]) / 2;
        labels.badge((w) => [[mx + 14, my], [mx + w / 2 + 8, my], [mx - w / 2 - 8, my]], `α=${Number(wd.alpha_deg).toFixed(1)}°`, gnColor, prio - 1, sel ? KEEP_ALWAYS : KEEP_OVER_ARROWS);
    }
    if (dashes.length) {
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
    arrows.flush(ctx);
    if (arcs.length) {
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
    const obstacles = new Obstacles(w, h);
    const labels = new LabelLayout(obstacles, w, h);
    const base = ctx.getTransform();
    for (const b of bodies) drawBody(ctx, b, snap, cam, pal, S, labels, base);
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

    const forceArrows = new ArrowBatch(obstacles);
    for (const f of snap.forces || []) {
        const m = Math.hypot(f.vec_world[0], f.vec_world[1]);
        if (m < 0.05) continue;
        const L = arrowLenWorld(m, cam, view);
        const a = S(f.start_world[0], f.start_world[1]);
        const t = S(f.start_world[0] + (f.vec_world[0] / m) * L, f.start_world[1] + (f.vec_world[1] / m) * L);
        const sel = isSelected(snap, "Force", f.id);
        forceArrows.add(a[0], a[1], t[0], t[1], pal.rose, sel ? 3.2 : 2.3);
        if (view.show_fbd_labels) tipBadge(labels, a[0], a[1], t[0], t[1], [t[0] + 10, t[1] - 8], `${f.label}=${m.toFixed(1)}N`, pal.rose, sel ? 1 : 3, sel);
    }
    forceArrows.flush(ctx);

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
                if (view.show_fbd_labels) tipBadge(labels, o[0], o[1], t[0], t[1], [t[0], t[1] - 10], `v=${speed.toFixed(2)}`, pal.cyan, sel ? 1 : 4, sel);
            }
            const acc = (b.telem && b.telem.accel) || [0, 0];
            if (Math.hypot(acc[0], acc[1]) > 0.08) {
                const t = S(b.pos[0] + 0.14 * acc[0], b.pos[1] + 0.14 * acc[1]);
                motion.add(o[0], o[1], t[0], t[1], pal.amber, 1.9);
            }
        }
        motion.flush(ctx);
    }
    if (view.show_fbd || view.decompose_gravity) drawFbdLayer(ctx, bodies, snap, cam, view, pal, S, obstacles, labels);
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
        labels.badge([[(a[0] + b[0]) / 2, (a[1] + b[1]) / 2 - 12]], text, pal.amber, -1, KEEP_ALWAYS);
    }
    labels.draw(ctx, pal);
}
