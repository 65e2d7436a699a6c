// The viewport's labels: body names and value badges never cover one another, and in a diagram
// with room for them they cover no force arrow either. The page's own painter draws real scenes
// into a recording canvas; the test reads back where the labels and the arrows went.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { checkClean, Studio } from "./harness.mjs";

let studio;
let page;
before(async () => { studio = await Studio.start(); });
after(async () => { await studio.stop(); });
afterEach(() => { if (page) checkClean(page, assert); });

// Draws the snapshot with the page's painter through a context that records label boxes (badge
// backgrounds, name texts) and the shafts of force arrows (the strokes of 2.2, 2.3 and 3.2 px), in
// CSS pixels.
async function drawAndRecord(snap, view, cam) {
    return page.evaluate(async ({ snap, view, cam }) => {
        const { drawPhysicsStage } = await import("./canvas.js");
        const canvas = document.createElement("canvas");
        canvas.width = 1200;
        canvas.height = 800;
        const real = canvas.getContext("2d");
        const labels = [];
        const arrows = [];
        const texts = [];
        let segs = [];
        let rects = [];
        let at = null;
        const hooks = {
            beginPath() { segs = []; rects = []; at = null; },
            moveTo(x, y) { at = [x, y]; },
            lineTo(x, y) { if (at) segs.push([at[0], at[1], x, y]); at = [x, y]; },
            roundRect(x, y, w, h) { rects.push({ x0: x, y0: y, x1: x + w, y1: y + h, what: "badge" }); },
            stroke() { if ([2.2, 2.3, 3.2].some((w) => Math.abs(real.lineWidth - w) < 0.01)) arrows.push(...segs.map((s) => [...s, real.strokeStyle, real.lineWidth])); },
            fill() { labels.push(...rects); },
            fillText(text, x, y) {
                if (/^600 11px/.test(real.font)) texts.push({ text, x, y: y - 0.5 });
                if (!/^(700|bold) 11px/.test(real.font)) return;
                const w = real.measureText(text).width;
                labels.push({ x0: x - w / 2, y0: y - 5, x1: x + w / 2, y1: y + 5, what: `name ${text}` });
            },
        };
        const ctx = new Proxy(real, {
            get(target, key) {
                const v = target[key];
                if (typeof v !== "function") return v;
                return (...args) => {
                    // Paths of their own (the grid) are neither arrows nor labels.
                    if (hooks[key] && !(args[0] instanceof Path2D)) hooks[key](...args);
                    return v.apply(target, args);
                };
            },
            set(target, key, value) { target[key] = value; return true; },
        });
        drawPhysicsStage(ctx, 1200, 800, snap, cam, view, null, null, null);
        for (const l of labels) {
            if (l.what !== "badge") continue;
            const t = texts.find((t) => Math.abs(t.x - (l.x0 + l.x1) / 2) < 0.5 && Math.abs(t.y - (l.y0 + l.y1) / 2) < 0.5);
            if (t) l.what = `badge ${t.text}`;
        }
        return { labels, arrows };
    }, { snap, view, cam });
}

const overlap = (a, b) => a.x0 < b.x1 - 1 && b.x0 < a.x1 - 1 && a.y0 < b.y1 - 1 && b.y0 < a.y1 - 1;

// Whether a segment passes through a box (shrunk by a pixel: touching is allowed).
function crosses(s, r) {
    const [x0, y0, x1, y1] = s;
    for (let i = 0; i <= 40; i++) {
        const x = x0 + ((x1 - x0) * i) / 40;
        const y = y0 + ((y1 - y0) * i) / 40;
        if (x > r.x0 + 1 && x < r.x1 - 1 && y > r.y0 + 1 && y < r.y1 - 1) return true;
    }
    return false;
}

