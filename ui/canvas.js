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

function cssText(color, opacity) {
    const c = color || [148, 163, 184];
    if (opacity >= 1) return `rgb(${c[0]},${c[1]},${c[2]})`;
    return `rgba(${c[0]},${c[1]},${c[2]},${opacity})`;
}

// The texts of a colour, kept per colour list: records get new lists when their colour changes, and a
// pile of bodies would otherwise write hundreds of the same texts on every frame.
const colorTexts = new WeakMap();
function rgbCss(color, opacity = 1) {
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

// What changed on the canvas since its previous repaint. Every drawing call (a stroke or fill of one
// path, one text, one copied image) is logged with a key that names everything its pixels depend on
// and the screen box its pixels fall in; calls whose keys match the previous repaint's are unchanged,
// so the pixels that differ lie in the boxes of the keys found in only one of the two repaints. A path
// that gathers several shapes (the arrows of one colour, all badge backgrounds, a trail) is one call:
// the rasteriser's coverage of one shape may depend on the others on the same scan lines, so one
// changed shape counts the whole path as changed. What the whole picture depends on (canvas size,
// camera, palette, view options, the snapshot object, whether launch arcs show) is the frame's own
// key: when that changes, the whole canvas has changed. Keys name arrays by their identity: the frame
// merge replaces a record's member only when its value changes, and a new snapshot brings new arrays.
const objectIds = new WeakMap();
let nextObjectId = 1;
function oid(o) {
    if (o === null || o === undefined) return "-";
    if (typeof o !== "object") return String(o);
    let id = objectIds.get(o);
    if (id === undefined) {
        id = nextObjectId++;
        objectIds.set(o, id);
    }
    return id;
}

class DamageLog {
    constructor() {
        this.prev = new Map();
        this.cur = new Map();
        this.frameKey = null;
        this.whole = true;
        this.box = null;
        // The trails' layers by body id, and per layer the one and the changes it had when this log
        // last saw it.
        this.trails = new Map();
        this.trailsSeen = new Map();
    }

    // bounds: the canvas's own box in the drawing's units, or null; what falls outside it is no damage,
    // so that a body off the canvas does not widen the changed box over the canvas's whole span.
    begin(frameKey, bounds) {
        if (frameKey !== this.frameKey) this.whole = true;
        this.frameKey = frameKey;
        this.cur = new Map();
        this.bounds = bounds;
    }

    add(key, x0, y0, x1, y1) {
        const r = this.cur.get(key);
        if (r) {
            r[0] = Math.min(r[0], x0);
            r[1] = Math.min(r[1], y0);
            r[2] = Math.max(r[2], x1);
            r[3] = Math.max(r[3], y1);
        } else {
            this.cur.set(key, [x0, y0, x1, y1]);
        }
    }

    // A call whose pixels depend on many numbers (a path of many shapes): logged under its slot with
    // the numbers themselves, which are compared with the previous repaint's one by one.
    addValues(slot, values, x0, y0, x1, y1) {
        this.cur.set(slot, new ValuedCall(values, [x0, y0, x1, y1]));
    }

    hurt(x0, y0, x1, y1) {
        const c = this.bounds;
        if (c) {
            x0 = Math.max(x0, c[0]);
            y0 = Math.max(y0, c[1]);
            x1 = Math.min(x1, c[2]);
            y1 = Math.min(y1, c[3]);
        }
        if (!(x1 >= x0 && y1 >= y0)) return;
        const b = this.box;
        if (!b) this.box = [x0, y0, x1, y1];
        else {
            b[0] = Math.min(b[0], x0);
            b[1] = Math.min(b[1], y0);
            b[2] = Math.max(b[2], x1);
            b[3] = Math.max(b[3], y1);
        }
    }

    end() {
        if (!this.whole) {
            const box = (r) => (r instanceof ValuedCall ? r.rect : r);
            for (const [k, r] of this.cur) {
                const p = this.prev.get(k);
                if (!(r instanceof ValuedCall)) {
                    if (!p) this.hurt(...r);
                } else if (!(p instanceof ValuedCall) || !sameNumbers(p.values, r.values)) {
                    this.hurt(...r.rect);
                    if (p) this.hurt(...box(p));
                }
            }
            for (const [k, r] of this.prev) if (!this.cur.has(k)) this.hurt(...box(r));
        }
        this.prev = this.cur;
    }

    // The changed box since the last call ([x0, y0, x1, y1] in CSS pixels), "all", or null for none.
    take() {
        const d = this.whole ? "all" : this.box;
        this.whole = false;
        this.box = null;
        return d;
    }
}

class ValuedCall {
    constructor(values, rect) {
        this.values = values;
        this.rect = rect;
    }
}

function sameNumbers(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
}

const damageLogs = new WeakMap();
// The log of the repaint in progress.
let damage = null;

// An element drawn with the points pts (screen [x, y] pairs), pad pixels around them.
function trackPoints(key, pts, pad) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const [x, y] of pts) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
    }
    if (x1 >= x0) damage.add(key, x0 - pad, y0 - pad, x1 + pad, y1 + pad);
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

