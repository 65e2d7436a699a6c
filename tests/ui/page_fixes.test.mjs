// What a teacher saw go wrong on the physics page: cables drawn one way crossing themselves, help and
// tooltips naming keys that do other things, tools below the dock's fold, Fit framing the scene under
// the drawers, and texts that did not read as written.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import {
    acting, checkClean, CHROMIUM, CHROMIUM_ARGS, eventually, hex, shoot, Studio, VIEWPORT,
} from "./harness.mjs";

let studio;
let page;
let dir;
before(async () => {
    studio = await Studio.start();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "kinora-page-fixes-"));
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
const tab = (name) => page.click(`#seg-right-tab [data-rtab="${name}"]`);
const tool = (id) => page.click(`#left-dock .tool-btn[data-tool="${id}"]`);
const pill = (key) => `#view-pill [data-view="${key}"]`;
const snapshot = async () => (await studio.invoke("init_studio_cmd")).snap;
const rectOf = (sel) => page.$eval(sel, (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});

async function drag(a, b) {
    await page.mouse.move(a[0], a[1]);
    await page.mouse.down();
    await page.mouse.move((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, { steps: 3 });
    await page.mouse.move(b[0], b[1], { steps: 3 });
    await page.mouse.up();
}

async function loadPreset(slug) {
    const title = await page.$eval(`#sel-preset option[value="${slug}"]`, (o) => o.textContent);
    await page.click("#sel-preset + .lg-select .lg-select-trigger");
    await act("load_preset_cmd", () => page.click(`.lg-select-menu .lg-select-opt:text-is("${title}")`));
}

// Whether two segments cross at a point inside both.
function segmentsCross(a, b, c, d) {
    const cr = (o, p, q) => (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
    const d1 = cr(a, b, c);
    const d2 = cr(a, b, d);
    const d3 = cr(c, d, a);
    const d4 = cr(c, d, b);
    return d1 * d2 < -1e-18 && d3 * d4 < -1e-18;
}

function selfCrossings(points) {
    const out = [];
    for (let i = 0; i + 1 < points.length; i++) {
        for (let j = i + 2; j + 1 < points.length; j++) {
            if (segmentsCross(points[i], points[i + 1], points[j], points[j + 1])) out.push([i, j]);
        }
    }
    return out;
}

describe("cables", () => {
    it("a cable drawn either way over a pulley runs over its top, and a file keeps the side it stores", async () => {
        page = await studio.open();
        await tab("world");
        await act("clear_scene_cmd", () => page.click("#w-clear"));
        const left = [[520, 300], [580, 340]];
        const right = [[820, 300], [880, 340]];
        const pulleyAt = [700, 180];
        for (const box of [left, right]) {
            await tool("Box");
            await act("create_shape_cmd", () => drag(box[0], box[1]));
        }
        await tool("Pulley");
        await act("create_shape_cmd", () => page.mouse.click(...pulleyAt));
        const centre = (b) => [(b[0][0] + b[1][0]) / 2, (b[0][1] + b[1][1]) / 2];
        for (const [way, route] of [["left to right", [centre(left), pulleyAt, centre(right)]], ["right to left", [centre(right), pulleyAt, centre(left)]]]) {
            await tool("Cable");
            for (const p of route) await page.mouse.click(p[0], p[1]);
            await eventually(async () => (await page.textContent("#draft-pill span")) === "Cable: 3 pt(s)");
            await act("create_link_cmd", () => page.keyboard.press("Enter"));
            const snap = await snapshot();
            const cable = snap.cables.find((c) => c.id === snap.selection.id);
            const pulley = snap.bodies.find((b) => b.shape_kind === "Pulley");
            const r = pulley.shape_params.radius;
            assert.deepEqual(selfCrossings(cable.path_points), [], `${way}: the cable does not cross itself`);
            const top = Math.max(...cable.path_points
                .filter((p) => Math.hypot(p[0] - pulley.pos[0], p[1] - pulley.pos[1]) < 1.5 * r)
                .map((p) => p[1] - pulley.pos[1]));
            assert.ok(top > 0.9 * r, `${way}: over the top of the pulley (${top} m above its centre, r = ${r})`);
        }

        // A file holding the other side keeps it through Open and Save: only drawing chooses one.
        const saved = path.join(dir, "cables.kinx");
        await studio.post("/test/next-path", saved);
        await act("save_scene_dialog_cmd", () => page.click("#btn-save"));
        const file = JSON.parse(fs.readFileSync(saved, "utf8"));
        const drawn = file.scene.cables.map((c) => c.pulleys[0].side);
        assert.deepEqual(drawn, [-1, 1], "drawn left to right it wraps clockwise, right to left counter-clockwise");
        for (const c of file.scene.cables) c.pulleys[0].side = -c.pulleys[0].side;
        fs.writeFileSync(saved, JSON.stringify(file, null, 2));
        await studio.post("/test/next-path", saved);
        await act("open_scene_dialog_cmd", () => page.click("#btn-open"));
        const again = path.join(dir, "cables-again.kinx");
        await studio.post("/test/next-path", again);
        await act("save_scene_dialog_cmd", () => page.click("#btn-save"));
        const reread = JSON.parse(fs.readFileSync(again, "utf8"));
        assert.deepEqual(reread.scene.cables.map((c) => c.pulleys[0].side), [1, -1]);
    });
});

describe("keys and the tool dock", () => {
    it("the help card and the tooltips name only keys that do what they say; Escape and the backdrop close the card", async () => {
        page = await studio.open();
        // The controls that have no key of their own name none.
        for (const id of ["btn-step", "btn-reset", "btn-inspector", "btn-help", "clab-rotate"]) {
            const title = await page.getAttribute(`#${id}`, "title");
            assert.doesNotMatch(title, /\([^)]*\)\s*$/, `${id}: "${title}"`);
        }
        assert.equal(await page.textContent('#clab-tool-seg [data-cltool="wire"]'), "Wire");
        // Each tool's tooltip key chooses that tool; the Force tool's F fits the view instead, so it names none.
        const tips = await page.$$eval("#left-dock .tool-btn", (bs) => bs.map((b) => [b.dataset.tool, b.title]));
        assert.equal(tips.length, 19);
        for (const [id, title] of tips) {
            const m = title.match(/\((.)\)$/);
            if (id === "Force") {
                assert.equal(title, "Force");
                continue;
            }
            assert.ok(m, `${id}: "${title}" names its key`);
            await page.keyboard.press(m[1].toLowerCase());
            await eventually(() => page.$eval(`#left-dock .tool-btn[data-tool="${id}"]`, (b) => b.classList.contains("active")));
        }
        await page.keyboard.press("v");

        await page.click("#btn-help");
        await page.waitForSelector("#help-modal:not(.hidden)");
        const lines = await page.$$eval("#help-modal .help-lines div", (ds) => ds.map((d) => d.textContent));
        assert.ok(!lines.some((l) => /^[SR] \./.test(l)), `no S or R entry: ${JSON.stringify(lines)}`);
        for (const key of ["Space", "F / 0", "Ctrl+Z / Ctrl+Y", "Delete / Backspace", "Enter", "Escape"]) {
            assert.ok(lines.some((l) => l.startsWith(key)), `${key} is listed`);
        }
        // A click inside the card leaves it open; Escape closes it.
        await page.click("#help-modal .help-lines");
        assert.equal(await page.isVisible("#help-modal"), true);
        await page.keyboard.press("Escape");
        await page.waitForSelector("#help-modal", { state: "hidden" });
        // What the card names works: Space plays and pauses.
        const t0 = (await snapshot()).sim_time;
        await act("set_playing_cmd", () => page.keyboard.press("Space"));
        await eventually(async () => (await snapshot()).sim_time > t0);
        await act("set_playing_cmd", () => page.keyboard.press("Space"));
        assert.equal(await page.textContent("#btn-play"), "▶ Play");
        // A click on the backdrop beside the card closes it.
        await page.click("#btn-help");
        await page.waitForSelector("#help-modal:not(.hidden)");
        const card = await rectOf("#help-modal .modal-card");
        await page.mouse.click(card.left / 2, card.top + 20);
        await page.waitForSelector("#help-modal", { state: "hidden" });
        assert.equal(await page.isVisible("#left-dock"), true);
    });

    it("at the default size every tool stands in the dock, and a shorter window gets a scroll bar one can drag", async () => {
        page = await studio.open();
        assert.deepEqual([page.viewportSize().width, page.viewportSize().height], [1480, 900]);
        const dock = await rectOf("#left-dock");
        const fit = await page.$eval("#left-dock", (d) => [d.scrollHeight, d.clientHeight]);
        assert.ok(fit[0] <= fit[1], `nothing to scroll: ${fit}`);
        const buttons = await page.$$eval("#left-dock .tool-btn", (bs) => bs.map((b) => {
            const r = b.getBoundingClientRect();
            return { id: b.dataset.tool, x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
        }));
        const px = await shoot(page, "page-fixes-dock-1480x900", { x: 0, y: 0, width: 100, height: 900 });
        // Every button lies inside the dock, and its icon and label are drawn: the label colour shows in it.
        const label = hex("#f7e0d2");
        for (const b of buttons) {
            assert.ok(b.y >= dock.top && b.y + b.h <= dock.bottom - 1, `${b.id} inside the dock: ${JSON.stringify(b)} in ${JSON.stringify(dock)}`);
            const ink = px.count(label, 60, { x: b.x, y: b.y, w: b.w, h: b.h });
            assert.ok(ink > 25, `${b.id} shows its icon and label (${ink} px)`);
        }
        const lastBottom = Math.max(...buttons.map((b) => b.y + b.h));
        assert.ok(lastBottom < 890, `the last tool ends above the window's bottom: ${lastBottom}`);

        // The scroll bar, as a person sees it: the studio's own web view shows it, so this browser must too.
        const browser = await chromium.launch({
            executablePath: CHROMIUM,
            args: CHROMIUM_ARGS,
            ignoreDefaultArgs: ["--hide-scrollbars"],
        });
        try {
            const small = await (await browser.newContext({ viewport: { width: 960, height: 620 } })).newPage();
            await small.goto(`${studio.base}/test-bridge.js`);
            await small.goto(`${studio.base}/index.html`);
            await small.waitForFunction(() => document.documentElement.dataset.booted === "1");
            const d = await small.$eval("#left-dock", (e) => {
                const r = e.getBoundingClientRect();
                return { right: r.right, top: r.top, bar: e.offsetWidth - e.clientWidth - 2, scroll: e.scrollHeight - e.clientHeight };
            });
            assert.ok(d.scroll > 0, "the dock scrolls at 960 × 620");
            assert.ok(d.bar >= 10, `a scroll bar ${d.bar} px wide`);
            await shoot(small, "page-fixes-dock-960x620", { x: 0, y: 0, width: 100, height: 620 });
            // Nothing covers the bar: the point a person grabs is the dock's own.
            const grab = [d.right - 1 - d.bar / 2, d.top + 30];
            assert.equal(await small.evaluate(([x, y]) => document.elementFromPoint(x, y).id, grab), "left-dock");
            await small.mouse.move(grab[0], grab[1]);
            await small.mouse.down();
            await small.mouse.move(grab[0], grab[1] + 450, { steps: 10 });
            await small.mouse.up();
            await small.waitForFunction(() => {
                const dock = document.getElementById("left-dock");
                const launch = dock.querySelector('.tool-btn[data-tool="Velocity"]').getBoundingClientRect();
                return dock.scrollTop > 0 && launch.bottom <= dock.getBoundingClientRect().bottom;
            });
        } finally {
            await browser.close();
        }
    });
});

// The camera as the page draws it, read the way a person would: balls clicked at two known points of
// the canvas land at the world points that the camera maps them to.
async function cameraByClicks(a, b) {
    await page.click(pill("snap_to_grid"));
    await tool("Circle");
    const made = [];
    for (const p of [a, b]) {
        await act("create_shape_cmd", () => page.mouse.click(p[0], p[1]));
        const snap = await snapshot();
        made.push(snap.bodies.find((x) => x.id === snap.selection.id).pos);
    }
    const ppm = (b[0] - a[0]) / (made[1][0] - made[0][0]);
    const toScreen = (w) => [a[0] + (w[0] - made[0][0]) * ppm, a[1] - (w[1] - made[0][1]) * ppm];
    for (let i = 0; i < 2; i++) await act("undo_cmd", () => page.keyboard.press("Control+z"));
    await page.click(pill("snap_to_grid"));
    await tool("Select");
    return { ppm, toScreen };
}

describe("fit", () => {
    const small = { width: 1024, height: 640 };
    for (const [slug, size, graphs, playFor] of [
        ["circuit-lab", VIEWPORT, false, 0],
        ["circuit-lab", small, false, 0],
        ["projectiles", small, true, 0.8],
        ["archimedes", small, true, 0],
    ]) {
        const how = `${graphs ? " with the graphs open" : ""}${playFor ? ", in flight" : ""}`;
        it(`Fit frames ${slug} in the canvas the panels leave free at ${size.width} × ${size.height}${how}`, async () => {
            page = await studio.open();
            await page.setViewportSize(size);
            await loadPreset(slug);
            if (graphs) await act("get_telemetry_history_cmd", () => page.click("#btn-graphs"));
            if (playFor) {
                await act("set_playing_cmd", () => page.click("#btn-play"));
                await eventually(async () => (await snapshot()).sim_time >= playFor);
                await act("set_playing_cmd", () => page.click("#btn-play"));
            }
            await page.click("#btn-fit");
            const bar = await rectOf("#top-bar");
            const dock = await rectOf("#left-dock");
            const drawer = await rectOf("#right-drawer");
            const bottoms = [await rectOf("#view-pill"), await rectOf("#hud-stats")];
            if (graphs) bottoms.push(await rectOf("#graphs-drawer"));
            const free = { left: dock.right, right: drawer.left, top: bar.bottom, bottom: Math.min(...bottoms.map((r) => r.top)) };
            const mid = [(free.left + free.right) / 2, (free.top + free.bottom) / 2];
            const cam = await cameraByClicks([mid[0] - 60, mid[1]], [mid[0] + 60, mid[1]]);
            const snap = await snapshot();
            const points = [];
            for (const b of snap.bodies) {
                if (b.label === "Ground") continue;
                for (const p of b.polygon_world || [[b.pos[0] - (b.shape_params.radius || 0), b.pos[1]], [b.pos[0] + (b.shape_params.radius || 0), b.pos[1]]]) {
                    points.push([b.label, p]);
                }
            }
            for (const f of snap.fluids || []) {
                for (const sx of [-0.5, 0.5]) for (const sy of [-0.5, 0.5]) points.push([f.label, [f.pos[0] + sx * f.width, f.pos[1] + sy * f.height]]);
            }
            for (const c of snap.circuits || []) points.push([c.label, c.center]);
            assert.ok(points.length > 0);
            for (const [label, p] of points) {
                const [x, y] = cam.toScreen(p);
                assert.ok(x > free.left && x < free.right && y > free.top && y < free.bottom,
                    `${label} at ${p.map((v) => v.toFixed(2))} is drawn at (${x.toFixed(0)}, ${y.toFixed(0)}), inside ${JSON.stringify(free)}`);
            }
            if (graphs) await page.click("#btn-close-graphs");
        });
    }
});

// Canvas texts as drawn: every fillText call with the point it was drawn at, in canvas pixels.
async function recordCanvasTexts() {
    await page.evaluate(() => {
        if (window.__texts) return;
        window.__texts = [];
        const fill = CanvasRenderingContext2D.prototype.fillText;
        CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
            const m = this.getTransform();
            const dpr = window.devicePixelRatio || 1;
            window.__texts.push({
                canvas: this.canvas.id, text: String(text), font: this.font, align: this.textAlign, baseline: this.textBaseline,
                x: (m.a * x + m.c * y + m.e) / dpr, y: (m.b * x + m.d * y + m.f) / dpr, width: this.measureText(String(text)).width,
            });
            return fill.call(this, text, x, y, ...rest);
        };
    });
}

describe("texts", () => {
    it("card titles keep labels and symbols as written", async () => {
        page = await studio.open();
        await loadPreset("inclined-pulley");
        const snap = await snapshot();
        const block = snap.bodies.find((b) => !b.is_static && b.weight_decomp);
        assert.ok(block, "a body on the ramp");
        await studio.invoke("select_item_cmd", { selection: { kind: "Body", id: block.id } });
        await studio.invoke("update_selected_cmd", { patch: { label: "m1 α" } });
        await studio.reload();
        await tab("inspector");
        await eventually(async () => (await page.innerText("#drawer-body .card-title span")) === "BODY: m1 α");
        await tab("formulas");
        const alpha = block.weight_decomp.alpha_deg.toFixed(1);
        await eventually(async () => (await page.innerText("#live-form-wd-title")) === `WEIGHT DECOMPOSITION (α = ${alpha}°)`);
        assert.equal(await page.innerText("#drawer-body .card:nth-child(2) .card-title span"), "SELECTED: m1 α");
        await studio.invoke("undo_cmd");
    });

    it("a tank's caption names its density once; the Circuit Lab's ground dot leaves its label clear", async () => {
        page = await studio.open();
        await recordCanvasTexts();
        await loadPreset("archimedes");
        const tank = (await snapshot()).fluids[0];
        const captions = () => page.evaluate(() => window.__texts.filter((t) => t.canvas === "sim-canvas" && /ρ=/.test(t.text)).map((t) => t.text));
        await eventually(async () => (await captions()).includes("Water (ρ=2.5)"));
        assert.deepEqual([...new Set(await captions())], ["Water (ρ=2.5)"]);
        await shoot(page, "page-fixes-archimedes");
        // Labels that do not name the density, or name another, get it added: tanks so labelled, from a file.
        const cases = [
            ["Tank", "Tank (ρ=2.50)"],
            ["Water (ρ= 2.50 kg/m²)", "Water (ρ= 2.50 kg/m²)"],
            ["ρ=25", "ρ=25 (ρ=2.50)"],
            ["Brine (ρ=3)", "Brine (ρ=3) (ρ=2.50)"],
        ];
        const file = path.join(dir, "tanks.kinx");
        await studio.post("/test/next-path", file);
        await act("save_scene_dialog_cmd", () => page.click("#btn-save"));
        const doc = JSON.parse(fs.readFileSync(file, "utf8"));
        const base = doc.scene.fluids[0];
        doc.scene.fluids = cases.map(([label], i) => ({ ...base, id: doc.scene.next_id + i, label, pos: { x: base.pos.x, y: base.pos.y + 5 * (i + 1) } }));
        doc.scene.next_id += cases.length;
        fs.writeFileSync(file, JSON.stringify(doc, null, 2));
        await page.evaluate(() => { window.__texts.length = 0; });
        await studio.post("/test/next-path", file);
        await act("open_scene_dialog_cmd", () => page.click("#btn-open"));
        await eventually(async () => {
            const drawn = await captions();
            return cases.every(([, c]) => drawn.includes(c));
        });
        const drawn = await captions();
        for (const [label, caption] of cases) {
            const added = `${label} (ρ=2.50)`;
            if (added !== caption) assert.ok(!drawn.includes(added), `"${label}" is not given its density again`);
        }
        assert.equal(tank.density, 2.5);

        // The Lab's template with a ground: its pin dot (the palette's cyan) stays off the "GND" label.
        await page.click('#seg-workspace [data-ws="circuit"]');
        await page.waitForSelector("#circuit-stage:not(.hidden)");
        const labelOf = () => page.evaluate(() => window.__texts.filter((t) => t.canvas === "circuit-canvas" && /^GND\d+$/.test(t.text)).pop());
        await eventually(async () => !!(await labelOf()));
        const gnd = await labelOf();
        const canvas = await rectOf("#circuit-canvas");
        const box = { x: Math.round(canvas.left + gnd.x - gnd.width / 2), y: Math.round(canvas.top + gnd.y - 6), w: Math.ceil(gnd.width), h: 12 };
        const lab = await shoot(page, "page-fixes-circuit-ground");
        assert.ok(lab.count(hex("#e9f4ff"), 90, box) + lab.count(hex("#fff7f2"), 90, box) > 10, `the label is drawn at ${JSON.stringify(box)}`);
        assert.equal(lab.count(hex("#56d4ff"), 40, box), 0, `no pin dot over ${gnd.text} at ${JSON.stringify(box)}`);
        await page.click("#clab-back");

    });
});

describe("dropdown hover texts", () => {
    // Where the page's hover text stands, when it shows.
    const tipRect = () => page.evaluate(() => {
        const t = document.querySelector(".page-tip:not(.hidden)");
        if (!t) return null;
        const r = t.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: t.textContent };
    });
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

    it("a dropdown's hover text never stands in the way: in Paper Light the first click on a theme entry chooses it", async () => {
        page = await studio.open({ storage: { kinora_physics_theme: "paper-light" } });
        const trigger = "#sel-theme + .lg-select .lg-select-trigger";
        // The web view's own tooltips take clicks: neither the trigger nor the entries carry one.
        assert.equal(await page.getAttribute(trigger, "title"), null);
        await page.hover(trigger);
        await eventually(async () => (await tipRect()) !== null);
        assert.equal((await tipRect()).text, "Switch UI & Canvas theme");
        await page.click(trigger);
        await page.waitForSelector(".lg-select-menu");
        assert.equal(await tipRect(), null, "the hover text goes as the menu opens");
        const titled = await page.$$eval(".lg-select-menu .lg-select-opt", (bs) => bs.filter((b) => b.hasAttribute("title")).length);
        assert.equal(titled, 0);
        // Resting on an entry whose hover text would repeat its own words shows none.
        await page.hover('.lg-select-menu .lg-select-opt:text-is("🔥 Liquid Ochre")');
        await new Promise((r) => setTimeout(r, 900));
        assert.equal(await tipRect(), null);
        // The entry under the pointer is the entry itself, and one click chooses it.
        const target = '.lg-select-menu .lg-select-opt:text-is("🌑 Slate Dark")';
        const hit = await page.$eval(target, (b) => {
            const r = b.getBoundingClientRect();
            return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
        });
        assert.ok(hit, "nothing stands over the entry");
        await page.click(target);
        assert.equal(await page.getAttribute("html", "data-theme"), "slate-dark");
        await page.waitForSelector(".lg-select-menu", { state: "detached" });
    });

    it("a preset's summary stands beside the menu, over none of its entries", async () => {
        page = await studio.open();
        await page.click("#sel-preset + .lg-select .lg-select-trigger");
        await page.waitForSelector(".lg-select-menu");
        const entry = '.lg-select-menu .lg-select-opt:text-is("Atwood Machine")';
        await page.hover(entry);
        await eventually(async () => (await tipRect()) !== null);
        const tip = await tipRect();
        const summary = await page.$eval('#sel-preset option[value="atwood"]', (o) => o.title);
        assert.equal(tip.text, summary);
        const menu = await rectOf(".lg-select-menu");
        assert.ok(!overlaps(tip, menu), `the summary ${JSON.stringify(tip)} stands beside the menu ${JSON.stringify(menu)}`);
        // Pressing hides it.
        await page.mouse.down();
        assert.equal(await tipRect(), null);
        await page.mouse.up();
        await page.waitForSelector(".lg-select-menu", { state: "detached" });
        // Nothing was edited, so the chosen preset loads without a question.
        await eventually(async () => (await snapshot()).preset_slug === "atwood");
    });
});
