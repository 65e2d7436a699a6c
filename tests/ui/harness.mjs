// Shared fixture of the page's browser tests: the test server on loopback, the system chromium,
// console-error collection and simple pixel checks of screenshots.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import { chromium } from "playwright-core";

export const VIEWPORT = { width: 1480, height: 900 };
// How every page test starts the system chromium.
export const CHROMIUM = "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

function env(name) {
    const v = process.env[name];
    if (!v) throw new Error(`${name} is not set (run these tests through ctest)`);
    return v;
}

export const artifactsDir = () => {
    const dir = process.env.UI_ARTIFACTS || path.resolve("ui-artifacts");
    fs.mkdirSync(dir, { recursive: true });
    return dir;
};

function startServer() {
    const bridge = path.join(path.dirname(new URL(import.meta.url).pathname), "test-bridge.js");
    const proc = spawn(env("UI_SERVER"), ["--ui", env("UI_DIR"), "--bridge", bridge], {
        stdio: ["ignore", "pipe", "inherit"],
    });
    return new Promise((resolve, reject) => {
        let out = "";
        proc.on("error", reject);
        proc.on("exit", (code) => reject(new Error(`test server exited with ${code}`)));
        proc.stdout.on("data", (chunk) => {
            out += chunk;
            const m = out.match(/listening on (\d+)/);
            if (m) resolve({ proc, base: `http://127.0.0.1:${m[1]}` });
        });
    });
}

export class Studio {
    static async start() {
        const s = new Studio();
        const { proc, base } = await startServer();
        s.proc = proc;
        s.base = base;
        s.browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
        return s;
    }

    // A new connection per request: a test that blocks Node's loop (execFileSync) for longer than the
    // server's keep-alive time would otherwise send on a connection the server has just closed.
    post(route, body = "") {
        return new Promise((resolve, reject) => {
            const req = http.request(`${this.base}${route}`, {
                method: "POST", agent: false, headers: { "Content-Length": Buffer.byteLength(body) },
            }, (res) => {
                let text = "";
                res.setEncoding("utf8");
                res.on("data", (chunk) => { text += chunk; });
                res.on("end", () => {
                    if (res.statusCode < 200 || res.statusCode >= 300) reject(new Error(`${route}: ${res.statusCode}`));
                    else resolve(JSON.parse(text));
                });
            });
            req.on("error", reject);
            req.end(body);
        });
    }

    // A native command called the way the page calls it, to read state the test compares against.
    async invoke(cmd, args = {}) {
        const a = await this.post(`/invoke/${cmd}`, JSON.stringify(args));
        if (!a.ok) throw new Error(a.error);
        return a.value;
    }

    // A fresh studio and a freshly booted page. Console errors and page errors are collected in
    // page.errors; checkClean() fails the test when there are any.
    async open({ reset = true, storage = {}, waitBoot = true } = {}) {
        if (reset) await this.post("/test/reset");
        if (!this.page) {
            // One context and page per file: creating them is the slow part on a busy machine.
            this.context = await this.browser.newContext({ viewport: VIEWPORT });
            const page = await this.context.newPage();
            page.on("pageerror", (e) => page.errors.push(`pageerror: ${e.message}`));
            page.on("console", (m) => {
                if (m.type() === "error") page.errors.push(`console: ${m.text()}`);
            });
            await page.goto(`${this.base}/test-bridge.js`);
            this.page = page;
        }
        const page = this.page;
        await page.evaluate((items) => {
            localStorage.clear();
            for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
        }, storage);
        page.errors = [];
        await page.goto(`${this.base}/index.html`);
        if (waitBoot) await this.booted();
        return page;
    }

    async booted() {
        await this.page.waitForFunction(() => document.documentElement.dataset.booted === "1");
    }

    async reload() {
        await this.page.reload();
        await this.booted();
    }

    async stop() {
        if (this.browser) await this.browser.close();
        if (this.proc) {
            this.proc.removeAllListeners("exit");
            this.proc.kill();
        }
    }
}

export function checkClean(page, assert) {
    assert.deepEqual(page.errors, [], "the page's console must stay free of errors");
}

// Screenshot into the artefacts folder and its pixels.
export async function shoot(page, name, clip) {
    const file = path.join(artifactsDir(), `${name}.png`);
    const png = await page.screenshot({ path: file, clip });
    return new Pixels(decodePng(png));
}