// The box of a batch's arrows (10 numbers each: shaft start, head base, tip, head corners).
function trackArrows(key, v, pad) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < v.length; i += 2) {
        if (v[i] < x0) x0 = v[i];
        if (v[i] > x1) x1 = v[i];
        if (v[i + 1] < y0) y0 = v[i + 1];
        if (v[i + 1] > y1) y1 = v[i + 1];
    }
    if (x1 >= x0) damage.addValues(key, v, x0 - pad, y0 - pad, x1 + pad, y1 + pad);
}

// Screen space taken by arrows and by labels already placed, as an occupancy grid of 2 px cells held
// as bits, 32 cells to a word: each label's candidate places are tested a row of words at a time and
// give up at the first taken cell. The grids are kept from frame to frame and cleared, as a pile's
// hundreds of labels are laid out on every frame.
const CELL = 2;
const gridPool = [];
class Obstacles {
    constructor(w, h) {
        this.cols = Math.ceil(w / CELL) + 1;
        this.rows = Math.ceil(h / CELL) + 1;
        this.words = (this.cols + 31) >> 5;
        const size = this.words * this.rows;
        const spare = gridPool.findIndex((t) => t.length === size);
        this.taken = spare >= 0 ? gridPool.splice(spare, 1)[0].fill(0) : new Int32Array(size);
    }

    // Gives the grid's storage back for a later frame's grid.
    release() {
        if (gridPool.length < 4) gridPool.push(this.taken);
        this.taken = null;
    }

    // Cells c0..c1 of rows r0..r1, all whole numbers within the grid.
    setCells(c0, c1, r0, r1) {
        const t = this.taken;
        const wa = c0 >> 5;
        const wb = c1 >> 5;
        const lo = -1 << (c0 & 31);
        const hi = -1 >>> (31 - (c1 & 31));
        for (let r = r0, base = r0 * this.words; r <= r1; r++, base += this.words) {
            if (wa === wb) {
                t[base + wa] |= lo & hi;
                continue;
            }
            t[base + wa] |= lo;
            for (let k = wa + 1; k < wb; k++) t[base + k] = -1;
            t[base + wb] |= hi;
        }
    }

    mark(x0, y0, x1, y1) {
        const c0 = Math.max(0, Math.floor(x0 / CELL));
        const c1 = Math.min(this.cols - 1, Math.floor(x1 / CELL));
        const r0 = Math.max(0, Math.floor(y0 / CELL));
        const r1 = Math.min(this.rows - 1, Math.floor(y1 / CELL));
        if (c0 <= c1 && r0 <= r1) this.setCells(c0, c1, r0, r1);
    }

    // The same cells as marking the square of pad around each of the points along the segment.
    addSegment(x0, y0, x1, y1, pad) {
        const n = Math.max(1, Math.ceil(Math.hypot(x1 - x0, y1 - y0) / CELL));
        for (let i = 0; i <= n; i++) {
            const x = x0 + ((x1 - x0) * i) / n;
            const y = y0 + ((y1 - y0) * i) / n;
            this.mark(x - pad, y - pad, x + pad, y + pad);
        }
    }