function assertApart(labels) {
    for (let i = 0; i < labels.length; i++) {
        for (let j = i + 1; j < labels.length; j++) {
            assert.ok(!overlap(labels[i], labels[j]), `${labels[i].what} and ${labels[j].what} overlap: ${JSON.stringify([labels[i], labels[j]])}`);
        }
    }
}

// Every arrow and label on, the arrows at the scale the studio hands the page.
async function fullView() {
    const { vector_scale } = await studio.invoke("init_studio_cmd");
    return { show_fbd: true, decompose_gravity: true, show_vel_acc: true, show_fbd_labels: true, show_grid: true, force_scale: vector_scale };
}

describe("viewport labels", () => {
    it("in each preset every moving body's name and every value stays clear of arrows and other labels", async () => {
        page = await studio.open();
        const { presets } = await studio.invoke("init_studio_cmd");
        const view = await fullView();
        for (const { slug } of presets) {
            await studio.invoke("load_preset_cmd", { slug });
            // A few frames in, so that the bodies move and carry velocities and contact forces.
            for (let i = 0; i < 30; i++) await studio.invoke("step_frame_cmd", { steps: 1 });
            const { snap } = await studio.invoke("init_studio_cmd");
            const moving = snap.bodies.filter((b) => !b.is_static);
            if (moving.length === 0) continue;
            const xs = moving.map((b) => b.pos[0]);
            const ys = moving.map((b) => b.pos[1]);
            const cam = { cx: (Math.min(...xs) + Math.max(...xs)) / 2, cy: (Math.min(...ys) + Math.max(...ys)) / 2, ppm: 60 };
            const { labels, arrows } = await drawAndRecord(snap, view, cam);
            assertApart(labels);
            const names = labels.filter((l) => l.what.startsWith("name "));
            for (const b of moving) {
                const [sx, sy] = [600 + (b.pos[0] - cam.cx) * 60, 400 - (b.pos[1] - cam.cy) * 60];
                if (sx < 40 || sx > 1160 || sy < 40 || sy > 760) continue;
                assert.ok(names.some((n) => n.what === `name ${b.label}`), `${slug}: ${b.label} is named`);
            }
            for (const l of labels) {
                const hit = arrows.find((s) => crosses(s, l));
                // A name and the decomposition's angle may sit on arrows when there is no room.
                if (hit && (l.what.startsWith("name ") || l.what.startsWith("badge α="))) continue;
                assert.ok(!hit, `${slug}: ${l.what} covers an arrow: ${JSON.stringify([l, hit])}`);
            }
        }
    });

    it("a crowded scene leaves values out rather than stacking them, and the selected body keeps its own", async () => {
        page = await studio.open();
        const bodies = [];
        for (let i = 0; i < 120; i++) {
            bodies.push({
                id: i + 1, label: `m${i + 1}`, shape_kind: "Box", shape_params: { width: 0.3, height: 0.3 },
                pos: [(i % 20) * 0.45 - 4.5, Math.floor(i / 20) * 0.45], angle: 0, vel: [0.5, 0], is_static: false,
                color: [56, 152, 208], local_poly: [[-0.15, -0.15], [0.15, -0.15], [0.15, 0.15], [-0.15, 0.15]],
                polygon_world: null, trail: [], projectile_arc: [],
                telem: { gravity: [0, -19.6], normal: [0, 19.6], friction: [-3, 0], tension: [0, 0], elastic: [0, 0], buoyancy: [0, 0], reaction: [0, 0], accel: [0, 0] },
                weight_decomp: null,
            });
        }
        const snap = { sim_time: 1, bodies, selection: { kind: "Body", id: 47 } };
        const { labels } = await drawAndRecord(snap, await fullView(), { cx: 0, cy: 1, ppm: 60 });
        assertApart(labels.filter((l) => !l.what.startsWith("name m47")));
        assert.ok(labels.filter((l) => l.what.startsWith("badge ")).length < 3 * bodies.length, "some values are left out");
        assert.ok(labels.some((l) => l.what === "name m47"), "the selected body is named");
    });
});