// Screenshots are 8-bit RGB or RGBA, not interlaced: inflate the image data and undo the row filters.
// Written here because Node has zlib but no image decoder, and the tests need nothing more.
function decodePng(buf) {
    let pos = 8;
    let width = 0;
    let height = 0;
    let channels = 0;
    const idat = [];
    while (pos < buf.length) {
        const len = buf.readUInt32BE(pos);
        const type = buf.toString("ascii", pos + 4, pos + 8);
        const body = buf.subarray(pos + 8, pos + 8 + len);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error("unexpected PNG form");
            channels = { 2: 3, 6: 4 }[body[9]];
            if (!channels) throw new Error(`unexpected PNG colour type ${body[9]}`);
        } else if (type === "IDAT") {
            idat.push(body);
        }
        pos += 12 + len;
    }
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const rows = new Uint8Array(stride * height);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)];
        const src = y * (stride + 1) + 1;
        const dst = y * stride;
        for (let x = 0; x < stride; x++) {
            const a = x >= channels ? rows[dst + x - channels] : 0;
            const b = y > 0 ? rows[dst - stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[dst - stride + x - channels] : 0;
            let v = raw[src + x];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c;
                const pa = Math.abs(p - a);
                const pb = Math.abs(p - b);
                const pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            rows[dst + x] = v & 255;
        }
    }
    const data = new Uint8Array(width * height * 4);
    for (let i = 0, j = 0; i < width * height; i++, j += channels) {
        data[4 * i] = rows[j];
        data[4 * i + 1] = rows[j + 1];
        data[4 * i + 2] = rows[j + 2];
        data[4 * i + 3] = channels === 4 ? rows[j + 3] : 255;
    }
    return { width, height, data };
}

export class Pixels {
    constructor({ width, height, data }) {
        this.width = width;
        this.height = height;
        this.data = data;
        const colours = new Set();
        for (let i = 0; i < data.length; i += 4 * 7) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
        this.distinct = colours.size;
    }

    at(x, y) {
        const i = 4 * (y * this.width + x);
        return [this.data[i], this.data[i + 1], this.data[i + 2]];
    }

    // How many pixels of a rectangle lie within tol of the colour (per channel).
    count(rgb, tol = 6, rect = { x: 0, y: 0, w: this.width, h: this.height }) {
        const d = this.data;
        let n = 0;
        for (let y = rect.y; y < rect.y + rect.h; y++) {
            for (let i = 4 * (y * this.width + rect.x), end = i + 4 * rect.w; i < end; i += 4) {
                if (Math.abs(d[i] - rgb[0]) <= tol && Math.abs(d[i + 1] - rgb[1]) <= tol && Math.abs(d[i + 2] - rgb[2]) <= tol) n++;
            }
        }
        return n;
    }
}

export const hex = (s) => [parseInt(s.slice(1, 3), 16), parseInt(s.slice(3, 5), 16), parseInt(s.slice(5, 7), 16)];

// How long a test waits for a state the page reaches asynchronously; a wait ends as soon as it shows.
export const STATE_MS = 10000;

// Polls a condition that the page reaches asynchronously (a command it sent without waiting).
export async function eventually(cond, timeoutMs = STATE_MS) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
        if (await cond()) return;
        await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("condition not reached in time");
}

// The studio's commands land in stages; a test that needs one that is not there yet is skipped
// (and says which), so that it starts running by itself once the command exists.
export async function missingCommands(studio, names) {
    const missing = [];
    for (const name of names) {
        const a = await studio.post(`/invoke/${name}`, "{}");
        if (!a.ok && a.error === `Command ${name} not found`) missing.push(name);
    }
    await studio.post("/test/reset");
    return missing;
}

// Waits until the page has no frame command (a step, a drag's move) in flight for a few frames running:
// a drag's last move is sent on the frame after the one before it was answered.
export async function framesAnswered(page) {
    await page.evaluate((deadline) => new Promise((resolve, reject) => {
        const end = performance.now() + deadline;
        let quiet = 0;
        const tick = () => {
            quiet = window.__KINORA_TEST_FRAMES__ === 0 ? quiet + 1 : 0;
            if (quiet >= 3) resolve();
            else if (performance.now() > end) reject(new Error("frame commands still in flight"));
            else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    }), STATE_MS);
}

// Runs a user action and waits for the command it sends and for the page to apply the answer.
export async function acting(page, cmd, action) {
    const answered = page.waitForResponse((r) => r.url().endsWith(`/invoke/${cmd}`));
    await action();
    await answered;
    // The response reaching the browser is not the page having read it: wait until the page took every
    // answer it asked for (its handler runs right then), and one frame more for what that drew.
    await page.waitForFunction(() => window.__KINORA_TEST_PENDING__ === 0);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
}
