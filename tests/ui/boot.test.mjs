// Boot, the top bar, the keyboard and the failure paths of the page, driven as a user would.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, eventually, framesAnswered, missingCommands, shoot, Studio } from "./harness.mjs";
import { lampWall } from "../support/lamp_wall.mjs";

let studio;
let page;
before(async () => { studio = await Studio.start(); });
after(async () => { await studio.stop(); });
afterEach(() => { if (page) checkClean(page, assert); });

const hudTime = async () => Number((await page.textContent("#hud-stats")).match(/t = ([-\d.]+) s/)[1]);
const toast = () => page.textContent("#status-toast");
const playLabel = (text) => page.waitForFunction((t) => document.querySelector("#btn-play").textContent === t, text);

// The command line's preset table is the reference for what the dropdown must offer.
function presetTable() {
    const out = execFileSync(process.env.UI_EXE, ["presets"], { encoding: "utf8" });
    return out.split("\n").slice(2).filter((l) => l.trim()).map((l) => ({ slug: l.split(/\s+/)[0], line: l }));
}

async function choosePreset(slug) {
    await page.click("#sel-preset + .lg-select .lg-select-trigger");
    const title = await page.$eval(`#sel-preset option[value="${slug}"]`, (o) => o.textContent);
    await page.click(`.lg-select-menu .lg-select-opt:text-is("${title}")`);
    return title;
}

describe("boot", () => {
    it("shows the default preset, the version and a drawn scene", async () => {
        page = await studio.open();
        assert.equal(await page.textContent("#brand-ver"), "v0.14.2");
        assert.equal(await page.textContent("#sel-preset + .lg-select .lg-select-label"), "Inclined Plane + Pulley + Mass");
        assert.match(await page.textContent("#hud-stats"), /^t = 0\.00 s · Etot = [\d.]+ J · \d+ bodies$/);
        assert.equal(await page.isDisabled("#btn-undo"), true);
        assert.equal(await page.isDisabled("#btn-redo"), true);
        const active = await page.$$eval("#view-pill [data-view].active", (bs) => bs.map((b) => b.textContent));
        assert.deepEqual(active, ["FBD", "Arcs", "Trails", "Labels", "Grid", "Snap"]);
        assert.equal(await page.$$eval("#left-dock .tool-btn", (bs) => bs.length), 19);
    });

    it("offers every preset of the command line's table, in its order", async () => {
        page = await studio.open();
        const options = await page.$$eval("#sel-preset option", (os) => os.map((o) => [o.value, o.textContent]));
        const table = presetTable();
        assert.equal(options.length, table.length);
        options.forEach(([slug, title], i) => {
            assert.equal(slug, table[i].slug);
            assert.ok(table[i].line.includes(title), `${title} in "${table[i].line}"`);
        });
    });

    it("a rejected start-up command shows the error and a reload recovers", async () => {
        await studio.post("/test/reset");
        await studio.post("/test/fail/init_studio_cmd", "State lock error: test");
        page = await studio.open({ reset: false, waitBoot: false });
        await page.waitForSelector("#status-toast:not(.hidden)");
        assert.equal(await toast(), "Startup error: State lock error: test");
        assert.equal(await page.isVisible("#top-bar"), true);
        // The failure was reported as intended; only that one console line is expected.
        assert.deepEqual(page.errors.filter((e) => !e.includes("State lock error: test")), []);
        page.errors = [];
        await studio.reload();
        assert.match(await page.textContent("#hud-stats"), /bodies$/);
    });
});

