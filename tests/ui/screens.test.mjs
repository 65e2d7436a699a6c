// Screenshots of the four themes and the graphs drawer, checked pixel by pixel.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, eventually, hex, shoot, STATE_MS, Studio } from "./harness.mjs";

let studio;
let page;
before(async () => { studio = await Studio.start(); });
after(async () => { await studio.stop(); });
afterEach(() => { if (page) checkClean(page, assert); });

// The theme's backdrop colour where its stage gradient ends.
const THEMES = [
    ["liquid-ochre", "🔥 Liquid Ochre", "#0b070a"],
    ["slate-dark", "🌑 Slate Dark", "#060911"],
    ["blueprint", "📐 Blueprint", "#050d20"],
    ["paper-light", "☀ Paper Light", "#e5ecf5"],
];

async function chooseTheme(label) {
    await page.click("#sel-theme + .lg-select .lg-select-trigger");
    await page.click(`.lg-select-menu .lg-select-opt:text-is("${label}")`);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
}

describe("themes", () => {
    for (const [slug, label, backdrop] of THEMES) {
        it(`${slug} draws the scene over its own backdrop`, async () => {
            page = await studio.open();
            await chooseTheme(label);
            assert.equal(await page.getAttribute("html", "data-theme"), slug);
            const px = await shoot(page, `theme-${slug}`);
            assert.equal(px.width, 1480);
            assert.equal(px.height, 900);
            assert.ok(px.count(hex(backdrop), 3) > 2000, `backdrop ${backdrop} present`);
            const canvas = await page.$eval("#sim-canvas", (c) => {
                const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
                let painted = 0;
                for (let i = 3; i < d.length; i += 4) if (d[i] > 0) painted++;
                return painted / (c.width * c.height);
            });
            assert.ok(canvas > 0.02, `canvas painted: ${canvas}`);
        });
    }
});

describe("graphs drawer", () => {
    it("each channel plots the recorded telemetry", async () => {
        page = await studio.open();
        await page.click("#btn-graphs");
        await page.waitForSelector("#graphs-drawer:not(.hidden)");
        await page.click("#btn-play");
        await page.waitForFunction(() => Number(document.querySelector("#hud-stats").textContent.match(/t = ([\d.]+)/)[1]) >= 0.5);
        await acting(page, "set_playing_cmd", () => page.click("#btn-play"));
        const box = await page.$eval("#graphs-canvas", (c) => {
            const r = c.getBoundingClientRect();
            return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
        });
        for (const [chan, colour] of [["energy", "#56d4ff"], ["kinematics", "#fbbf49"], ["position", "#4ade9f"], ["phase", "#ff8a4c"]]) {
            await page.click(`#seg-graph-chan [data-gchan="${chan}"]`);
            let n = 0;
            await eventually(async () => (n = (await shoot(page, `graphs-${chan}`, box)).count(hex(colour), 40)) > 30)
                .catch(() => assert.fail(`${chan} series drawn in ${colour}: ${n} pixels`));
        }
        await shoot(page, "graphs");
        await page.click("#btn-close-graphs");
        assert.equal(await page.isVisible("#graphs-drawer"), false);
    });
});

// The shown canvas against its last frame painted in full on a canvas of its own: the two must hold
// the same pixels, or a change was left out of the box copied onto the shown canvas. Frames that change
// the whole picture are drawn on the shown canvas itself; this waits for one that was not.
async function stageMismatch() {
    return page.evaluate(async (deadline) => {
        const { stageRepaint } = await import("./canvas.js");
        const shown = document.getElementById("sim-canvas");
        const end = performance.now() + deadline;
        while (!stageRepaint(shown) && performance.now() < end) await new Promise((r) => requestAnimationFrame(() => r()));
        const full = stageRepaint(shown);
        if (!full) return "no frame copied from a full repaint";
        if (full.width !== shown.width || full.height !== shown.height) return "sizes differ";
        const a = shown.getContext("2d").getImageData(0, 0, shown.width, shown.height).data;
        const b = full.getContext("2d").getImageData(0, 0, full.width, full.height).data;
        let n = 0;
        let first = null;
        for (let i = 0; i < a.length; i++) {
            if (a[i] !== b[i]) {
                n++;
                if (!first) first = [(i >> 2) % shown.width, Math.floor((i >> 2) / shown.width)];
            }
        }
        return n ? `${n} values differ, the first at ${first}` : "";
    }, STATE_MS);
}

