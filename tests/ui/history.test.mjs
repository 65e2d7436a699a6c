// What a new scene and a pause leave of the one before: a preset, a file or Clear keeps the replaced
// scene one undo away, and a paused page shows the state the studio stopped at.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, eventually, Studio } from "./harness.mjs";

let studio;
let page;
let dir;
before(async () => {
    studio = await Studio.start();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "kinora-history-"));
});
after(async () => {
    await studio.stop();
    fs.rmSync(dir, { recursive: true, force: true });
});
afterEach(() => { if (page) checkClean(page, assert); });
const act = (cmd, action) => acting(page, cmd, action);
const tab = (name) => page.click(`#seg-right-tab [data-rtab="${name}"]`);
const snapshot = async () => (await studio.invoke("init_studio_cmd")).snap;
const playLabel = (text) => page.waitForFunction((t) => document.querySelector("#btn-play").textContent === t, text);

async function choosePreset(slug) {
    await page.click("#sel-preset + .lg-select .lg-select-trigger");
    const title = await page.$eval(`#sel-preset option[value="${slug}"]`, (o) => o.textContent);
    await page.click(`.lg-select-menu .lg-select-opt:text-is("${title}")`);
}

async function outliner() {
    await tab("outliner");
    return page.$$eval("#drawer-body .outliner-item", (items) => items.map((i) => i.children[0].textContent));
}

// What identifies a scene's bodies: id, label and place.
const bodiesOf = (snap) => snap.bodies.map((b) => [b.id, b.label, b.pos[0], b.pos[1]]);

describe("undo across a new scene", () => {
    const cases = [
        { what: "a preset from the dropdown", cmd: "load_preset_cmd", run: () => choosePreset("atwood") },
        {
            what: "Open",
            cmd: "open_scene_dialog_cmd",
            run: async () => {
                const file = path.join(dir, "elevator.kinx");
                execFileSync(process.env.UI_EXE, ["run", "--preset", "elevator", "-t", "0", "-q", "--save-scene", file]);
                await studio.post("/test/next-path", file);
                await page.click("#btn-open");
            },
        },
        {
            what: "Clear",
            cmd: "clear_scene_cmd",
            run: async () => {
                await tab("world");
                await page.click("#w-clear");
            },
        },
    ];
    // Each of them asks first, the scene built by hand being unsaved; Discard goes on.
    const discarding = (run) => async () => {
        await run();
        await page.click("#replace-discard");
    };
    for (const c of cases) {
        it(`one Ctrl+Z after ${c.what} brings back the scene built by hand`, async () => {
            page = await studio.open();
            const start = await outliner();
            // Built by hand: a ball drawn beside the default scene.
            await page.click('#left-dock .tool-btn[data-tool="Circle"]');
            await act("create_shape_cmd", () => page.mouse.click(700, 200));
            const built = await snapshot();
            const labels = await outliner();
            assert.equal(labels.length, start.length + 1, labels.join(", "));

            await act(c.cmd, discarding(c.run));
            assert.notDeepEqual(bodiesOf(await snapshot()), bodiesOf(built), "a new scene replaced it");
            assert.equal(await page.isDisabled("#btn-undo"), false, "Undo is offered");

            await act("undo_cmd", () => page.keyboard.press("Control+z"));
            assert.deepEqual(bodiesOf(await snapshot()), bodiesOf(built));
            assert.deepEqual(await outliner(), labels, "the page shows the scene back");
            assert.equal(await page.isDisabled("#btn-redo"), false, "Redo is offered");
        });
    }
});

// Holds the answers of one command back from the page until it releases them: the studio has answered,
// the page has not yet seen it, as on a machine too busy to deliver it within a frame.
async function holdAnswers(cmd) {
    await page.evaluate((name) => {
        const core = window.__KINORA__.core;
        const call = core.invoke.bind(core);
        window.__held = [];
        core.invoke = async (c, args) => {
            const value = await call(c, args);
            if (c !== name) return value;
            await new Promise((r) => window.__held.push({ value, release: r }));
            return value;
        };
    }, cmd);
}

describe("pause", () => {
    it("after Pause the HUD and the inspector show the state the studio stopped at", async () => {
        page = await studio.open();
        await tab("outliner");
        await act("select_item_cmd", () => page.click('#drawer-body .outliner-item:has-text("m1")'));
        await tab("inspector");
        await holdAnswers("set_playing_cmd");
        for (let round = 1; round <= 3; round++) {
            const started = (await snapshot()).sim_time;
            await page.click("#btn-play");
            await eventually(() => page.evaluate(() => window.__held.length === 1));
            await page.evaluate(() => window.__held.shift().release());
            await playLabel("⏸ Pause");
            await eventually(async () => (await snapshot()).sim_time > started + 0.2);

            await page.keyboard.press("Space");
            // The pause has been answered; its answer reaches the page two frames later.
            await eventually(() => page.evaluate(() => window.__held.length === 1));
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
            const paused = await page.evaluate(() => {
                const held = window.__held.shift();
                held.release();
                return held.value.sim_time;
            });
            await playLabel("▶ Play");

            const shown = async () => {
                const engine = await snapshot();
                const m1 = engine.bodies.find((b) => b.label === "m1");
                return {
                    hud: (await page.textContent("#hud-stats")).match(/t = ([-\d.]+) s/)[1],
                    speed: await page.textContent("#live-v"),
                    engine: { hud: engine.sim_time.toFixed(2), speed: `${Math.hypot(...m1.vel).toFixed(3)} m/s` },
                    time: engine.sim_time,
                };
            };
            try {
                await eventually(async () => {
                    const s = await shown();
                    return s.hud === s.engine.hud && s.speed === s.engine.speed;
                });
            } catch (err) {
                assert.fail(`round ${round}: the page does not show the studio's state: ${JSON.stringify(await shown())}`);
            }
            // Nothing was stepped after the pause: its answer holds the state the studio stopped at.
            assert.equal((await shown()).time, paused, `round ${round}`);
        }
    });
});

