// The value badges and body names, laid out over everything else where they cover nothing.
import { damage } from "./stage_damage.js";

const labelWidths = new Map();
const nameWidths = new Map();
const BADGE_FONT = "600 11px JetBrains Mono, ui-monospace, monospace";
const NAME_FONT = "700 11px system-ui, sans-serif";

// Widths of label texts, measured once per text: badges in a cache of at most 401 entries, body names
// in their own, so that a scene with hundreds of names does not empty the badges' cache every frame.
export function textWidth(ctx, font, text) {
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

// Screen space taken by arrows and by labels already placed, as an occupancy grid of 2 px cells held
// as bits, 32 cells to a word: each label's candidate places are tested a row of words at a time and
// give up at the first taken cell. The grids are kept from frame to frame and cleared, as a pile's
// hundreds of labels are laid out on every frame.
const CELL = 2;
const gridPool = [];
export class Obstacles {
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
export const KEEP_OPTIONAL = 0;
export const KEEP_OVER_ARROWS = 1;
export const KEEP_ALWAYS = 2;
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

export class LabelLayout {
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
