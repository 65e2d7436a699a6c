// Page states that a teacher runs into: what the page shows after a workspace switch, a drag, an
// emptied field, a view toggle, a file, an update, a hover and a small window.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, eventually, framesAnswered, shoot, Studio, VIEWPORT } from "./harness.mjs";

let studio;
let page;
let dir;
before(async () => {
    studio = await Studio.start();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "kinora-states-"));
});
after(async () => {
    await studio.stop();
    fs.rmSync(dir, { recursive: true, force: true });
});
afterEach(async () => {
    if (!page) return;
    checkClean(page, assert);
    await page.setViewportSize(VIEWPORT);
});
const act = (cmd, action) => acting(page, cmd, action);
const toast = () => page.textContent("#status-toast");
const presetLabel = () => page.textContent("#sel-preset + .lg-select .lg-select-label");
const tab = (name) => page.click(`#seg-right-tab [data-rtab="${name}"]`);
const pill = (key) => `#view-pill [data-view="${key}"]`;
const snapshot = async () => (await studio.invoke("init_studio_cmd")).snap;

// Changed pixels between two screenshots of the same region.
function changed(a, b) {
    let n = 0;
    for (let i = 0; i < a.data.length; i += 4) {
        if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) n++;
    }
    return n;
}

// Holds every answer of one command back until the page releases it; window.__held counts the calls
// waiting, so a test can act while one is surely in flight.
async function holdAnswers(cmd) {
    await page.evaluate((name) => {
        const core = window.__KINORA__.core;
        const call = core.invoke.bind(core);
        window.__held = 0;
        window.__release = [];
        core.invoke = async (c, args) => {
            const value = await call(c, args);
            if (c !== name) return value;
            window.__held++;
            await new Promise((r) => window.__release.push(r));
            window.__held--;
            return value;
        };
    }, cmd);
}
const releaseHeld = () => page.evaluate(() => {
    const waiting = window.__release.splice(0);
    for (const r of waiting) r();
});

// Where a body is drawn: the centre of the pixels in its colour, laid at 78 % over the dark stage.
async function bodyOnScreen(label) {
    const snap = await snapshot();
    const body = snap.bodies.find((b) => b.label === label);
    const fill = body.color.map((c) => 0.78 * c + 0.22 * 16);
    const px = await shoot(page, `states-find-${label}`);
    let sx = 0;
    let sy = 0;
    let n = 0;
    for (let y = 70; y < px.height - 60; y++) {
        for (let x = 90; x < px.width - 340; x++) {
            const [r, g, b] = px.at(x, y);
            if (Math.abs(r - fill[0]) <= 12 && Math.abs(g - fill[1]) <= 12 && Math.abs(b - fill[2]) <= 12) {
                sx += x;
                sy += y;
                n++;
            }
        }
    }
    assert.ok(n > 50, `${label} is drawn in its colour`);
    return [Math.round(sx / n), Math.round(sy / n)];
}

describe("after the Circuit Lab", () => {
    const stage = { x: 100, y: 90, width: 1000, height: 700 };

    it("an imported box shows at once, though a Lab step was still under way", async () => {
        page = await studio.open();
        const before = await shoot(page, "states-before-lab", stage);
        await page.click('#seg-workspace [data-ws="circuit"]');
        await page.waitForSelector("#circuit-stage:not(.hidden)");
        await holdAnswers("circuit_step_cmd");
        await eventually(() => page.evaluate(() => window.__held > 0));
        await act("circuit_import_to_scene_cmd", () => page.click("#clab-import"));
        await releaseHeld();
        await page.waitForSelector("#circuit-stage", { state: "hidden" });
        assert.ok((await snapshot()).circuits.length === 1, "the box is in the scene");
        let n = 0;
        await eventually(async () => (n = changed(before, await shoot(page, "states-imported", stage))) > 2000)
            .catch(() => assert.fail(`the physics page is redrawn with the box: ${n} pixels changed`));
    });

    it("\"← Physics\" shows what changed while the Lab was up", async () => {
        page = await studio.open();
        const m1 = (await snapshot()).bodies.find((b) => b.label === "m1");
        await tab("outliner");
        await act("select_item_cmd", () => page.click(`#drawer-body [data-sel-id="${m1.id}"]`));
        const before = await shoot(page, "states-before-back", stage);
        await page.click('#seg-workspace [data-ws="circuit"]');
        await page.waitForSelector("#circuit-stage:not(.hidden)");
        // Delete still deletes the physics selection while the Lab is shown.
        await act("delete_selected_cmd", () => page.keyboard.press("Delete"));
        await holdAnswers("circuit_step_cmd");
        await eventually(() => page.evaluate(() => window.__held > 0));
        await page.click("#clab-back");
        await releaseHeld();
        await page.waitForSelector("#circuit-stage", { state: "hidden" });
        let n = 0;
        await eventually(async () => (n = changed(before, await shoot(page, "states-back", stage))) > 500)
            .catch(() => assert.fail(`the page is redrawn without m1: ${n} pixels changed`));
    });
});