// The inspector's card title (a body's "Body: m6", the world's "World Physics Settings").
const drawerTitle = () => page.$eval("#drawer-body .card-title span", (s) => s.textContent);

describe("a selection after undo", () => {
    it("undo, redo and a load leave the Inspector showing only items that exist", async () => {
        page = await studio.open();
        await tab("inspector");
        await page.click('#left-dock .tool-btn[data-tool="Circle"]');
        await act("create_shape_cmd", () => page.mouse.click(700, 200));
        const ball = (await snapshot()).selection;
        const label = (await snapshot()).bodies.find((b) => b.id === ball.id).label;
        await eventually(async () => (await drawerTitle()).toLowerCase() === `body: ${label}`.toLowerCase());

        // Undone: the ball is gone, and so is its card; the studio no longer selects it.
        await act("undo_cmd", () => page.keyboard.press("Control+z"));
        await eventually(async () => (await drawerTitle()).toLowerCase() === "world physics settings");
        assert.equal((await snapshot()).selection, null);
        assert.equal(await page.$("#b-mass"), null, "no mass field of a ball that is not there");
        // Redone: the ball is back, not selected.
        await act("redo_cmd", () => page.keyboard.press("Control+y"));
        assert.ok((await snapshot()).bodies.some((b) => b.id === ball.id));
        assert.equal((await drawerTitle()).toLowerCase(), "world physics settings");

        // A spring drawn and undone: its card goes too; so does a rod's plain card.
        for (const [id, title] of [["Spring", "spring: "], ["Rod", "rod #"]]) {
            await page.click(`#left-dock .tool-btn[data-tool="${id}"]`);
            await act("create_link_cmd", async () => {
                await page.mouse.move(900, 150);
                await page.mouse.down();
                await page.mouse.move(1000, 150, { steps: 4 });
                await page.mouse.up();
            });
            await eventually(async () => (await drawerTitle()).toLowerCase().startsWith(title));
            await act("undo_cmd", () => page.keyboard.press("Control+z"));
            await eventually(async () => (await drawerTitle()).toLowerCase() === "world physics settings");
        }
        await page.click('#left-dock .tool-btn[data-tool="Select"]');

        // Selected again, then a preset: the card goes with the scene.
        await tab("outliner");
        await act("select_item_cmd", () => page.click(`#drawer-body .outliner-item[data-sel-id="${ball.id}"]`));
        await tab("inspector");
        await eventually(async () => (await drawerTitle()).toLowerCase() === `body: ${label}`.toLowerCase());
        await page.click("#sel-preset + .lg-select .lg-select-trigger");
        await page.click('.lg-select-menu .lg-select-opt:text-is("Atwood Machine")');
        await act("load_preset_cmd", () => page.click("#replace-discard"));
        await eventually(async () => (await drawerTitle()).toLowerCase() === "world physics settings");
    });

    it("an edit of an item that is gone is refused with a message and the undone ball can still be redone", async () => {
        page = await studio.open();
        await tab("inspector");
        await page.click('#left-dock .tool-btn[data-tool="Circle"]');
        await act("create_shape_cmd", () => page.mouse.click(700, 200));
        const ball = (await snapshot()).selection.id;
        await page.waitForSelector("#b-mass");
        // Another caller undoes the ball behind the page's back and selects it again by its id, while the
        // page still shows it.
        await studio.invoke("undo_cmd");
        await studio.invoke("select_item_cmd", { selection: { kind: "Body", id: ball } });
        await act("update_selected_cmd", async () => {
            await page.fill("#b-mass", "7");
            await page.press("#b-mass", "Enter");
        });
        await eventually(async () => (await page.textContent("#status-toast")) === `The selected body (#${ball}) no longer exists: nothing was changed`);
        await eventually(async () => (await drawerTitle()).toLowerCase() === "world physics settings");
        const after = await snapshot();
        assert.equal(after.can_redo, true, "the refused edit kept the redo step");
        assert.equal(after.can_undo, false, "and recorded no undo step");
        assert.ok(!after.bodies.some((b) => b.id === ball));
        await act("redo_cmd", () => page.keyboard.press("Control+y"));
        assert.ok((await snapshot()).bodies.some((b) => b.id === ball), "the ball is back");
    });
});
