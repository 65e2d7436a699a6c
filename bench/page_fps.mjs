// Frames per second of the studio page in headless chromium, per preset, and the time to draw a
// 400-body scene. Run from the build tree after `scripts/setup`:
//   node bench/page_fps.mjs build/release/tests/ui/ui_test_server [seconds]
// Per preset: displayed frames per second while playing (the loop draws once per frame step), the
// median time between frames, the median round trip of one frame step through the test server's
// bridge, and simulation time over real time times the speed factor (1 when no frame is missed).
import { spawn } from "node:child_process";
import path from "node:path";
import { createRequire } from "node:module";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const require = createRequire(path.join(root, "tests/ui/package.json"));
const { chromium } = require("playwright-core");

const serverExe = process.argv[2] || path.join(root, "build/release/tests/ui/ui_test_server");
const seconds = Number(process.argv[3] || 5);

const server = spawn(serverExe, ["--ui", path.join(root, "ui"), "--bridge", path.join(root, "tests/ui/test-bridge.js")], {
    stdio: ["ignore", "pipe", "inherit"],
});
const base = await new Promise((resolve, reject) => {
    server.on("error", reject);
    let out = "";
    server.stdout.on("data", (c) => {
        out += c;
        const m = out.match(/listening on (\d+)/);
        if (m) resolve(`http://127.0.0.1:${m[1]}`);
    });
});
const invoke = async (cmd, args = {}) => (await (await fetch(`${base}/invoke/${cmd}`, { method: "POST", body: JSON.stringify(args) })).json()).value;

const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const page = await browser.newPage({ viewport: { width: 1480, height: 900 } });
await page.goto(`${base}/index.html`);
await page.waitForFunction(() => document.documentElement.dataset.booted === "1");
// Time stamps and round trips of the page's frame steps, taken inside the page around its bridge.
await page.evaluate(() => {
    const core = window.__KINORA__.core;
    const call = core.invoke.bind(core);
    window.__steps = [];
    core.invoke = async (cmd, args) => {
        const t0 = performance.now();
        const value = await call(cmd, args);
        if (cmd === "step_frame_cmd") window.__steps.push([t0, performance.now()]);
        return value;
    };
});
const presets = (await invoke("init_studio_cmd")).presets;

const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

console.log(`${"preset".padEnd(22)} ${"fps".padStart(6)} ${"frame ms".padStart(9)} ${"step rt ms".padStart(11)} ${"sim/real".padStart(9)}`);
for (const p of presets) {
    const loaded = page.waitForResponse((r) => r.url().endsWith("/invoke/load_preset_cmd"));
    await page.evaluate((slug) => {
        const sel = document.getElementById("sel-preset");
        sel.value = slug;
        sel.dispatchEvent(new Event("change", { bubbles: true }));
    }, p.slug);
    await loaded;
    const t0 = (await invoke("init_studio_cmd")).snap.sim_time;
    const played = await page.evaluate(async (ms) => {
        window.__steps = [];
        const start = performance.now();
        document.getElementById("btn-play").click();
        await new Promise((r) => setTimeout(r, ms));
        document.getElementById("btn-play").click();
        return { real: (performance.now() - start) / 1000, steps: window.__steps };
    }, seconds * 1000);
    await page.waitForTimeout(200);
    const snap = (await invoke("init_studio_cmd")).snap;
    const stamps = played.steps.map((s) => s[1]);
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
    const trips = played.steps.map((s) => s[1] - s[0]);
    const fps = played.steps.length / played.real;
    const ratio = (snap.sim_time - t0) / (played.real * snap.sim_speed);
    console.log(`${p.slug.padEnd(22)} ${fps.toFixed(1).padStart(6)} ${median(gaps).toFixed(2).padStart(9)} ${median(trips).toFixed(2).padStart(11)} ${ratio.toFixed(3).padStart(9)}`);
}

// Draw a synthetic 400-body scene straight through the page's painter.
const drawMs = await page.evaluate(async () => {
    const { drawPhysicsStage } = await import("./canvas.js");
    const bodies = [];
    for (let i = 0; i < 400; i++) {
        const box = i % 2 === 0;
        bodies.push({
            id: i + 1, label: `m${i + 1}`, shape_kind: box ? "Box" : "Circle", shape_params: box ? {} : { radius: 0.2 },
            pos: [(i % 40) * 0.5 - 10, Math.floor(i / 40) * 0.5], angle: 0.1 * i, vel: [0.5, 0.2], is_static: false,
            color: [56, 152, 208], local_poly: box ? [[-0.2, -0.2], [0.2, -0.2], [0.2, 0.2], [-0.2, 0.2]] : null,
            polygon_world: null, trail: [], projectile_arc: [],
            telem: { gravity: [0, -9.8], normal: [0, 9.8], friction: [1, 0], tension: [0, 0], elastic: [0, 0],
                buoyancy: [0, 0], reaction: [0, 0], accel: [0, 0] },
            weight_decomp: null,
        });
    }
    const snap = { sim_time: 1, bodies, selection: null };
    // The arrows at the scale the page took from the studio.
    const { page: shown } = await import("./page_state.js");
    const view = { show_grid: true, show_trails: true, show_fbd: true, show_fbd_labels: true, force_scale: shown.view.force_scale };
    const c = document.getElementById("sim-canvas");
    const ctx = c.getContext("2d");
    const cam = { cx: 0, cy: 2.5, ppm: 40 };
    const times = [];
    for (let k = 0; k < 60; k++) {
        const t = performance.now();
        drawPhysicsStage(ctx, c.clientWidth, c.clientHeight, snap, cam, view, null, null, null);
        ctx.getImageData(0, 0, 1, 1); // wait for the drawing to finish
        times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    return { min: times[0], median: times[Math.floor(times.length / 2)] };
});
// The fastest draw is the one least disturbed by other work on the machine.
console.log(`draw 400 bodies (FBD on): fastest ${drawMs.min.toFixed(2)} ms, median ${drawMs.median.toFixed(2)} ms`);

await browser.close();
server.kill();