    // Whether the box x0..x1, y0..y1 is free. A place partly off the canvas is judged by its visible
    // part; one wholly off it is not free. A pixel of overlap at the edges is tolerated, so labels may
    // touch.
    free(x0, y0, x1, y1) {
        const c0 = Math.max(0, Math.floor((x0 + 1) / CELL));
        const c1 = Math.min(this.cols - 1, Math.floor((x1 - 1) / CELL));
        const r0 = Math.max(0, Math.floor((y0 + 1) / CELL));
        const r1 = Math.min(this.rows - 1, Math.floor((y1 - 1) / CELL));
        if (c0 > c1 || r0 > r1) return false;
        // A box with no number (NaN) covers no cell.
        if (!(c0 <= c1 && r0 <= r1)) return true;
        const t = this.taken;
        const wa = c0 >> 5;
        const wb = c1 >> 5;
        const lo = -1 << (c0 & 31);
        const hi = -1 >>> (31 - (c1 & 31));
        for (let r = r0, base = r0 * this.words; r <= r1; r++, base += this.words) {
            if (wa === wb) {
                if (t[base + wa] & lo & hi) return false;
                continue;
            }
            if (t[base + wa] & lo || t[base + wb] & hi) return false;
            for (let k = wa + 1; k < wb; k++) if (t[base + k]) return false;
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
// How a request's candidate places are found: from a list (or a function giving one), around an
// arrow's tip, or around a body's centre. The last two are worked out from a few numbers when laid
// out, so that a frame's hundreds of requests make no closures and no lists of places.
const PLACES_LIST = 0;
const PLACES_TIP = 1;
const PLACES_NAME = 2;
const placeX = new Float64Array(16);
const placeY = new Float64Array(16);

class LabelRequest {
    constructor(badge, kind, text, color, priority, keep) {
        this.badge = badge;
        this.kind = kind;
        this.text = text;
        this.color = color;
        this.priority = priority;
        this.keep = keep;
        this.places = null;
        this.a = 0;
        this.b = 0;
        this.c = 0;
        this.d = 0;
        this.e = 0;
        this.f = 0;
        // Where it was placed: its box and centre.
        this.x0 = 0;
        this.y0 = 0;
        this.x1 = 0;
        this.y1 = 0;
        this.x = 0;
        this.y = 0;
    }

    // Writes the candidate centres for a label of width w and height h into placeX / placeY; answers
    // their count.
    placesFor(w, h) {
        if (this.kind === PLACES_TIP) {
            // a, b: the tip; c, d: the arrow's direction; e, f: the first place.
            const tx = this.a;
            const ty = this.b;
            const ux = this.c;
            const uy = this.d;
            const along = Math.abs(ux) * (w / 2 + 4) + Math.abs(uy) * (h / 2 + 4);
            const side = Math.abs(uy) * (w / 2 + 6) + Math.abs(ux) * (h / 2 + 6);
            placeX[0] = this.e;
            placeY[0] = this.f;
            placeX[1] = tx + ux * along;
            placeY[1] = ty + uy * along;
            placeX[2] = tx - uy * side;
            placeY[2] = ty + ux * side;
            placeX[3] = tx + uy * side;
            placeY[3] = ty - ux * side;
            placeX[4] = tx + ux * (along + h + 6);
            placeY[4] = ty + uy * (along + h + 6);
            return 5;
        }
        if (this.kind === PLACES_NAME) {
            // On the body's centre (a, b) unless arrows start there; then beside it, inside the outline
            // (of reach e) where there is room.
            const px = this.a;
            const py = this.b;
            const e = this.e;
            const xs = placeX;
            const ys = placeY;
            xs[0] = px;
            ys[0] = py;
            xs[1] = px + Math.min(w / 2 + 7, e);
            ys[1] = py;
            xs[2] = px - Math.min(w / 2 + 7, e);
            ys[2] = py;
            xs[3] = px;
            ys[3] = py - Math.min(h + 3, e);
            xs[4] = px;
            ys[4] = py + Math.min(h + 3, e);
            xs[5] = px + w / 2 + 6;
            ys[5] = py - h + 1;
            xs[6] = px - w / 2 - 6;
            ys[6] = py - h + 1;
            xs[7] = px + w / 2 + 6;
            ys[7] = py + h - 1;
            xs[8] = px - w / 2 - 6;
            ys[8] = py + h - 1;
            xs[9] = px + e + w / 2 + 4;
            ys[9] = py;
            xs[10] = px - e - w / 2 - 4;
            ys[10] = py;
            xs[11] = px;
            ys[11] = py - e - h / 2 - 3;
            xs[12] = px;
            ys[12] = py + e + h / 2 + 3;
            return 13;
        }
        const places = typeof this.places === "function" ? this.places(w, h) : this.places;
        const n = Math.min(places.length, placeX.length);
        for (let i = 0; i < n; i++) {
            placeX[i] = places[i][0];
            placeY[i] = places[i][1];
        }
        return n;
    }
}

// The first of the n places where a label of w by h is free in the grid, or -1.
function firstFree(grid, n, w, h) {
    for (let i = 0; i < n; i++) {
        const x = placeX[i];
        const y = placeY[i];
        if (grid.free(x - w / 2, y - h / 2, x + w / 2, y + h / 2)) return i;
    }
    return -1;
}

class LabelLayout {
    constructor(obstacles, w, h) {
        this.obstacles = obstacles;
        this.labelsOnly = new Obstacles(w, h);
        this.requests = [];
    }

    // places: candidate centres [x, y], best first, or a function of the label's width and height
    // that gives them.
    badge(places, text, color, priority, keep = KEEP_OPTIONAL) {
        const q = new LabelRequest(true, PLACES_LIST, text, color, priority, keep);
        q.places = places;
        this.requests.push(q);
    }

    // A badge for the arrow from (ox, oy) to (tx, ty): first at (fx, fy), else beyond the tip or beside
    // it.
    tipBadge(ox, oy, tx, ty, fx, fy, text, color, priority, keep) {
        const len = Math.hypot(tx - ox, ty - oy) || 1;
        const q = new LabelRequest(true, PLACES_TIP, text, color, priority, keep);
        q.a = tx;
        q.b = ty;
        q.c = (tx - ox) / len;
        q.d = (ty - oy) / len;
        q.e = fx;
        q.f = fy;
        this.requests.push(q);
    }

    // A body's name, around its centre (px, py) within reach e.
    name(px, py, e, text, color, priority, keep = KEEP_OVER_ARROWS) {
        const q = new LabelRequest(false, PLACES_NAME, text, color, priority, keep);
        q.a = px;
        q.b = py;
        q.e = e;
        this.requests.push(q);
    }

    draw(ctx, pal) {
        const reqs = this.requests;
        reqs.sort((a, b) => a.priority - b.priority);
        const badges = [];
        const names = [];
        const obstacles = this.obstacles;
        const labelsOnly = this.labelsOnly;
        for (const q of reqs) {
            const font = q.badge ? BADGE_FONT : NAME_FONT;
            const w = textWidth(ctx, font, q.text) + (q.badge ? 10 : 4);
            const h = q.badge ? 18 : 14;
            const n = q.placesFor(w, h);
            let at = firstFree(obstacles, n, w, h);
            if (at < 0 && q.keep !== KEEP_OPTIONAL) at = firstFree(labelsOnly, n, w, h);
            if (at < 0 && q.keep === KEEP_ALWAYS && n > 0) at = 0;
            if (at < 0) continue;
            const x = placeX[at];
            const y = placeY[at];
            q.x0 = x - w / 2;
            q.y0 = y - h / 2;
            q.x1 = x + w / 2;
            q.y1 = y + h / 2;
            q.x = x;
            q.y = y;
            obstacles.mark(q.x0, q.y0, q.x1, q.y1);
            labelsOnly.mark(q.x0, q.y0, q.x1, q.y1);
            (q.badge ? badges : names).push(q);
            // A name's halo reaches 1.5 px beyond its box, and glyphs may overhang the measured width.
            damage.add(`L|${q.badge}|${q.text}|${q.color}|${x}|${y}|${pal.labelBg}`, q.x0 - 4, q.y0 - 4, q.x1 + 4, q.y1 + 4);
        }
        labelsOnly.release();
        if (badges.length) {
            ctx.beginPath();
            const parts = [];
            const box = [Infinity, Infinity, -Infinity, -Infinity];
            for (const r of badges) {
                ctx.roundRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, 5);
                parts.push(r.x0, r.y0, r.x1, r.y1);
                box[0] = Math.min(box[0], r.x0);
                box[1] = Math.min(box[1], r.y0);
                box[2] = Math.max(box[2], r.x1);
                box[3] = Math.max(box[3], r.y1);
            }
            ctx.fillStyle = pal.labelBg;
            ctx.fill();
            damage.addValues(`LB|${pal.labelBg}`, parts, box[0] - 2, box[1] - 2, box[2] + 2, box[3] + 2);
        }
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.font = BADGE_FONT;
        let fill = null;
        for (const q of badges) {
            if (q.color !== fill) ctx.fillStyle = fill = q.color;
            ctx.fillText(q.text, q.x, q.y + 0.5);
        }
        // Names get a thin halo of the badge background so that outlines under them do not run
        // through the letters.
        ctx.font = NAME_FONT;
        ctx.lineWidth = 3;
        ctx.lineJoin = "round";
        ctx.strokeStyle = pal.labelBg;
        for (const q of names) {
            ctx.strokeText(q.text, q.x, q.y);
            if (q.color !== fill) ctx.fillStyle = fill = q.color;
            ctx.fillText(q.text, q.x, q.y);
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

// The polyline of world points, logged under key with pad pixels around its points; answers the
// points' box on the screen. The points are mapped as worldToScreen does, without a pair for each.
function trackedPolyline(ctx, pts, cam, w, h, key, pad) {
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

// The grid changes only with the camera, the canvas and the theme: it is drawn once into a canvas of
// its own and copied over the whole canvas, which also clears it. Its lines run across the whole
// canvas, and stroking them anew cost more than all a small scene's bodies.
let gridCache = null;
function clearToGrid(ctx, w, h, cam, pal, show) {
    if (!show) {
        ctx.clearRect(0, 0, w, h);
        return;
    }
    const t = ctx.getTransform();
    const W = ctx.canvas.width;
    const H = ctx.canvas.height;
    const key = `${W}|${H}|${t.a}|${t.b}|${t.c}|${t.d}|${t.e}|${t.f}|${w}|${h}|${cam.cx}|${cam.cy}|${cam.ppm}|${oid(pal)}`;
    if (!gridCache || gridCache.key !== key) {
        const canvas = document.createElement("canvas");
        canvas.width = W;
        canvas.height = H;
        const g = canvas.getContext("2d");
        g.setTransform(t);
        g.lineJoin = "round";
        g.lineCap = "round";
        drawGrid(g, w, h, cam, pal);
        gridCache = { key, canvas };
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "copy";
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(gridCache.canvas, 0, 0);
    ctx.restore();
}

// Trails are stroked opaque into a layer each, laid on the canvas at the trail's opacity. One stroke of
// a translucent path covers the path's own crossings once, and so does an opaque layer; but a layer
// can be redrawn piece by piece. A frame clears, in the layer, the boxes of the segments the trail
// gained at its end or lost at its start, strokes again, clipped to each box, every segment that
// reaches into it, and marks just those boxes as changed on the canvas. Stroking the whole path anew
// changes pixels along all its length (the rasteriser's rounding on a scan line depends on every edge
// that crosses it), so a long trail had the web view repaint most of the window on every frame.
// A layer is a set of tiles of the canvas, each a canvas of its own, made where the trail's segments
// reach and dropped when none does; each is laid whole, because a part of an image blended onto the
// canvas does not always get the same pixels as the whole image does. A trail whose box is small, such
// as a spring's that runs to and fro over itself, is stroked directly, each as one path: redrawing its
// boxes costs more than it saves. So are the trails beyond a budget of a few canvases' worth of tiles
// (a pile of falling bodies).
const TRAIL_WIDTH = 1.6;
const TRAIL_OPACITY = 0.42;
const TILE = 128;
const TILE_BUDGET = 4;
const LAYER_AREA = 8 * TILE * TILE;
const LAYER_CHANGES = 256;
let nextLayerGen = 1;
let trailPaint = 0;

const emptyBox = (b) => b[2] <= b[0] || b[3] <= b[1];

// The whole device pixels that segment i (points i and i + 1) may touch, within the canvas.
function measureSegment(L, i) {
    const t = L.t;
    const ax = t.a * L.xs[i] + t.e;
    const bx = t.a * L.xs[i + 1] + t.e;
    const ay = t.d * L.ys[i] + t.f;
    const by = t.d * L.ys[i + 1] + t.f;
    const pad = (TRAIL_WIDTH / 2) * Math.max(t.a, t.d) + 2;
    return [
        Math.max(0, Math.floor(Math.min(ax, bx) - pad)),
        Math.max(0, Math.floor(Math.min(ay, by) - pad)),
        Math.min(L.W, Math.ceil(Math.max(ax, bx) + pad)),
        Math.min(L.H, Math.ceil(Math.max(ay, by) + pad)),
    ];
}

// Calls f(index, x0, y0) for each tile that box b reaches.
function eachTile(L, b, f) {
    for (let r = Math.floor(b[1] / TILE), r1 = Math.floor((b[3] - 1) / TILE); r <= r1; r++) {
        for (let c = Math.floor(b[0] / TILE), c1 = Math.floor((b[2] - 1) / TILE); c <= c1; c++) {
            f(r * L.cols + c, c * TILE, r * TILE);
        }
    }
}

function tileCount(layers) {
    let n = 0;
    for (const L of layers.values()) if (L.tiles) n += L.tiles.size;
    return n;
}

// Counts segment i in the tiles it reaches, making the ones it is the first to reach; answers false
// when a new tile would go over the budget.
function addSegment(layers, L, i) {
    const b = L.boxes[i];
    if (emptyBox(b)) return true;
    let fits = true;
    eachTile(L, b, (k, x0, y0) => {
        const tile = L.tiles.get(k);
        if (tile) {
            tile.count++;
            return;
        }
        if (tileCount(layers) >= L.budget) {
            fits = false;
            return;
        }
        const canvas = document.createElement("canvas");
        canvas.width = Math.min(TILE, L.W - x0);
        canvas.height = Math.min(TILE, L.H - y0);
        const g = canvas.getContext("2d");
        g.lineWidth = TRAIL_WIDTH;
        g.lineJoin = "round";
        g.lineCap = "round";
        g.strokeStyle = L.color;
        L.tiles.set(k, { canvas, g, x0, y0, count: 1 });
    });
    return fits;
}

function removeSegment(L, i) {
    const b = L.boxes[i];
    if (emptyBox(b)) return;
    eachTile(L, b, (k) => {
        const tile = L.tiles.get(k);
        if (tile && --tile.count === 0) L.tiles.delete(k);
    });
}

// Clears box b (device pixels) in the layer's tiles and strokes there again, clipped to it, every
// segment that reaches into it.
function redrawBox(L, b) {
    const t = L.t;
    eachTile(L, b, (k) => {
        const tile = L.tiles.get(k);
        if (!tile) return;
        const x0 = Math.max(b[0], tile.x0) - tile.x0;
        const y0 = Math.max(b[1], tile.y0) - tile.y0;
        const x1 = Math.min(b[2], tile.x0 + tile.canvas.width) - tile.x0;
        const y1 = Math.min(b[3], tile.y0 + tile.canvas.height) - tile.y0;
        if (x1 <= x0 || y1 <= y0) return;
        const g = tile.g;
        g.save();
        // Clip and clearing in whole device pixels, so that no pixel at the box's edge is half kept.
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.beginPath();
        g.rect(x0, y0, x1 - x0, y1 - y0);
        g.clip();
        g.clearRect(x0, y0, x1 - x0, y1 - y0);
        g.setTransform(t.a, 0, 0, t.d, t.e - tile.x0, t.f - tile.y0);
        g.beginPath();
        let open = false;
        for (let i = 0; i + 1 < L.xs.length; i++) {
            const s = L.boxes[i];
            if (s[2] <= x0 + tile.x0 || s[0] >= x1 + tile.x0 || s[3] <= y0 + tile.y0 || s[1] >= y1 + tile.y0) {
                open = false;
                continue;
            }
            if (!open) g.moveTo(L.xs[i], L.ys[i]);
            g.lineTo(L.xs[i + 1], L.ys[i + 1]);
            open = true;
        }
        g.stroke();
        g.restore();
    });
}

// The layer drawn anew from the whole trail, or left to be stroked directly when over the budget.
function buildLayer(layers, L, trail, S) {
    L.over = false;
    L.gen = nextLayerGen++;
    L.refs = trail.slice();
    L.xs = [];
    L.ys = [];
    L.boxes = [];
    for (const p of trail) {
        const [x, y] = S(p[0], p[1]);
        L.xs.push(x);
        L.ys.push(y);
        if (L.xs.length > 1) L.boxes.push(measureSegment(L, L.xs.length - 2));
    }
    L.tiles = new Map();
    L.changes = [];
    L.changeCount = 0;
    L.direct = false;
    for (let i = 0; i + 1 < L.xs.length; i++) {
        if (!addSegment(layers, L, i)) {
            L.tiles = null;
            L.direct = true;
            L.over = true;
            return;
        }
    }
    for (const tile of L.tiles.values()) {
        redrawBox(L, [tile.x0, tile.y0, tile.x0 + tile.canvas.width, tile.y0 + tile.canvas.height]);
    }
}

// Brings the layer up to the trail, which since the layer last saw it lost points at its start and
// gained points at its end, in place; answers false when the trail is not the one the layer holds, or
// when the layer would go over the budget.
function followTrail(layers, L, trail, S) {
    const refs = L.refs;
    const n = refs.length;
    let k = 0;
    while (k < n && refs[k] !== trail[0]) k++;
    const kept = n - k;
    if (kept === 0 || trail.length < kept) return false;
    for (let i = 0; i < kept; i++) if (refs[k + i] !== trail[i]) return false;
    if (k === 0 && trail.length === n) return true;
    const boxes = [];
    for (let i = 0; i < k; i++) {
        boxes.push(L.boxes[i]);
        removeSegment(L, i);
    }
    refs.splice(0, k);
    L.xs.splice(0, k);
    L.ys.splice(0, k);
    L.boxes.splice(0, k);
    for (let i = kept; i < trail.length; i++) {
        const [x, y] = S(trail[i][0], trail[i][1]);
        refs.push(trail[i]);
        L.xs.push(x);
        L.ys.push(y);
        L.boxes.push(measureSegment(L, L.xs.length - 2));
        if (!addSegment(layers, L, L.xs.length - 2)) return false;
        boxes.push(L.boxes[L.xs.length - 2]);
    }
    for (const b of boxes) {
        if (emptyBox(b)) continue;
        redrawBox(L, b);
        L.changes.push(b);
        L.changeCount++;
        if (L.changes.length > LAYER_CHANGES) L.changes.shift();
    }
    return true;
}

// The trails, over the fluids and under everything else, with the layers of the log's canvas. A log
// remembers the changes of each layer it has marked, so that it marks every change since its own
// previous repaint, whichever repaint made it. The trails' layers are brought up to date first
// (planTrails), then the trails are drawn in the bodies' order (drawTrails).
function planTrails(ctx, bodies, trailMap, w, h, cam) {
    const layers = damage.trails;
    trailPaint++;
    const t = ctx.getTransform();
    const W = ctx.canvas.width;
    const H = ctx.canvas.height;
    const layerKey = `${W}|${H}|${t.a}|${t.d}|${t.e}|${t.f}|${w}|${h}|${cam.cx}|${cam.cy}|${cam.ppm}`;
    // Layers take a plain scale and offset, which is what the device-pixel ratio gives.
    const layered = t.b === 0 && t.c === 0 && t.a > 0 && t.d > 0;
    const S = (x, y) => worldToScreen(x, y, cam, w, h);
    // Per trail drawn: its body, its points, its mark, its layer (or null) and its style when stroked.
    const items = [];
    let direct = true;
    for (const b of bodies) {
        const trail = (trailMap && trailMap.get(b.id)) || b.trail;
        if (!trail || trail.length < 2) continue;
        // A trail only gains points at its end and loses them at its start, in place: its first and last
        // points and its length name all of it.
        const mark = `${oid(trail)}|${oid(trail[0])}|${oid(trail[trail.length - 1])}|${trail.length}`;
        let L = null;
        if (layered) {
            const color = rgbCss(b.color);
            const key = `${layerKey}|${color}`;
            L = layers.get(b.id);
            if (!L) {
                L = { key: null };
                layers.set(b.id, L);
            }
            L.paint = trailPaint;
            if (L.key !== key) {
                // A camera that moved may move on, and then the whole canvas changes anyway: the trail is
                // stroked directly until it changes under the same camera.
                const cols = Math.ceil(W / TILE);
                const budget = TILE_BUDGET * cols * Math.ceil(H / TILE);
                Object.assign(L, { key, color, t, W, H, cols, budget, tiles: null, direct: true, over: false });
                L.area = 0;
                L.areaMark = mark;
            } else if (L.direct) {
                // Its box is measured as it is stroked; a layer is made at a later frame, as a repaint of
                // the same frame for a check must show what the frame showed.
                if (!L.over && L.area >= LAYER_AREA && L.areaMark !== mark) buildLayer(layers, L, trail, S);
            } else if (!followTrail(layers, L, trail, S)) {
                buildLayer(layers, L, trail, S);
            }
        }
        const stroked = !L || L.direct;
        if (!stroked) direct = false;
        items.push({ b, trail, mark, L, style: stroked ? rgbCss(b.color, TRAIL_OPACITY) : null });
    }
    return { items, direct, t, W, H, cam, w, h, sig: null };
}

// The layers no trail of this repaint used are dropped.
function endTrails(seen) {
    damage.trailsSeen = seen;
    for (const [id, L] of damage.trails) if (L.paint !== trailPaint) damage.trails.delete(id);
}

// The picture of the grid with the trails stroked over it, per canvas, as one frame left it, when all
// its trails were stroked directly (a pile of hundreds of bodies): a frame whose trails are all the
// same as the previous frame's copies it instead of stroking them all again. It is taken at the
// second frame in a row with the same trails, so that trails that change on every frame cost no copy.
const trailPictures = new WeakMap();

function trailsSignature(ctx, plan, pal) {
    const { t, W, H, cam, w, h } = plan;
    const sig = [oid(ctx.canvas), W, H, t.a, t.b, t.c, t.d, t.e, t.f, w, h, cam.cx, cam.cy, cam.ppm, oid(pal)];
    for (const { b, mark, style } of plan.items) sig.push(b.id, mark, style);
    return sig;
}

// Lays the picture of the same trails when there is one; answers whether it did.
function reuseTrails(ctx, plan, pal) {
    if (!plan.direct || !plan.items.length || !ctx.canvas) return false;
    const pic = trailPictures.get(ctx.canvas);
    if (!pic || !pic.image) return false;
    plan.sig = plan.sig || trailsSignature(ctx, plan, pal);
    if (!sameNumbers(pic.imageSig, plan.sig)) return false;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "copy";
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(pic.image, 0, 0);
    ctx.restore();
    const { items } = plan;
    for (let i = 0; i < items.length; i++) {
        const { b, mark, style, L } = items[i];
        const r = pic.boxes[i];
        if (r) damage.add(`T|${b.id}|${mark}|${style}`, r[0] - 3, r[1] - 3, r[2] + 3, r[3] + 3);
        if (L) {
            L.area = pic.areas[i];
            L.areaMark = mark;
        }
    }
    ctx.lineWidth = TRAIL_WIDTH;
    if (items.length) ctx.strokeStyle = items[items.length - 1].style;
    endTrails(new Map());
    return true;
}

function drawTrails(ctx, plan, cam, w, h, pal, keep) {
    const { t, W, H, items } = plan;
    const css = (b) => [(b[0] - t.e) / t.a, (b[1] - t.f) / t.d, (b[2] - t.e) / t.a, (b[3] - t.f) / t.d];
    const seen = new Map();
    const boxes = [];
    const areas = [];
    ctx.lineWidth = TRAIL_WIDTH;
    for (const { b, trail, mark, L, style } of items) {
        if (!L || L.direct) {
            const box = trackedPolyline(ctx, trail, cam, w, h, `T|${b.id}|${mark}|${style}`, 3);
            const [x0, y0, x1, y1] = box;
            ctx.strokeStyle = style;
            ctx.stroke();
            boxes.push(x1 >= x0 ? box : null);
            areas.push(L ? (L.area = (x1 - x0) * (y1 - y0) * t.a * t.d) : 0);
            if (L) L.areaMark = mark;
            continue;
        }
        // A log that saw this layer at its previous repaint marks the boxes redrawn since; one that did
        // not finds the layer's key new, and marks all of it.
        const last = damage.trailsSeen.get(b.id);
        if (last && last.gen === L.gen) {
            const from = L.changes.length - (L.changeCount - last.count);
            if (from < 0) damage.hurt(...css([0, 0, W, H]));
            for (let i = Math.max(0, from); i < L.changes.length; i++) damage.hurt(...css(L.changes[i]));
        }
        seen.set(b.id, { gen: L.gen, count: L.changeCount });
        if (!L.tiles.size) continue;
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.globalAlpha = TRAIL_OPACITY;
        ctx.globalCompositeOperation = "source-over";
        ctx.imageSmoothingEnabled = false;
        const box = [Infinity, Infinity, -Infinity, -Infinity];
        for (const tile of L.tiles.values()) {
            ctx.drawImage(tile.canvas, tile.x0, tile.y0);
            box[0] = Math.min(box[0], tile.x0);
            box[1] = Math.min(box[1], tile.y0);
            box[2] = Math.max(box[2], tile.x0 + tile.canvas.width);
            box[3] = Math.max(box[3], tile.y0 + tile.canvas.height);
        }
        ctx.restore();
        damage.add(`TL|${b.id}|${L.gen}`, ...css(box));
    }
    endTrails(seen);
    // keep: the canvas held only the grid under the trails, so its picture may be kept.
    if (!keep || !plan.direct || !items.length || !ctx.canvas) return;
    let pic = trailPictures.get(ctx.canvas);
    if (!pic) {
        pic = { lastSig: null, imageSig: null, image: null, boxes: null, areas: null };
        trailPictures.set(ctx.canvas, pic);
    }
    const sig = plan.sig || trailsSignature(ctx, plan, pal);
    if (pic.lastSig && sameNumbers(pic.lastSig, sig) && !(pic.imageSig && sameNumbers(pic.imageSig, sig))) {
        if (!pic.image || pic.image.width !== W || pic.image.height !== H) {
            pic.image = document.createElement("canvas");
            pic.image.width = W;
            pic.image.height = H;
        }
        const g = pic.image.getContext("2d");
        g.globalCompositeOperation = "copy";
        g.imageSmoothingEnabled = false;
        g.drawImage(ctx.canvas, 0, 0);
        pic.imageSig = sig;
        pic.boxes = boxes;
        pic.areas = areas;
    }
    pic.lastSig = sig;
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
function drawBody(ctx, b, snap, cam, pal, S, labels, base, w, h, pen) {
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

const FBD_VECTORS = [
    ["gravity", "G", "#ef4444"],
    ["normal", "N", "#22c55e"],
    ["friction", "Ff", "#f59e0b"],
    ["tension", "T", "#a855f7"],
    ["elastic", "Fe", "#d946ef"],
    ["buoyancy", "FA", "#38bdf8"],
    ["reaction", "R", "#14b8a6"],
];

function drawFbdLayer(ctx, bodies, snap, cam, view, pal, S, obstacles, labels, w, h) {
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
        const keep = sel ? KEEP_ALWAYS : KEEP_OPTIONAL;
        const ox = w / 2 + (b.pos[0] - cam.cx) * cam.ppm;
        const oy = h / 2 - (b.pos[1] - cam.cy) * cam.ppm;
        const telem = b.telem || {};
        if (view.show_fbd) {
            for (let k = 0; k < FBD_VECTORS.length; k++) {
                const [key, sym, color] = FBD_VECTORS[k];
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
            arrows.add(ox, oy, G[0], G[1], "#ef4444", 2.3);
            if (showLabels) labels.tipBadge(ox, oy, G[0], G[1], G[0], G[1] + 12, `G=${g.toFixed(1)}N`, "#ef4444", prio, keep);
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

function drawCircuits(ctx, snap, pal, S) {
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

function drawDraft(ctx, draft, cam, S) {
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

// What the whole picture depends on besides its elements.
function frameKey(ctx, w, h, snap, cam, view, pal, arcsShown) {
    const t = ctx.getTransform();
    const size = ctx.canvas ? `${ctx.canvas.width}x${ctx.canvas.height}` : "";
    return `${size}|${w}|${h}|${t.a}|${t.b}|${t.c}|${t.d}|${t.e}|${t.f}|${cam.cx}|${cam.cy}|${cam.ppm}|${oid(pal)}|${JSON.stringify(view)}|${oid(snap)}|${arcsShown}`;
}

function paintLogged(log, key, ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown) {
    damage = log;
    const t = ctx.getTransform();
    const plain = ctx.canvas && t.b === 0 && t.c === 0 && t.a > 0 && t.d > 0;
    const { width, height } = ctx.canvas || {};
    log.begin(key, plain ? [-t.e / t.a, -t.f / t.d, (width - t.e) / t.a, (height - t.f) / t.d] : null);
    try {
        paintStage(ctx, w, h, snap, cam, view, draft, measure, trailMap, pal, arcsShown);
    } finally {
        log.end();
        damage = null;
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