describe("editing", () => {
    it("after dragging a body, Undo is offered and takes the move back", async () => {
        page = await studio.open();
        assert.equal(await page.isDisabled("#btn-undo"), true);
        const [x, y] = await bodyOnScreen("m1");
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x - 40, y - 80, { steps: 4 });
        await page.mouse.move(x - 80, y - 160, { steps: 4 });
        await page.mouse.up();
        await framesAnswered(page);
        await eventually(async () => (await snapshot()).can_undo);
        await eventually(async () => !(await page.isDisabled("#btn-undo")));
        const moved = (await snapshot()).bodies.find((b) => b.label === "m1").pos;
        await act("undo_cmd", () => page.click("#btn-undo"));
        const back = (await snapshot()).bodies.find((b) => b.label === "m1").pos;
        assert.ok(Math.hypot(back[0] - moved[0], back[1] - moved[1]) > 1, "undo moved m1 back");
        assert.equal(await page.isDisabled("#btn-undo"), true);
    });

    it("an emptied field reads as 0 and a substeps field of 0 or nothing sends 8", async () => {
        page = await studio.open();
        const m1 = (await snapshot()).bodies.find((b) => b.label === "m1");
        await tab("outliner");
        await act("select_item_cmd", () => page.click(`#drawer-body [data-sel-id="${m1.id}"]`));
        await tab("inspector");
        const sent = [];
        const watch = (r) => {
            if (/\/invoke\/(update_selected_cmd|set_sim_settings_cmd)$/.test(r.url())) sent.push(JSON.parse(r.postData()));
        };
        page.on("request", watch);
        // Friction emptied: 0, which the native side keeps; mass emptied: 0, which it ignores.
        for (const [id, key, shown] of [["b-mus", "mu_s", "0.00"], ["b-mass", "mass", m1.mass.toFixed(2)]]) {
            await page.fill(`#${id}`, "");
            await act("update_selected_cmd", () => page.press(`#${id}`, "Enter"));
            assert.deepEqual(sent.pop(), { patch: { [key]: 0 } });
            assert.equal(await page.inputValue(`#${id}`), shown);
        }
        await tab("world");
        const settings = async (id, typed) => {
            await page.fill(`#${id}`, typed);
            await act("set_sim_settings_cmd", () => page.press(`#${id}`, "Enter"));
            return sent.pop();
        };
        assert.equal((await settings("w-grav", "")).gravity, 0);
        assert.equal(await page.inputValue("#w-grav"), "0.00");
        assert.equal((await snapshot()).settings.gravity, 0);
        for (const typed of ["", "0"]) {
            const args = await settings("w-sub", typed);
            assert.equal(args.substeps, 8, `substeps "${typed}"`);
            assert.deepEqual(Object.keys(args).sort(), ["airDrag", "defaultDensity", "gravity", "simSpeed", "substeps"]);
            assert.equal(await page.inputValue("#w-sub"), "8");
        }
        page.off("request", watch);
    });

    it("the drawer's checkboxes and the view pill show the same flags, whichever changed them", async () => {
        page = await studio.open();
        await tab("world");
        const checks = () => page.evaluate(() => ["w-wd", "w-fbd", "w-lbl"].map((id) => document.getElementById(id).checked));
        const pills = () => page.evaluate(() => ["decompose_gravity", "show_fbd", "show_fbd_labels"]
            .map((k) => document.querySelector(`#view-pill [data-view="${k}"]`).classList.contains("active")));
        assert.deepEqual(await checks(), [false, true, true]);
        for (const key of ["decompose_gravity", "show_fbd", "show_fbd_labels"]) await page.click(pill(key));
        assert.deepEqual(await checks(), [true, false, false]);
        // One click on a checkbox now turns the flag back, as it reads.
        await page.click("#w-wd");
        assert.deepEqual(await pills(), [false, false, false]);
        assert.deepEqual(await checks(), [false, false, false]);

        const m1 = (await snapshot()).bodies.find((b) => b.label === "m1");
        await tab("outliner");
        await act("select_item_cmd", () => page.click(`#drawer-body [data-sel-id="${m1.id}"]`));
        await tab("inspector");
        assert.equal(await page.isChecked("#b-wd-chk"), false);
        await page.click(pill("decompose_gravity"));
        assert.equal(await page.isChecked("#b-wd-chk"), true);
        await page.click("#b-wd-chk");
        assert.equal(await page.isChecked("#b-wd-chk"), false);
        assert.deepEqual(await pills(), [false, false, false]);
    });
});

