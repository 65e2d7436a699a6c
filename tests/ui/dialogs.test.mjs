// The page's modal cards, every one of them: while a question or the help card is open, only it takes keys
// and clicks. The keys that act on the page (Delete, Space, Ctrl+Z, a tool's letter) send nothing and
// change nothing behind it, Tab moves between its buttons, Escape answers as Cancel does, and a click
// beside the card reaches nothing under it.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, eventually, Studio } from "./harness.mjs";

let studio;
let page;
before(async () => {
    studio = await Studio.start();
});
after(async () => {
    await studio.stop();
});
afterEach(() => { if (page) checkClean(page, assert); });
const act = (cmd, action) => acting(page, cmd, action);
const snapshot = async () => (await studio.invoke("init_studio_cmd")).snap;

// Counts the commands the page sends, by name; an update is on offer, and installing it is only counted.
async function countCommands() {
    await page.evaluate(() => {
        const core = window.__KINORA__.core;
        const call = core.invoke.bind(core);
        window.__sent = {};
        core.invoke = async (cmd, args) => {
            window.__sent[cmd] = (window.__sent[cmd] || 0) + 1;
            if (cmd === "check_updates_cmd") return { available: { version: "9.9.9" } };
            if (cmd === "install_update_cmd") return null;
            return call(cmd, args);
        };
    });
}
const sent = (cmd) => page.evaluate((c) => window.__sent[c] || 0, cmd);
const shownModal = () => page.evaluate(() => {
    const m = [...document.querySelectorAll(".modal-backdrop")].find((e) => !e.classList.contains("hidden"));
    return m ? m.id : null;
});
const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
const activeTool = () => page.$eval("#left-dock .tool-btn.active", (b) => b.dataset.tool);

// A ball drawn and selected: work that is not saved, and something Delete would take away.
async function unsavedBall() {
    await page.click('#left-dock .tool-btn[data-tool="Circle"]');
    await act("create_shape_cmd", () => page.mouse.click(700, 200));
    await page.click('#left-dock .tool-btn[data-tool="Select"]');
}

// Each dialog: how it opens, the buttons it has in Tab order, and what opened it must not have done yet.
const DIALOGS = [
    {
        name: "the question before a preset",
        id: "replace-modal",
        buttons: ["replace-save", "replace-discard", "replace-cancel"],
        open: async () => {
            await page.click("#sel-preset + .lg-select .lg-select-trigger");
            await page.click('.lg-select-menu .lg-select-opt:text-is("Atwood Machine")');
        },
        notYet: "load_preset_cmd",
    },
    {
        name: "the question before closing",
        id: "close-modal",
        buttons: ["close-save", "close-discard", "close-cancel"],
        open: () => page.evaluate(() => { window.__closing = window.confirmWindowClose(); }),
        answer: () => page.evaluate(() => window.__closing),
    },
    {
        name: "the question before an update's restart",
        id: "restart-modal",
        buttons: ["restart-save", "restart-anyway", "restart-cancel"],
        open: async () => {
            await page.click('#seg-right-tab [data-rtab="world"]');
            await page.click("#w-update-check");
            await page.waitForSelector("#btn-update:not(.hidden)");
            await page.click("#btn-update");
        },
        notYet: "install_update_cmd",
    },
    {
        name: "the help card",
        id: "help-modal",
        buttons: ["btn-close-help"],
        open: () => page.click("#btn-help"),
    },
];

describe("modal cards", () => {
    for (const d of DIALOGS) {
        it(`${d.name} alone takes keys and clicks`, async () => {
            page = await studio.open();
            await countCommands();
            await unsavedBall();
            const before = await snapshot();
            const tool = await activeTool();
            await d.open();
            await eventually(async () => (await shownModal()) === d.id);

            // Keys for the page behind, and a click on the Play button's place beside the card.
            for (const key of ["Delete", "Backspace", "Space", "Control+z", "Control+y", "c", "f", "Enter"]) {
                await page.keyboard.press(key);
            }
            const play = await page.$eval("#btn-play", (b) => {
                const r = b.getBoundingClientRect();
                return [r.left + r.width / 2, r.top + r.height / 2];
            });
            if (d.id !== "help-modal") await page.mouse.click(play[0], play[1]);
            // Whatever those keys sent would have been answered before this.
            await studio.invoke("init_studio_cmd");
            assert.equal(await shownModal(), d.id, "the card is still open");
            for (const cmd of ["delete_selected_cmd", "set_playing_cmd", "undo_cmd", "redo_cmd", d.notYet].filter(Boolean)) {
                assert.equal(await sent(cmd), 0, `${cmd} was sent from behind ${d.name}`);
            }
            assert.equal(await activeTool(), tool, "no tool was chosen behind it");
            const after = await snapshot();
            assert.equal(after.bodies.length, before.bodies.length);
            assert.equal(after.playing, false);

            // Tab walks the card's buttons and comes round again; Shift+Tab goes back.
            for (const id of [...d.buttons, d.buttons[0]]) {
                await page.keyboard.press("Tab");
                assert.equal(await focused(), id);
            }
            await page.keyboard.press("Shift+Tab");
            assert.equal(await focused(), d.buttons[d.buttons.length - 1]);

            // Escape answers as Cancel does: the card goes, the scene stays.
            await page.keyboard.press("Escape");
            await eventually(async () => (await shownModal()) === null);
            if (d.answer) assert.equal(await d.answer(), false, "the window stays");
            if (d.notYet) assert.equal(await sent(d.notYet), 0);
            assert.equal((await snapshot()).bodies.length, before.bodies.length);

            // Once it is gone the keys act again.
            await act("delete_selected_cmd", () => page.keyboard.press("Delete"));
            assert.equal((await snapshot()).bodies.length, before.bodies.length - 1);
        });
    }

    it("Enter on a question's focused button presses it", async () => {
        page = await studio.open();
        await countCommands();
        await unsavedBall();
        await page.click("#sel-preset + .lg-select .lg-select-trigger");
        await page.click('.lg-select-menu .lg-select-opt:text-is("Atwood Machine")');
        await eventually(async () => (await shownModal()) === "replace-modal");
        await page.keyboard.press("Tab");
        await page.keyboard.press("Tab");
        assert.equal(await focused(), "replace-discard");
        await act("load_preset_cmd", () => page.keyboard.press("Enter"));
        assert.equal((await snapshot()).preset_slug, "atwood");
        assert.equal(await shownModal(), null);
    });
});
