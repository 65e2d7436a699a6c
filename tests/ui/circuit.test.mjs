// The Circuit Lab page: place, wire, solve live and import, driven with the mouse.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, missingCommands, hex, shoot, Studio } from "./harness.mjs";

let studio;
let page;
let missing = [];
before(async () => {
    studio = await Studio.start();
    missing = await missingCommands(studio, ["circuit_load_template_cmd", "circuit_place_component_cmd", "circuit_add_wire_cmd", "circuit_import_to_scene_cmd"]);
});
const needsCommands = (t) => {
    if (missing.length) t.skip(`needs ${missing.join(", ")}`);
    return missing.length > 0;
};
after(async () => { await studio.stop(); });
afterEach(() => { if (page) checkClean(page, assert); });
const act = (cmd, action) => acting(page, cmd, action);


// An empty Lab is shown at 36 px per grid unit around (0, 0), the middle of the 1480 × 900 window.
const grid = (gx, gy) => [740 + 36 * gx, 450 - 36 * gy];
const clickGrid = (gx, gy) => page.mouse.click(...grid(gx, gy));

describe("Circuit Lab", () => {
    it("a battery and a resistor wired in a loop carry the current Ohm's law gives", async (t) => {
        if (needsCommands(t)) return;
        page = await studio.open();
        await page.click('#seg-workspace [data-ws="circuit"]');
        await page.waitForSelector("#circuit-stage:not(.hidden)");
        for (const id of ["left-dock", "right-drawer", "view-pill", "hud-stats"]) {
            assert.equal(await page.isVisible(`#${id}`), false, `${id} hidden in the Lab`);
        }
        await page.waitForSelector("#clab-template + .lg-select");
        await page.click("#clab-template + .lg-select .lg-select-trigger");
        const blank = await page.$eval('#clab-template option[value="blank"]', (o) => o.textContent);
        await act("circuit_load_template_cmd", () => page.click(`.lg-select-menu .lg-select-opt:text-is("${blank}")`));

        // Paused, the Lab draws only when something changes, which keeps this test quick; every edit
        // still solves the schematic.
        await act("circuit_toggle_live_cmd", () => page.click("#clab-run"));
        assert.equal(await page.textContent("#clab-run"), "Paused");
        await page.click('#clab-palette [data-clplace="0"]');
        await act("circuit_place_component_cmd", () => clickGrid(0, 0));
        await page.click('#clab-palette [data-clplace="4"]');
        await act("circuit_place_component_cmd", () => clickGrid(3, 0));
        await page.click('#clab-tool-seg [data-cltool="wire"]');
        for (const [a, b] of [[[1, 0], [2, 0]], [[4, 0], [4, -2]], [[4, -2], [-1, -2]], [[-1, -2], [-1, 0]]]) {
            await clickGrid(...a);
            await act("circuit_add_wire_cmd", () => clickGrid(...b));
        }
        await page.click('#clab-tool-seg [data-cltool="select"]');
        await clickGrid(3, 0);
        await page.waitForSelector("#circuit-inspector:not(.hidden)");
        // Read as a meter would: the 10 Ω resistor obeys V = I·R and P = V·I, and the series loop
        // carries the same current through the cell.
        const reading = async () => {
            const text = await page.textContent("#circuit-inspector .mono-box");
            const m = text.match(/^V = (-?[\d.]+) V · I = (-?[\d.]+) A · P = (-?[\d.]+) W$/);
            assert.ok(m, text);
            return { v: Number(m[1]), i: Number(m[2]), p: Number(m[3]) };
        };
        const r = await reading();
        assert.ok(Math.abs(r.i) > 1 && Math.abs(r.i) < 1.2, `a 12 V cell over 10 Ω: ${r.i} A`);
        assert.ok(Math.abs(Math.abs(r.v) - 10 * Math.abs(r.i)) < 0.01, `V = I·R: ${r.v} V, ${r.i} A`);
        assert.ok(Math.abs(r.p - Math.abs(r.v * r.i)) < 0.02, `P = V·I: ${r.p} W`);
        // Kirchhoff's current law round a series loop: every wire, the one from the cell to the
        // resistor included, carries the resistor's current.
        const lab = await studio.invoke("circuit_get_state_cmd");
        assert.equal(lab.wires.length, 4);
        for (const w of lab.wires) {
            assert.ok(Math.abs(Math.abs(w.current) - Math.abs(r.i)) < 0.002, `wire (${w.ax},${w.ay})-(${w.bx},${w.by}): ${w.current} A`);
        }
        const px = await shoot(page, "circuit-lab");
        assert.ok(px.count(hex("#4ade9f"), 40) > 40, "wires carrying current are drawn in emerald");
        const [mx, my] = grid(1.5, 0);
        assert.ok(px.count(hex("#4ade9f"), 40, { x: mx - 4, y: my - 2, w: 8, h: 5 }) > 10, "the wire from the cell to the resistor is drawn live");

        // The value field: a battery beyond its range comes back clamped to 240 V.
        await clickGrid(0, 0);
        assert.ok(Math.abs(Math.abs((await reading()).i) - Math.abs(r.i)) < 0.002, "one current round the loop");
        await page.fill("#clab-val", "500");
        await act("circuit_set_value_cmd", () => page.press("#clab-val", "Enter"));
        assert.equal(await page.inputValue("#clab-val"), "240");

        await act("circuit_toggle_live_cmd", () => page.click("#clab-run"));
        assert.equal(await page.textContent("#clab-run"), "Live");
        await page.waitForResponse((r) => r.url().endsWith("/invoke/circuit_step_cmd"));

        await page.mouse.click(20, 880);  // empty grid: clears the selection
        await page.click("#clab-rotate");
        assert.equal(await page.textContent("#status-toast"), "Rotation: 90°");

        await act("circuit_import_to_scene_cmd", () => page.click("#clab-import"));
        assert.equal(await page.textContent("#status-toast"), "Circuit Box imported to scene");
        assert.equal(await page.isVisible("#circuit-stage"), false);
        await page.click('#seg-right-tab [data-rtab="outliner"]');
        const items = await page.$$eval("#drawer-body .outliner-item", (is) => is.map((i) => i.textContent));
        assert.ok(items.some((t) => t.startsWith("⚡ ")), JSON.stringify(items));
    });
});