describe("simulation controls", () => {
    it("play advances time, pause stops it, step adds one frame each", async () => {
        page = await studio.open();
        const start = Date.now();
        await page.click("#btn-play");
        await playLabel("⏸ Pause");
        await page.waitForFunction(() => Number(document.querySelector("#hud-stats").textContent.match(/t = ([\d.]+)/)[1]) >= 1);
        await page.click("#btn-play");
        await playLabel("▶ Play");
        const wall = (Date.now() - start) / 1000;
        const t = await hudTime();
        // Real time bounds the simulated time (the steps follow the wall clock); how close it gets is
        // measured in bench/, not here.
        assert.ok(t > 0 && t <= wall + 0.05, `time after ${wall} s of play: ${t}`);
        // Paused is shown; a step answered late must not move the time on.
        await framesAnswered(page);
        await page.waitForTimeout(300);
        assert.equal(await hudTime(), t, "paused time stands still");

        await page.click("#btn-reset");
        await page.waitForFunction(() => document.querySelector("#hud-stats").textContent.startsWith("t = 0.00 s"));
        for (let i = 0; i < 3; i++) {
            await page.click("#btn-step");
            await page.waitForFunction((n) => document.querySelector("#hud-stats").textContent.startsWith(`t = ${(n / 60).toFixed(2)} s`), i + 1);
        }
        // Three frames of 1/60 s.
        assert.equal((await page.textContent("#hud-stats")).slice(0, 10), "t = 0.05 s");
        await page.keyboard.press("Space");
        await playLabel("⏸ Pause");
        await page.keyboard.press("Space");
        await playLabel("▶ Play");
    });

    it("a failed frame step stops the loop with a console note; the page keeps working", async () => {
        page = await studio.open();
        await studio.post("/test/fail/step_frame_cmd", "State lock error: test");
        await page.click("#btn-play");
        await page.waitForFunction(() => document.querySelector("#btn-play").textContent === "⏸ Pause");
        await eventually(async () => page.errors.length > 0);
        assert.ok(page.errors[0].startsWith("console: frameLoop error:"), page.errors[0]);
        assert.equal(await toast(), "State lock error: test");
        page.errors = [];
        // The loop sleeps until something wakes it; pausing and playing again resumes stepping.
        await page.click("#btn-play");
        await playLabel("▶ Play");
        await page.click("#btn-play");
        await page.waitForFunction(() => !document.querySelector("#hud-stats").textContent.startsWith("t = 0.00 s"));
        await page.click("#btn-play");
        await playLabel("▶ Play");
    });

    it("a crowd beyond the contact limit pauses the play with the studio's message", async () => {
        page = await studio.open();
        // 1415 discs at one spot: 1,000,405 touching pairs, more than one detection pass takes.
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kinora-page-"));
        const file = path.join(dir, "crowd.kinx");
        execFileSync(process.env.UI_EXE, ["run", "--preset", "blank", "-t", "0", "-q", "--save-scene", file]);
        const doc = JSON.parse(fs.readFileSync(file, "utf8"));
        const scene = doc.scene;
        scene.settings.substeps = 1;
        for (let k = 0; k < 1415; k++) {
            scene.bodies.push({
                id: scene.next_id++, label: `Disc ${k}`, shape: { Circle: { radius: 0.1 } }, pos: { x: 0, y: 2 },
                angle: 0, vel: { x: 0, y: 0 }, omega: 0, mass: 1, is_static: false, lock_rotation: false,
                lock_density: false, mu_s: 0.5, mu_k: 0.4, restitution: 0.2, collidable: true, color: [34, 197, 94],
            });
        }
        fs.writeFileSync(file, JSON.stringify(doc));
        await studio.post("/test/next-path", file);
        await acting(page, "open_scene_dialog_cmd", () => page.click("#btn-open"));
        await page.waitForFunction(() => document.querySelector("#status-toast").textContent.startsWith("Opened"));

        await page.click("#btn-play");
        await page.waitForFunction(() => document.querySelector("#status-toast").textContent.startsWith("too many"));
        assert.equal(await toast(), "too many contacts at t = 0.017 s: one detection pass met more than 1000000 " +
            "contacts or pairs of nearby bodies; spread the bodies out or use fewer");
        assert.equal(await page.isVisible("#status-toast"), true);
        await playLabel("▶ Play");
        await shoot(page, "crowd-refused");
        assert.equal((await studio.invoke("init_studio_cmd")).snap.playing, false);
        assert.equal(await hudTime(), 0.02, "the frame that met the crowd is shown");
        assert.ok(page.errors.every((e) => e.startsWith("console: frameLoop error:")), page.errors.join("\n"));
        page.errors = [];

        // Once the crowd is gone, playing works again.
        await page.click('#seg-right-tab [data-rtab="world"]');
        await acting(page, "clear_scene_cmd", () => page.click("#w-clear"));
        await page.click("#btn-play");
        await playLabel("⏸ Pause");
        await page.waitForFunction(() => !document.querySelector("#hud-stats").textContent.startsWith("t = 0.00 s"));
        await page.click("#btn-play");
        await playLabel("▶ Play");
        fs.rmSync(dir, { recursive: true, force: true });
    });

    it("a circuit box too large to solve pauses the play with the studio's message", async () => {
        page = await studio.open();
        // A 72 × 72 wall of lamps, a battery across two opposite corners: 5188 nodes, beyond the solver.
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kinora-page-"));
        const file = path.join(dir, "lamp-wall.kinx");
        execFileSync(process.env.UI_EXE, ["run", "--preset", "blank", "-t", "0", "-q", "--save-scene", file]);
        const doc = JSON.parse(fs.readFileSync(file, "utf8"));
        doc.scene.circuits.push({
            id: doc.scene.next_id++, label: "Lamp wall", pos: { x: 0, y: 3 },
            schematic: lampWall(72), in_links: [], mounted_body: null,
        });
        fs.writeFileSync(file, JSON.stringify(doc));
        await studio.post("/test/next-path", file);
        await acting(page, "open_scene_dialog_cmd", () => page.click("#btn-open"));
        await page.waitForFunction(() => document.querySelector("#status-toast").textContent.startsWith("Opened"));

        await page.click("#btn-play");
        await page.waitForFunction(() => document.querySelector("#status-toast").textContent.startsWith("circuit box"));
        assert.equal(await toast(), "circuit box 'Lamp wall' is too large to solve: its 5188 nodes would need more " +
            "than 16777216 matrix entries or 16777216 elimination steps");
        assert.equal(await page.isVisible("#status-toast"), true);
        await playLabel("▶ Play");
        await shoot(page, "lamp-wall-refused");
        assert.equal((await studio.invoke("init_studio_cmd")).snap.playing, false);
        assert.ok(page.errors.every((e) => e.startsWith("console: frameLoop error:")), page.errors.join("\n"));
        page.errors = [];
        fs.rmSync(dir, { recursive: true, force: true });
    });

    it("loads each preset from the dropdown", async () => {
        page = await studio.open();
        for (const { slug } of presetTable()) {
            const loaded = page.waitForResponse((r) => r.url().endsWith("/invoke/load_preset_cmd"));
            await choosePreset(slug);
            await loaded;
            await page.waitForFunction(() => !document.querySelector("#status-toast").classList.contains("hidden"));
            const init = await studio.invoke("init_studio_cmd");
            await page.waitForFunction((n) => document.querySelector("#status-toast").textContent === `Loaded: ${n}`, init.snap.scene_name);
            assert.equal(init.snap.preset_slug, slug);
            assert.equal(await toast(), `Loaded: ${init.snap.scene_name}`);
            const n = init.snap.bodies.length;
            assert.match(await page.textContent("#hud-stats"), new RegExp(`^t = 0\\.00 s .* ${n} ${n === 1 ? "body" : "bodies"}$`));
        }
    });

    it("help card opens and closes; the theme survives a reload", async () => {
        page = await studio.open();
        await page.click("#btn-help");
        assert.equal(await page.isVisible("#help-modal"), true);
        assert.match(await page.textContent("#help-modal .help-title"), /^Kinora Physics — LiquidOchre .+ Studio$/);
        await page.click("#btn-close-help");
        assert.equal(await page.isVisible("#help-modal"), false);

        await page.click("#sel-theme + .lg-select .lg-select-trigger");
        await page.click('.lg-select-menu .lg-select-opt:text-is("☀ Paper Light")');
        assert.equal(await page.getAttribute("html", "data-theme"), "paper-light");
        await eventually(async () => (await studio.invoke("init_studio_cmd")).theme === "paper-light");
        await studio.reload();
        assert.equal(await page.getAttribute("html", "data-theme"), "paper-light");
        assert.equal(await page.textContent("#sel-theme + .lg-select .lg-select-label"), "☀ Paper Light");
    });

    it("a stored theme wins over the studio's and is not stored again", async () => {
        page = await studio.open({ storage: { kinora_physics_theme: "blueprint" } });
        assert.equal(await page.getAttribute("html", "data-theme"), "blueprint");
        assert.equal(await page.evaluate(() => localStorage.getItem("kinora_physics_theme")), "blueprint");
        await eventually(async () => (await studio.invoke("init_studio_cmd")).theme === "blueprint");
        page = await studio.open({ storage: { kinora_physics_theme: "no-such-theme" } });
        assert.equal(await page.getAttribute("html", "data-theme"), "no-such-theme");
        const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg-void").trim());
        assert.equal(bg, "#0b070a");
    });
});