const simTime = () => page.evaluate(() => Number((document.querySelector("#hud-stats").textContent.match(/t = ([\d.]+)/) || [])[1] || 0));

describe("partial repaints", () => {
    it("every preset playing with all vectors shows what a full repaint shows", async () => {
        page = await studio.open();
        const { presets } = await studio.invoke("init_studio_cmd");
        for (const { slug } of presets) {
            await studio.post("/test/reset");
            const loaded = await studio.invoke("load_preset_cmd", { slug });
            // A scene where nothing moves draws no frame after the first.
            if (!loaded.bodies.some((b) => !b.is_static)) continue;
            await studio.invoke("set_playing_cmd", { playing: true });
            await studio.reload();
            for (const v of ["decompose_gravity", "show_vel_acc"]) await page.click(`#view-pill [data-view="${v}"]`);
            const t0 = await simTime();
            for (let k = 1; k <= 2; k++) {
                await page.waitForFunction((t) => Number((document.querySelector("#hud-stats").textContent.match(/t = ([\d.]+)/) || [])[1] || 0) >= t, t0 + 0.3 * k);
                assert.equal(await stageMismatch(), "", `${slug} at ${await simTime()} s`);
            }
        }
    });

    it("a drawing in progress and the ruler leave nothing behind as they change", async () => {
        page = await studio.open();
        const canvas = await page.$eval("#sim-canvas", (c) => {
            const r = c.getBoundingClientRect();
            return { x: r.left, y: r.top };
        });
        for (const [tool, key] of [["Block", "b"], ["Ruler", "m"]]) {
            await page.keyboard.press(key);
            await page.mouse.move(canvas.x + 500, canvas.y + 300);
            await page.mouse.down();
            for (let i = 1; i <= 6; i++) {
                await page.mouse.move(canvas.x + 500 + 40 * i, canvas.y + 300 + 25 * i);
                await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
                assert.equal(await stageMismatch(), "", `${tool} drag, step ${i}`);
            }
            await page.mouse.move(canvas.x + 520, canvas.y + 310);
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
            assert.equal(await stageMismatch(), "", `${tool} drag back`);
            // Releasing the block's draft makes the block: its new snapshot must be in before the ruler.
            if (tool === "Block") await acting(page, "create_shape_cmd", () => page.mouse.up());
            else await page.mouse.up();
            await page.keyboard.press("Escape");
        }
    });
});

