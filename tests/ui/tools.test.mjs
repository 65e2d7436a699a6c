// The dock's tools, selection, the drawer's fields, delete and undo, driven with mouse and keyboard.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, missingCommands, shoot, Studio } from "./harness.mjs";

let studio;
let page;
let missing = [];
before(async () => {
    studio = await Studio.start();
    missing = await missingCommands(studio, ["create_shape_cmd", "create_link_cmd", "create_electric_cmd", "hit_test_cmd", "select_item_cmd", "update_selected_cmd", "move_body_cmd", "delete_selected_cmd"]);
});
const needsCommands = (t) => {
    if (missing.length) t.skip(`needs ${missing.join(", ")}`);
    return missing.length > 0;
};
after(async () => { await studio.stop(); });
afterEach(() => { if (page) checkClean(page, assert); });
const act = (cmd, action) => acting(page, cmd, action);


const tool = (id) => page.click(`#left-dock .tool-btn[data-tool="${id}"]`);
const tab = (name) => page.click(`#seg-right-tab [data-rtab="${name}"]`);

async function drag(a, b) {
    await page.mouse.move(a[0], a[1]);
    await page.mouse.down();
    await page.mouse.move((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, { steps: 3 });
    await page.mouse.move(b[0], b[1], { steps: 3 });
    await page.mouse.up();
}

async function click(p) {
    await page.mouse.click(p[0], p[1]);
}

async function outliner() {
    await tab("outliner");
    return page.$$eval("#drawer-body .outliner-item", (items) =>
        items.map((i) => `${i.children[0].textContent} | ${i.children[1].textContent}`));
}

async function blankScene() {
    page = await studio.open();
    await tab("world");
    await act("clear_scene_cmd", () => page.click("#w-clear"));
    assert.deepEqual(await outliner(), ["⚓ Ground | Box"]);
}

// Screen points (CSS px) on the blank scene, whose ground lies across the middle of the window.
const P = {
    block: [[400, 250], [480, 320]],
    ball: [600, 250],
    pulleyA: [300, 150],
    pulleyB: [1000, 150],
};

describe("creation tools", () => {
    // Not yet passing against the native creation commands: one of the gestures never gets its answer.
    it("every dock tool makes its object from mouse gestures", { todo: "a gesture waits for a creation answer that never comes" }, async (t) => {
        if (needsCommands(t)) return;
        await blankScene();
        const steps = [
            ["Box", "create_shape_cmd", () => drag(...P.block), "● m2 | Box"],
            ["Circle", "create_shape_cmd", () => click(P.ball), "● m3 | Circle"],
            ["Ramp", "create_shape_cmd", () => drag([700, 330], [800, 260]), "⚓ Ramp 4 | Ramp"],
            ["Wall", "create_shape_cmd", () => drag([840, 330], [870, 230]), "⚓ Wall 5 | Box"],
            ["Cogwheel", "create_shape_cmd", () => click([200, 250]), "● Cog 12T | Cogwheel"],
            ["Wheel", "create_shape_cmd", () => click([200, 340]), "● Wheel 7 | Wheel"],
            ["Pulley", "create_shape_cmd", () => click(P.pulleyA), "⚓ Pulley 8 | Pulley"],
            ["Pulley", "create_shape_cmd", () => click(P.pulleyB), "⚓ Pulley 9 | Pulley"],
            ["Spring", "create_link_cmd", () => drag([440, 285], P.ball), /^Spring 1 \(k=35\) \| Spring$/],
            ["Rod", "create_link_cmd", () => drag([500, 120], [560, 100]), /^Rod 1 \([\d.]+m\) \| Rod$/],
            ["Pin", "create_link_cmd", () => click([440, 285]), "Pin 1 | Pin"],
            ["Force", "create_link_cmd", () => drag(P.ball, [680, 250]), /^F1 \([\d.]+N\) \| Force$/],
            ["Fluid", "create_shape_cmd", () => drag([1050, 330], [1150, 260]), "≈ Liquid 1 | ρ=2.5"],
            ["Electric", "create_electric_cmd", () => click([1200, 200]), "⚙ Motor 1 | Motor"],
        ];
        for (const [id, cmd, gesture, expected] of steps) {
            await tool(id);
            await act(cmd, gesture);
            const items = await outliner();
            const found = items.some((t) => (typeof expected === "string" ? t === expected : expected.test(t)));
            assert.ok(found, `${id}: ${expected} in ${JSON.stringify(items)}`);
        }

        // Free polygon: three clicks, then a click on the first point closes it.
        await tool("Polygon");
        for (const p of [[900, 150], [960, 150], [960, 210]]) await click(p);
        assert.match(await page.textContent("#draft-pill"), /Close Polygon/);
        await act("create_shape_cmd", () => click([900, 150]));
        assert.ok((await outliner()).includes("● Poly 10 | Polygon"));

        // Cable from the block over pulley A to the ball, finished with Enter.
        await tool("Cable");
        for (const p of [[440, 285], P.pulleyA, P.ball]) await click(p);
        assert.equal(await page.textContent("#draft-pill span"), "Cable: 3 pt(s)");
        await act("create_link_cmd", () => page.keyboard.press("Enter"));
        assert.ok((await outliner()).some((t) => /^T1 \([\d.]+m\) \| Cable$/.test(t)));

        // Belt over both pulleys, finished with the bar's button.
        await tool("Belt");
        for (const p of [P.pulleyA, P.pulleyB]) await click(p);
        await act("create_link_cmd", () => page.click("#btn-finish-chain"));
        assert.ok((await outliner()).some((t) => /^Belt 1 \([\d.]+m\) \| Belt$/.test(t)));

        // Launch: a drag from the ball gives it a velocity and selects it.
        await tool("Velocity");
        await act("create_link_cmd", () => drag(P.ball, [700, 200]));
        await tab("inspector");
        assert.match(await page.textContent("#drawer-body .card-title span"), /^Body: m3$/);
        assert.notEqual(await page.textContent("#live-v"), "0.000 m/s");

        const px = await shoot(page, "tools-scene");
        assert.ok(px.distinct > 50, "the scene is drawn");
    });
});

describe("selection and editing", () => {
    it("the outliner selects, drawer fields change the item, Delete and Ctrl+Z / Ctrl+Y work", async (t) => {
        const lacking = await missingCommands(studio, ["select_item_cmd", "update_selected_cmd", "delete_selected_cmd"]);
        if (lacking.length) return t.skip(`needs ${lacking.join(", ")}`);
        page = await studio.open();
        const rows = await outliner();
        const m1 = rows.findIndex((r) => r.startsWith("● m1 "));
        assert.ok(m1 >= 0, JSON.stringify(rows));
        await act("select_item_cmd", () => page.click(`#drawer-body .outliner-item >> nth=${m1}`));
        assert.equal(await page.getAttribute(`#drawer-body .outliner-item >> nth=${m1}`, "class"), "outliner-item active");
        await tab("inspector");
        assert.equal(await page.textContent("#drawer-body .card-title span"), "Body: m1");
        // The native side keeps the mass within 0.05..5000 kg and shows what it kept.
        for (const [typed, shown] of [["9000", "5000.00"], ["0.02", "0.05"], ["3.5", "3.50"]]) {
            await page.fill("#b-mass", typed);
            await act("update_selected_cmd", () => page.press("#b-mass", "Enter"));
            assert.equal(await page.inputValue("#b-mass"), shown);
        }
        // A label with markup characters is kept as typed and shown as text.
        const label = `<b>"A&B"</b>`;
        await page.fill("#b-lbl", label);
        await act("update_selected_cmd", () => page.press("#b-lbl", "Enter"));
        assert.equal(await page.textContent("#drawer-body .card-title span"), `Body: ${label}`);
        assert.equal(await page.$$eval("#drawer-body b", (bs) => bs.length), 0);

        // An emptied number field sends nothing (JSON has no NaN) and the mass stays.
        let sent = 0;
        const count = (r) => { if (r.url().endsWith("/invoke/update_selected_cmd")) sent++; };
        page.on("request", count);
        await page.fill("#b-mass", "");
        await page.press("#b-mass", "Enter");
        await page.click("#drawer-body .card-title span");
        await page.waitForTimeout(200);
        page.off("request", count);
        assert.equal(sent, 0);
        const snap = (await studio.invoke("init_studio_cmd")).snap;
        assert.equal(snap.bodies.find((b) => b.id === snap.selection.id).mass, 3.5);

        // Typing into a field never reaches the shortcuts: no tool change, no play, no delete.
        await page.fill("#b-lbl", "");
        await page.type("#b-lbl", "b s f ");
        await page.keyboard.press("Backspace");
        assert.equal(await page.getAttribute('#left-dock [data-tool="Select"]', "class"), "tool-btn active");
        assert.equal(await page.textContent("#btn-play"), "▶ Play");
        assert.equal(await page.inputValue("#b-lbl"), "b s f");
        await act("update_selected_cmd", () => page.click("#drawer-body .card-title span"));

        const bodies = snap.bodies.length;
        await act("delete_selected_cmd", () => page.keyboard.press("Delete"));
        assert.match(await page.textContent("#hud-stats"), new RegExp(` ${bodies - 1} bodies$`));
        assert.ok(!(await outliner()).some((r) => r.startsWith("● b s f ")));
        await act("undo_cmd", () => page.keyboard.press("Control+z"));
        assert.ok((await outliner()).some((r) => r.startsWith("● b s f ")));
        await act("redo_cmd", () => page.keyboard.press("Control+y"));
        assert.ok(!(await outliner()).some((r) => r.startsWith("● b s f ")));
        assert.equal(await page.isDisabled("#btn-redo"), true);
        assert.equal(await page.isDisabled("#btn-undo"), false);
    });

    it("dragging a body moves it and records one undo step", async (t) => {
        if (needsCommands(t)) return;
        await blankScene();
        await tool("Box");
        await act("create_shape_cmd", () => drag(...P.block));
        await tool("Select");
        const before = (await studio.invoke("init_studio_cmd")).snap;
        const id = before.bodies[1].id;
        await drag([440, 285], [640, 185]);
        await page.waitForTimeout(300);
        const moved = (await studio.invoke("init_studio_cmd")).snap.bodies.find((b) => b.id === id);
        const x0 = before.bodies[1].pos[0];
        assert.ok(moved.pos[0] > x0 + 1, `moved right: ${x0} -> ${moved.pos[0]}`);
        await act("undo_cmd", () => page.click("#btn-undo"));
        const back = (await studio.invoke("init_studio_cmd")).snap.bodies.find((b) => b.id === id);
        assert.deepEqual(back.pos, before.bodies[1].pos);
    });
});
