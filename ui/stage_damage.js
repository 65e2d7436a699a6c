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
export function oid(o) {
    if (o === null || o === undefined) return "-";
    if (typeof o !== "object") return String(o);
    let id = objectIds.get(o);
    if (id === undefined) {
        id = nextObjectId++;
        objectIds.set(o, id);
    }
    return id;
}

export class DamageLog {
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

export function sameNumbers(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
}

// The log of the repaint in progress.
export let damage = null;

export function setDamage(log) {
    damage = log;
}

// An element drawn with the points pts (screen [x, y] pairs), pad pixels around them.
export function trackPoints(key, pts, pad) {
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

// The box of a batch's arrows (10 numbers each: shaft start, head base, tip, head corners).
export function trackArrows(key, v, pad) {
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