describe("files", () => {
    it("the preset dropdown names the loaded preset, and no preset for a file", async () => {
        page = await studio.open();
        assert.equal(await presetLabel(), "Inclined Plane + Pulley + Mass");
        const file = path.join(dir, "pulley.kinx");
        await studio.post("/test/next-path", file);
        await act("save_scene_dialog_cmd", () => page.click("#btn-save"));
        await studio.post("/test/next-path", file);
        await act("open_scene_dialog_cmd", () => page.click("#btn-open"));
        assert.equal(await presetLabel(), "— Preset —");
        // A page opened on a studio that holds a file's scene shows no preset either.
        page = await studio.open({ reset: false });
        assert.equal(await presetLabel(), "— Preset —");
        await page.click("#sel-preset + .lg-select .lg-select-trigger");
        const title = await page.$eval('#sel-preset option[value="atwood"]', (o) => o.textContent);
        await act("load_preset_cmd", () => page.click(`.lg-select-menu .lg-select-opt:text-is("${title}")`));
        assert.equal(await presetLabel(), title);
    });

    it("a file that cannot be read or written is shown as a toast, and the scene stays", async () => {
        page = await studio.open();
        const bad = path.join(dir, "bad.kinx");
        fs.writeFileSync(bad, "this is no scene");
        await studio.post("/test/next-path", bad);
        await act("open_scene_dialog_cmd", () => page.click("#btn-open"));
        assert.match(await toast(), /^Invalid preset file/);
        assert.equal(await page.isVisible("#status-toast"), true);
        assert.equal((await snapshot()).scene_name, "Inclined Plane + Pulley + Mass");

        const unwritable = path.join(dir, "no-such-folder", "scene.kinx");
        await studio.post("/test/next-path", unwritable);
        await act("save_scene_dialog_cmd", () => page.click("#btn-save"));
        assert.match(await toast(), /^Write error: /);
        assert.equal(fs.existsSync(unwritable), false);
    });

    it("an update's restart asks first when the scene was edited since it was opened or saved", async () => {
        page = await studio.open();
        // A release is on offer; installing is only recorded.
        await page.evaluate(() => {
            const core = window.__KINORA__.core;
            const call = core.invoke.bind(core);
            window.__installs = 0;
            core.invoke = async (cmd, args) => {
                if (cmd === "check_updates_cmd") return { available: { version: "9.9.9" } };
                if (cmd === "install_update_cmd") {
                    window.__installs++;
                    return null;
                }
                return call(cmd, args);
            };
        });
        const installs = () => page.evaluate(() => window.__installs);
        await tab("world");
        await page.click("#w-update-check");
        await page.waitForSelector("#btn-update:not(.hidden)");
        assert.equal(await page.textContent("#btn-update"), "⬇ v9.9.9");

        // Unchanged since start: no question.
        await page.click("#btn-update");
        await eventually(async () => (await installs()) === 1);
        assert.equal(await page.isVisible("#restart-modal"), false);

        const edit = async (g) => {
            await page.fill("#w-grav", g);
            await act("set_sim_settings_cmd", () => page.press("#w-grav", "Enter"));
        };
        await edit("5");
        await page.click("#btn-update");
        await page.waitForSelector("#restart-modal:not(.hidden)");
        assert.equal(await page.textContent("#restart-title"), "Restart to install the update?");
        await page.click("#restart-cancel");
        assert.equal(await page.isVisible("#restart-modal"), false);
        assert.equal(await installs(), 1);

        // A save whose dialog is cancelled restarts nothing.
        await page.click("#btn-update");
        await act("save_scene_dialog_cmd", () => page.click("#restart-save"));
        assert.equal(await installs(), 1);

        const file = path.join(dir, "before-update.kinx");
        await studio.post("/test/next-path", file);
        await page.click("#btn-update");
        await act("save_scene_dialog_cmd", () => page.click("#restart-save"));
        await eventually(async () => (await installs()) === 2);
        assert.ok(fs.existsSync(file), "saved before the restart");

        // Saved: no question until the next edit; then "Restart Anyway" goes ahead unsaved.
        await page.click("#btn-update");
        await eventually(async () => (await installs()) === 3);
        await edit("6");
        await page.click("#btn-update");
        await page.click("#restart-anyway");
        await eventually(async () => (await installs()) === 4);
    });
});

