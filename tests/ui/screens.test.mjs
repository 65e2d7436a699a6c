// Screenshots of the four themes and the graphs drawer, checked pixel by pixel.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, hex, shoot, Studio } from "./harness.mjs";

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
        await page.click("#btn-play");
        const box = await page.$eval("#graphs-canvas", (c) => {
            const r = c.getBoundingClientRect();
            return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
        });
        for (const [chan, colour] of [["energy", "#56d4ff"], ["kinematics", "#fbbf49"], ["position", "#4ade9f"], ["phase", "#ff8a4c"]]) {
            await page.click(`#seg-graph-chan [data-gchan="${chan}"]`);
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
            const px = await shoot(page, `graphs-${chan}`, box);
            assert.ok(px.count(hex(colour), 40) > 30, `${chan} series drawn in ${colour}`);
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
    return page.evaluate(async () => {
        const { stageRepaint } = await import("./canvas.js");
        const shown = document.getElementById("sim-canvas");
        for (let i = 0; i < 20 && !stageRepaint(shown); i++) await new Promise((r) => requestAnimationFrame(() => r()));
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
    });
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
