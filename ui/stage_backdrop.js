// Under the scene: the grid and the bodies' trails.
import { screenToWorld, worldToScreen } from "./stage_camera.js";
import { damage, oid, sameNumbers } from "./stage_damage.js";
import { rgbCss, trackedPolyline } from "./stage_shapes.js";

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

// Replaces the whole canvas with a picture of it kept from an earlier frame, pixel for pixel.
function coverWith(ctx, picture) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "copy";
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(picture, 0, 0);
    ctx.restore();
}

// The grid changes only with the camera, the canvas and the theme: it is drawn once into a canvas of
// its own and copied over the whole canvas, which also clears it. Its lines run across the whole
// canvas, and stroking them anew cost more than all a small scene's bodies.
let gridCache = null;
export function clearToGrid(frame, show) {
    const { ctx, w, h, cam, pal } = frame;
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
    coverWith(ctx, gridCache.canvas);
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
export function planTrails(frame, bodies) {
    const { ctx, trailMap, w, h, cam, S } = frame;
    const layers = damage.trails;
    trailPaint++;
    const t = ctx.getTransform();
    const W = ctx.canvas.width;
    const H = ctx.canvas.height;
    const layerKey = `${W}|${H}|${t.a}|${t.d}|${t.e}|${t.f}|${w}|${h}|${cam.cx}|${cam.cy}|${cam.ppm}`;
    // Layers take a plain scale and offset, which is what the device-pixel ratio gives.
    const layered = t.b === 0 && t.c === 0 && t.a > 0 && t.d > 0;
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
export function reuseTrails(ctx, plan, pal) {
    if (!plan.direct || !plan.items.length || !ctx.canvas) return false;
    const pic = trailPictures.get(ctx.canvas);
    if (!pic || !pic.image) return false;
    plan.sig = plan.sig || trailsSignature(ctx, plan, pal);
    if (!sameNumbers(pic.imageSig, plan.sig)) return false;
    coverWith(ctx, pic.image);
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

export function drawTrails(frame, plan, keep) {
    const { ctx, pal } = frame;
    const { t, W, H, items } = plan;
    const css = (b) => [(b[0] - t.e) / t.a, (b[1] - t.f) / t.d, (b[2] - t.e) / t.a, (b[3] - t.f) / t.d];
    const seen = new Map();
    const boxes = [];
    const areas = [];
    ctx.lineWidth = TRAIL_WIDTH;
    for (const { b, trail, mark, L, style } of items) {
        if (!L || L.direct) {
            const box = trackedPolyline(frame, trail, `T|${b.id}|${mark}|${style}`, 3);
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