// Trails painted by the page in a scripted run, frame after frame, against one stroke of each whole
// polyline drawn here over the same frame painted without trails; the bodies sit far off the canvas,
// so nothing else lies on their trails. Two strokings of a line may shade single edge pixels
// differently, so the two are compared as a person sees them, in means over blocks of 6 × 6 CSS pixels:
// a segment left out or left behind shifts a block by 30 levels and more, the shading by under 8.
// Each checked frame copied from a full repaint must also hold what a full repaint holds.
// With many bodies, the trails go over the budget of layers, and some are stroked as one path.
async function scriptedTrails(scale, events, many = false) {
    return page.evaluate(async ({ scale, events, many }) => {
        const { drawPhysicsStage, drawPhysicsStageBuffered, stageRepaint, worldToScreen } = await import("./canvas.js");
        const { refreshThemePalette } = await import("./utils.js");
        const w = 700;
        const h = 420;
        const canvas = () => {
            const c = document.createElement("canvas");
            c.width = w * scale;
            c.height = h * scale;
            const g = c.getContext("2d");
            g.setTransform(scale, 0, 0, scale, 0, 0);
            return g;
        };
        const body = (id, color) => ({
            id, label: `B${id}`, is_static: false, pos: [500, 500], angle: 0, vel: [0, 0], telem: {}, color,
            shape_kind: "Circle", shape_params: { radius: 0.2 },
        });
        const bodies = many
            ? Array.from({ length: 40 }, (_, i) => body(i + 1, [40 + 5 * i, 152, 208 - 4 * i]))
            : [body(1, [56, 152, 208]), body(2, [245, 158, 11])];
        const snap = { sim_time: 1, selection: null, bodies };
        const view = {
            show_trails: true, show_grid: true, show_fbd: false, show_fbd_labels: false, show_vel_acc: false,
            show_projectiles: false, decompose_gravity: false,
        };
        const cam = { cx: 0, cy: 0, ppm: 50 };
        // Loops that cross themselves and leave the canvas at its top and right; a sweep that jumps
        // back across the canvas in one long segment.
        const point = (id, k) => {
            if (many) return [-5 + (id % 8) * 1.4 + 4.6 * Math.cos(k * 0.05 + id), -1 + Math.floor(id / 8) * 0.5 + 3.6 * Math.sin(k * 0.07 + id)];
            if (id === 1) return [6 * Math.cos(k * 0.031) + 2.5 * Math.cos(k * 0.173), 3.5 * Math.sin(k * 0.047) + 1.2 * Math.sin(k * 0.119)];
            return [-8 + ((k * 0.07) % 16), 2.5 * Math.sin(k * 0.09)];
        };
        let trails = new Map(bodies.map((b) => [b.id, []]));
        const blockMeans = (g) => {
            const d = g.getImageData(0, 0, g.canvas.width, g.canvas.height).data;
            const W = g.canvas.width;
            const B = 6 * scale;
            const cols = Math.floor(W / B);
            const rows = Math.floor(g.canvas.height / B);
            const m = new Float64Array(cols * rows * 4);
            for (let y = 0; y < rows * B; y++) {
                for (let x = 0; x < cols * B; x++) {
                    const i = (y * W + x) * 4;
                    const k = (Math.floor(y / B) * cols + Math.floor(x / B)) * 4;
                    const a = d[i + 3];
                    m[k] += (d[i] * a) / 255;
                    m[k + 1] += (d[i + 1] * a) / 255;
                    m[k + 2] += (d[i + 2] * a) / 255;
                    m[k + 3] += a;
                }
            }
            return { m: m.map((v) => v / (B * B)), cols };
        };
        const found = [];
        const theme = document.documentElement.getAttribute("data-theme");
        const shown = canvas();
        for (let k = 0; k < 640; k++) {
            for (const [id, t] of trails) {
                if (t.length >= 300) t.shift();
                t.push(point(id, k));
            }
            const ev = events[k];
            if (ev === "camera") cam.cx += 0.37;
            if (ev === "theme") {
                document.documentElement.setAttribute("data-theme", "paper-light");
                refreshThemePalette();
            }
            // As the studio's Reset does: each trail starts again from its body's last point.
            if (ev === "reset") trails = new Map([...trails].map(([id, t]) => [id, [t[t.length - 1].slice()]]));
            // As a scene loaded with trails of its own: other points under the same body ids.
            if (ev === "load") trails = new Map([...trails].map(([id, t]) => [id, t.slice(-60).map(([x, y]) => [x + 0.5, y])]));
            drawPhysicsStageBuffered(shown, w, h, snap, cam, view, null, null, trails);
            if (!(k % 40 === 39 || (ev === undefined && events[k - 1]) || (ev === undefined && events[k - 2]))) continue;
            const full = stageRepaint(shown.canvas);
            if (full) {
                const a = shown.getImageData(0, 0, w * scale, h * scale).data;
                const b = full.getContext("2d").getImageData(0, 0, w * scale, h * scale).data;
                let n = 0;
                for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
                if (n) found.push(`frame ${k}: ${n} values differ from a full repaint`);
            }
            const ref = canvas();
            drawPhysicsStage(ref, w, h, snap, cam, { ...view, show_trails: false }, null, null, trails);
            ref.lineWidth = 1.6;
            ref.lineJoin = "round";
            ref.lineCap = "round";
            for (const b of snap.bodies) {
                const t = trails.get(b.id);
                if (t.length < 2) continue;
                ref.beginPath();
                for (const [x, y] of t) ref.lineTo(...worldToScreen(x, y, cam, w, h));
                ref.strokeStyle = `rgba(${b.color.join(",")},0.42)`;
                ref.stroke();
            }
            const p = blockMeans(shown);
            const q = blockMeans(ref);
            let worst = 0;
            let at = null;
            for (let i = 0; i < p.m.length; i++) {
                const d = Math.abs(p.m[i] - q.m[i]);
                if (d > worst) {
                    worst = d;
                    at = [6 * ((i >> 2) % p.cols), 6 * Math.floor((i >> 2) / p.cols)];
                }
            }
            if (worst > 16) found.push(`frame ${k}: a block at ${at} differs by ${worst.toFixed(1)} from one stroke`);
        }
        document.documentElement.setAttribute("data-theme", theme);
        refreshThemePalette();
        return found;
    }, { scale, events, many });
}

