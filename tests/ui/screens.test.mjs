// Screenshots of the four themes and the graphs drawer, checked pixel by pixel.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { checkClean, hex, shoot, Studio } from "./harness.mjs";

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