describe("keyboard", () => {
    const activeTool = () => page.$eval("#left-dock .tool-btn.active", (b) => b.dataset.tool);

    it("letters choose tools, F fits instead of choosing Force, and a focused field keeps its keys", async () => {
        page = await studio.open();
        for (const [key, tool] of [["b", "Box"], ["S", "Spring"], ["k", "Cogwheel"], ["i", "Velocity"], ["v", "Select"]]) {
            await page.keyboard.press(key);
            assert.equal(await activeTool(), tool, `key ${key}`);
        }
        await page.keyboard.press("f");
        assert.equal(await activeTool(), "Select");
        assert.equal(await page.textContent("#draft-pill"), "");

        await page.keyboard.press("o");
        assert.equal(await activeTool(), "Polygon");
        assert.match(await page.textContent("#draft-pill"), /^Polygon:/);

        await page.click('#seg-right-tab [data-rtab="world"]');
        await page.click("#w-drag");
        for (const key of ["b", "Space", "Delete", "Control+z", "r"]) await page.keyboard.press(key);
        assert.equal(await activeTool(), "Polygon");
        assert.equal(await page.textContent("#btn-play"), "▶ Play");
    });
});

describe("drawer", () => {
    async function setField(id, value) {
        await page.fill(`#${id}`, value);
        await acting(page, "set_sim_settings_cmd", () => page.press(`#${id}`, "Enter"));
    }

    it("world settings go to the native side, which keeps them in range", async (t) => {
        if ((await missingCommands(studio, ["set_sim_settings_cmd"])).length) return t.skip("needs set_sim_settings_cmd");
        page = await studio.open();
        await page.click('#seg-right-tab [data-rtab="world"]');
        await acting(page, "set_sim_settings_cmd", () => page.click('#drawer-body [data-g="1.62"]'));
        assert.equal(await page.inputValue("#w-grav"), "1.62");
        assert.equal((await studio.invoke("init_studio_cmd")).snap.settings.gravity, 1.62);
        await setField("w-sub", "300");
        assert.equal(await page.inputValue("#w-sub"), "256");
        await setField("w-spd", "5");
        assert.equal(await page.inputValue("#w-spd"), "3.00");
        // An emptied field reads as 0.
        await setField("w-grav", "");
        assert.equal(await page.inputValue("#w-grav"), "0.00");
        assert.equal((await studio.invoke("init_studio_cmd")).snap.settings.gravity, 0);
    });

    it("number fields take their spinner steps and bounds from the start-up record", async () => {
        page = await studio.open();
        const attrs = (id) =>
            page.$eval(`#${id}`, (e) => [e.getAttribute("step"), e.getAttribute("min"), e.getAttribute("max")]);
        await page.click('#seg-right-tab [data-rtab="world"]');
        assert.deepEqual(await attrs("w-grav"), ["0.1", null, null]);
        assert.deepEqual(await attrs("w-drag"), ["0.02", null, null]);
        assert.deepEqual(await attrs("w-sub"), ["1", "1", "128"]);
        assert.deepEqual(await attrs("w-rho"), ["0.5", null, null]);
        assert.deepEqual(await attrs("w-spd"), ["0.25", "0.1", "3"]);

        await acting(page, "load_preset_cmd", () => choosePreset("springs"));
        const select = async (item) => {
            await page.click('#seg-right-tab [data-rtab="outliner"]');
            await acting(page, "select_item_cmd", () => page.click(`#drawer-body .outliner-item${item}`));
            await page.click('#seg-right-tab [data-rtab="inspector"]');
        };
        await select('[data-sel-kind="Spring"]');
        assert.deepEqual(await attrs("sp-k"), ["5", null, null]);
        assert.deepEqual(await attrs("sp-l0"), ["0.1", null, null]);
        assert.deepEqual(await attrs("sp-d"), ["0.2", null, null]);
        const snap = (await studio.invoke("init_studio_cmd")).snap;
        await select(`[data-sel-id="${snap.bodies.find((b) => !b.is_static).id}"]`);
        assert.deepEqual(await attrs("b-mass"), ["0.2", "0.05", null]);
        assert.deepEqual(await attrs("b-rho"), ["0.2", "0.05", null]);
        assert.deepEqual(await attrs("b-ang"), ["5", null, null]);
        assert.deepEqual(await attrs("b-mus"), ["0.05", null, null]);
        assert.deepEqual(await attrs("b-rest"), ["0.05", "0", "1"]);

        // The teeth steppers stay inside 4..64: "+" at 64 sends 64 again.
        await acting(page, "load_preset_cmd", () => choosePreset("gears"));
        const gears = (await studio.invoke("init_studio_cmd")).snap;
        const gear = gears.bodies.find((b) => b.shape_kind === "Cogwheel");
        await studio.invoke("select_item_cmd", { selection: { kind: "Body", id: gear.id } });
        await studio.invoke("update_selected_cmd", { patch: { teeth: 64 } });
        await select(`[data-sel-id="${gear.id}"]`);
        assert.equal(await page.textContent("#drawer-body .prop-val"), "64");
        const sent = page.waitForRequest((r) => r.url().endsWith("/invoke/update_selected_cmd"));
        await acting(page, "update_selected_cmd", () => page.click("#b-tinc"));
        assert.deepEqual((await sent).postDataJSON().patch, { teeth: 64 });

        await page.click('#left-dock .tool-btn[data-tool="Cogwheel"]');
        assert.match(await page.textContent("#draft-pill"), /4\.\.64/);
        assert.deepEqual(await attrs("opt-cog-teeth"), [null, "4", "64"]);
        await page.fill("#opt-cog-teeth", "200");
        await page.press("#opt-cog-teeth", "Enter");
        await eventually(async () => (await page.inputValue("#opt-cog-teeth")) === "64");
    });

    it("the outliner lists the scene and the formulas show its energy", async () => {
        page = await studio.open();
        const snap = (await studio.invoke("init_studio_cmd")).snap;
        await page.click('#seg-right-tab [data-rtab="outliner"]');
        const titles = await page.$$eval("#drawer-body .card-title span", (s) => s.map((x) => x.textContent));
        assert.equal(titles[0], `Bodies (${snap.bodies.length})`);
        const rows = await page.$$eval("#drawer-body .outliner-item", (is) => is.map((i) => i.children[1].textContent));
        assert.deepEqual(rows.slice(0, snap.bodies.length), snap.bodies.map((b) => b.shape_kind));
        await page.click('#seg-right-tab [data-rtab="formulas"]');
        const lines = (await page.innerText("#live-form-energy")).split("\n");
        assert.equal(lines.length, 5);
        assert.equal(lines[0], `Ek = ½mv² + ½Iω² = ${snap.energy.ek.toFixed(3)} J`);
        assert.equal(lines[3], `Etot             = ${snap.energy.total.toFixed(3)} J`);
        assert.equal(lines[4], "W_nc = E − E0    = +0.000 J");
    });
});