// Canvas pixels of a trail of one of the colours: the trail's opacity over the empty canvas.
async function trailPixels(colours) {
    return (await stagePixels(colours)).trails;
}

// One reading of the canvas: its trail pixels, and the opaque pixels of the theme's launch-arc colour
// (arcs are drawn at t = 0 alone), with the HUD's line at that moment.
async function stagePixels(colours) {
    return page.$eval("#sim-canvas", (c, colours) => {
        const cyan = getComputedStyle(document.documentElement).getPropertyValue("--cyan").trim();
        const arc = [1, 3, 5].map((i) => parseInt(cyan.slice(i, i + 2), 16));
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let trails = 0;
        let arcs = 0;
        for (let i = 0; i < d.length; i += 4) {
            const near = (k, tol) => Math.abs(d[i] - k[0]) + Math.abs(d[i + 1] - k[1]) + Math.abs(d[i + 2] - k[2]) < tol;
            if (d[i + 3] > 200 && near(arc, 40)) arcs++;
            if (Math.abs(d[i + 3] - 107) > 4) continue;
            if (colours.some((k) => near(k, 24))) trails++;
        }
        return { trails, arcs, hud: document.querySelector("#hud-stats").textContent };
    }, colours);
}

describe("trails", () => {
    it("drawn in pieces, a trail shows what one stroke of it shows, through a camera move, a theme change, a reset and a load", async () => {
        page = await studio.open();
        const events = { 330: "camera", 400: "theme", 470: "reset", 560: "load" };
        for (const [scale, many] of [[1, false], [2, false], [1, true]]) {
            assert.deepEqual(await scriptedTrails(scale, events, many), [], `device pixel ratio ${scale}${many ? ", 40 bodies" : ""}`);
        }
    });

    it("trails all stroked whole and unchanged since the frame before are laid as that frame drew them", async () => {
        page = await studio.open();
        const found = await page.evaluate(async () => {
            const { drawPhysicsStage, drawPhysicsStageBuffered } = await import("./canvas.js");
            const { refreshThemePalette } = await import("./utils.js");
            const w = 700;
            const h = 420;
            const canvas = () => {
                const c = document.createElement("canvas");
                c.width = w;
                c.height = h;
                return c.getContext("2d");
            };
            const bodies = Array.from({ length: 30 }, (_, i) => ({
                id: i + 1, label: `B${i + 1}`, is_static: false, pos: [0, 0], angle: 0, vel: [0, 0], telem: {},
                color: [40 + 6 * i, 152, 208 - 5 * i], shape_kind: "Circle", shape_params: { radius: 0.2 },
            }));
            // Small loops, each too small for a layer of its own: every trail is stroked whole.
            const loop = (id, k) => [-5 + (id % 6) * 2 + Math.cos(k * 0.3 + id), -3 + Math.floor(id / 6) * 1.4 + 0.8 * Math.sin(k * 0.4)];
            const trails = new Map(bodies.map((b) => [b.id, Array.from({ length: 40 }, (_, k) => loop(b.id, k))]));
            const view = {
                show_trails: true, show_grid: true, show_fbd: false, show_fbd_labels: false, show_vel_acc: false,
                show_projectiles: false, decompose_gravity: false,
            };
            const cam = { cx: 0, cy: 0, ppm: 50 };
            // The shown canvas counts its strokes: a frame drawn on it in full strokes every trail,
            // unless it lays them from its previous frame's picture.
            const real = canvas();
            let strokes = 0;
            const shown = new Proxy(real, {
                get(target, key) {
                    const v = target[key];
                    if (typeof v !== "function") return v;
                    return (...args) => {
                        if (key === "stroke") strokes++;
                        return v.apply(target, args);
                    };
                },
                set(target, key, value) {
                    target[key] = value;
                    return true;
                },
            });
            const found = [];
            let laid = 0;
            const theme = document.documentElement.getAttribute("data-theme");
            let snap = { sim_time: 1, selection: null, bodies };
            for (let k = 0; k < 48; k++) {
                // The bodies move on every frame; one trail gains a point now and then; a new snapshot
                // (frames 20 to 25) has the whole picture drawn on the shown canvas; so has a theme.
                for (const b of bodies) b.pos = [-6 + 0.05 * k + (b.id % 6) * 2, -3 + Math.floor(b.id / 6) * 1.4];
                if (k % 10 === 7) trails.get(7).push(loop(7, 40 + k));
                if (k >= 20 && k <= 25) snap = { ...snap };
                if (k === 36) {
                    document.documentElement.setAttribute("data-theme", "paper-light");
                    refreshThemePalette();
                }
                strokes = 0;
                drawPhysicsStageBuffered(shown, w, h, snap, cam, view, null, null, trails);
                if (k >= 20 && k <= 25 && strokes === 0) laid++;
                const full = canvas();
                drawPhysicsStage(full, w, h, snap, cam, view, null, null, trails);
                const a = real.getImageData(0, 0, w, h).data;
                const b = full.getImageData(0, 0, w, h).data;
                let n = 0;
                for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
                if (n) found.push(`frame ${k}: ${n} values differ from a full repaint`);
            }
            document.documentElement.setAttribute("data-theme", theme);
            refreshThemePalette();
            if (laid === 0) found.push("no frame laid the trails from a previous frame's picture");
            return found;
        });
        assert.deepEqual(found, []);
    });

    it("playing projectiles, the trails stay drawn through a zoom and a theme change, and start again after Reset", async () => {
        page = await studio.open();
        await studio.invoke("load_preset_cmd", { slug: "projectiles" });
        await studio.reload();
        const colours = (await studio.invoke("init_studio_cmd")).snap.bodies.filter((b) => !b.is_static).map((b) => b.color);
        // The start's readout: its time and its energy, which the start positions and speeds fix.
        const start = await page.textContent("#hud-stats");
        assert.match(start, /^t = 0\.00 s · /);
        const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
        const playUntil = async (t) => {
            await page.click("#btn-play");
            await page.waitForFunction((t) => Number((document.querySelector("#hud-stats").textContent.match(/t = ([\d.]+)/) || [])[1] || 0) >= t, t);
        };
        await playUntil(0.3);
        const drawn = async (when) => {
            await frames();
            assert.equal(await stageMismatch(), "", when);
            const n = await trailPixels(colours);
            assert.ok(n > 100, `${when}: ${n} trail pixels`);
            return n;
        };
        await drawn("in flight");
        const canvas = await page.$eval("#sim-canvas", (c) => {
            const r = c.getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        });
        await page.mouse.move(canvas.x, canvas.y);
        await page.mouse.wheel(0, 120);
        await drawn("after zooming out");
        await chooseTheme("🌑 Slate Dark");
        await drawn("after a theme change");
        await acting(page, "set_playing_cmd", () => page.click("#btn-play"));
        await acting(page, "reset_scene_cmd", () => page.click("#btn-reset"));
        // A step still in flight or a frame drawn before the reset's answer was taken shows the old
        // picture: the trails are counted on the first canvas drawn from the start again.
        let reset = null;
        await eventually(async () => {
            reset = await stagePixels(colours);
            return reset.hud === start && reset.arcs > 50;
        }).catch((e) => assert.fail(`no reset state drawn: ${JSON.stringify(reset)} (${e.message})`));
        assert.equal(reset.trails, 0, "no trail after Reset");
        await playUntil(0.2);
        await drawn("playing again");
    });
});