describe("look", () => {
    it("a hovered toggle keeps its on look; narrow friction fields show no spin buttons", async () => {
        page = await studio.open();
        // Read once the hover's transitions, if any, have run.
        const bg = async (sel) => {
            await page.waitForFunction((s) => document.querySelector(s).getAnimations().length === 0, sel);
            return page.$eval(sel, (e) => getComputedStyle(e).backgroundColor);
        };
        const off = await bg(pill("show_vel_acc"));
        const on = await bg(pill("show_grid"));
        await page.hover(pill("show_grid"));
        assert.equal(await bg(pill("show_grid")), on);
        await page.hover(pill("show_vel_acc"));
        assert.notEqual(await bg(pill("show_vel_acc")), off, "a plain button still answers the hover");

        const m1 = (await snapshot()).bodies.find((b) => b.label === "m1");
        await tab("outliner");
        await act("select_item_cmd", () => page.click(`#drawer-body [data-sel-id="${m1.id}"]`));
        await tab("inspector");
        // Computed styles of the spin buttons cannot be read: the rules that reach them are looked up.
        for (const id of ["b-mus", "b-muk"]) {
            const hiddenSpin = await page.$eval(`#${id}`, (e) => [...document.styleSheets].some((sheet) => [...sheet.cssRules].some((rule) =>
                rule.selectorText && rule.style.getPropertyValue("appearance") === "none" &&
                rule.selectorText.split(",").some((sel) => sel.includes("::-webkit-inner-spin-button") &&
                    e.matches(sel.replace("::-webkit-inner-spin-button", "").trim())))));
            assert.ok(hiddenSpin, `${id} hides its spin buttons`);
        }
    });

    it("at the smallest window every control can be reached, and the default size keeps its layout", async () => {
        page = await studio.open();
        const box = (sel) => page.$eval(sel, (e) => {
            const r = e.getBoundingClientRect();
            return [r.left, r.top, r.right, r.bottom].map(Math.round);
        });
        // The default window: the pill centred, dock and drawer under a one-row top bar.
        assert.deepEqual(await box("#top-bar"), [10, 10, 1470, 54]);
        assert.deepEqual((await box("#left-dock")).slice(0, 2), [10, 64]);
        assert.deepEqual((await box("#right-drawer")).slice(0, 2), [1150, 64]);
        const p = await box("#view-pill");
        assert.ok(Math.abs((p[0] + p[2]) / 2 - 740) <= 1 && p[3] === 888, JSON.stringify(p));

        await page.setViewportSize({ width: 960, height: 620 });
        await page.waitForFunction(() => window.innerWidth === 960 && window.innerHeight === 620);
        // Each control, scrolled into view where its panel scrolls, is the element under its centre.
        const hidden = await page.evaluate(() => {
            const controls = document.querySelectorAll(
                "#top-bar button, #view-pill button, #left-dock .tool-btn, #seg-right-tab button, #drawer-body button, #drawer-body input");
            const out = [];
            for (const el of controls) {
                if (el.offsetParent === null) continue;
                el.scrollIntoView({ block: "nearest" });
                const r = el.getBoundingClientRect();
                const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                if (!hit || !(hit === el || el.contains(hit))) out.push(el.id || el.textContent.trim());
            }
            return out;
        });
        assert.deepEqual(hidden, []);
        await page.click(pill("show_grid"));
        await page.click(pill("snap_to_grid"));
        assert.equal(await page.$eval(pill("show_grid"), (b) => b.classList.contains("active")), false);
        assert.equal(await page.$eval(pill("snap_to_grid"), (b) => b.classList.contains("active")), false);
    });
});