describe("files", () => {
    it("save, open and export answer with the studio's texts; a cancelled dialog changes nothing", async (t) => {
        const needed = ["save_scene_dialog_cmd", "open_scene_dialog_cmd", "export_csv_dialog_cmd", "export_svg_dialog_cmd"];
        const missing = await missingCommands(studio, needed);
        if (missing.length) return t.skip(`needs ${missing.join(", ")}`);
        page = await studio.open();
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kinora-page-"));
        const file = path.join(dir, "scene.kinx");
        await studio.post("/test/next-path", file);
        await acting(page, "save_scene_dialog_cmd", () => page.click("#btn-save"));
        assert.equal(await page.textContent("#status-toast"), `Saved ${file}`);
        assert.ok(fs.existsSync(file));

        await page.click('#seg-right-tab [data-rtab="world"]');
        await acting(page, "clear_scene_cmd", () => page.click("#w-clear"));
        await studio.post("/test/next-path", file);
        await acting(page, "open_scene_dialog_cmd", () => page.click("#btn-open"));
        const snap = (await studio.invoke("init_studio_cmd")).snap;
        assert.equal(await page.textContent("#status-toast"), `Opened ${snap.scene_name}`);
        assert.equal(snap.scene_name, "Inclined Plane + Pulley + Mass");

        for (const [button, name] of [["#btn-csv", "telemetry.csv"], ["#btn-svg", "fbd.svg"]]) {
            const out = path.join(dir, name);
            await studio.post("/test/next-path", out);
            const cmd = button === "#btn-csv" ? "export_csv_dialog_cmd" : "export_svg_dialog_cmd";
            await acting(page, cmd, () => page.click(button));
            assert.equal(await page.textContent("#status-toast"), `Exported ${out}`);
            assert.ok(fs.statSync(out).size > 0);
        }

        // No queued answer: the dialog is cancelled, the toast stays as it was.
        await page.evaluate(() => { document.querySelector("#status-toast").textContent = "unchanged"; });
        await acting(page, "save_scene_dialog_cmd", () => page.click("#btn-save"));
        assert.equal(await page.textContent("#status-toast"), "unchanged");
        fs.rmSync(dir, { recursive: true, force: true });
    });
});
