// The Circuit Lab workspace: a grid editor for the studio's one Lab schematic, which lives natively.
import { rangeAttrs } from "./page_state.js";
import { esc, invoke, mountLiquidSelect, setupCanvasDpr, themePalette } from "./utils.js";

export const CLAB_ITEMS = [
    { idx: 0, text: "BAT", tip: "Battery (DC cell)" },
    { idx: 1, text: "PV", tip: "Solar Panel" },
    { idx: 3, text: "SW", tip: "Switch" },
    { idx: 4, text: "R", tip: "Resistor" },
    { idx: 5, text: "POT", tip: "Potentiometer" },
    { idx: 6, text: "D", tip: "Diode" },
    { idx: 7, text: "C", tip: "Capacitor" },
    { idx: 8, text: "LAMP", tip: "Lamp" },
    { idx: 9, text: "IN", tip: "IN Port" },
    { idx: 10, text: "OUT", tip: "OUT Port" },
    { idx: 11, text: "GND", tip: "Ground 0V" },
];

const LABEL_FONT = "bold 10px JetBrains Mono, monospace";

// Rounds to the nearest grid point, halves towards +infinity.
function roundHalfUp(v) {
    return Math.floor(v + 0.5);
}

export class CircuitLabController {
    constructor({ canvas, onToast, onImported, onWake }) {
        this.canvas = canvas;
        this.onToast = onToast || (() => {});
        this.onImported = onImported || (() => {});
        this.onWake = onWake || (() => {});
        this.active = false;
        this.state = null;
        this.tool = "select";
        this.placeKindIdx = 4;
        this.placeRot = 0;
        this.selectedCompId = null;
        this.wireStart = null;
        this.hoverGrid = null;
        this.cam = { cx: 0, cy: 0, cellPx: 36 };
        this.dragPan = null;
        this.dragCompId = null;
        this.lastStepMs = 0;
        this.stepInFlight = false;
        this.initControls();
        this.bindCanvas();
    }

    canvasSize() {
        const r = this.canvas.getBoundingClientRect();
        return { rect: r, w: Math.max(100, r.width), h: Math.max(60, r.height) };
    }

    gridToScreen(gx, gy, w, h) {
        return [w / 2 + (gx - this.cam.cx) * this.cam.cellPx, h / 2 - (gy - this.cam.cy) * this.cam.cellPx];
    }

    screenToGrid(sx, sy, w, h) {
        return [
            roundHalfUp(this.cam.cx + (sx - w / 2) / this.cam.cellPx),
            roundHalfUp(this.cam.cy - (sy - h / 2) / this.cam.cellPx),
        ];
    }

    initControls() {
        const palette = document.getElementById("clab-palette");
        palette.innerHTML = "";
        for (const item of CLAB_ITEMS) {
            const b = document.createElement("button");
            b.type = "button";
            b.className = "gbtn";
            b.dataset.clplace = String(item.idx);
            b.textContent = item.text;
            b.title = item.tip;
            b.addEventListener("click", () => {
                this.tool = "place";
                this.placeKindIdx = item.idx;
                this.wireStart = null;
                this.syncToolbar();
                this.onWake();
            });
            palette.appendChild(b);
        }
        for (const b of document.querySelectorAll("#clab-tool-seg [data-cltool]")) {
            b.addEventListener("click", () => {
                this.tool = b.dataset.cltool;
                this.wireStart = null;
                this.syncToolbar();
                this.onWake();
            });
        }
        document.getElementById("clab-rotate").addEventListener("click", async () => {
            if (this.selectedComponent()) {
                this.state = await invoke("circuit_rotate_component_cmd", { id: this.selectedCompId });
                this.renderInspector();
            } else {
                this.placeRot = (this.placeRot + 1) % 4;
                this.onToast(`Rotation: ${this.placeRot * 90}°`);
            }
            this.onWake();
        });
        const run = document.getElementById("clab-run");
        run.addEventListener("click", async () => {
            this.state = await invoke("circuit_toggle_live_cmd", {});
            run.textContent = this.state.live_running ? "Live" : "Paused";
            this.onWake();
        });
        document.getElementById("clab-import").addEventListener("click", async () => {
            const snap = await invoke("circuit_import_to_scene_cmd", {});
            this.onImported(snap);
        });
        document.getElementById("clab-template").addEventListener("change", async (ev) => {
            this.state = await invoke("circuit_load_template_cmd", { template: ev.target.value });
            this.selectedCompId = null;
            this.fitView();
            this.renderInspector();
            this.onWake();
        });
    }

    syncToolbar() {
        for (const b of document.querySelectorAll("#clab-tool-seg [data-cltool]")) {
            b.classList.toggle("active", b.dataset.cltool === this.tool);
        }
        for (const b of document.querySelectorAll("#clab-palette [data-clplace]")) {
            b.classList.toggle("active", this.tool === "place" && Number(b.dataset.clplace) === this.placeKindIdx);
        }
    }

    selectedComponent() {
        if (!this.state || this.selectedCompId === null) return null;
        return (this.state.components || []).find((c) => c.id === this.selectedCompId) || null;
    }

    bindCanvas() {
        const c = this.canvas;
        c.addEventListener("contextmenu", (ev) => ev.preventDefault());
        c.addEventListener(
            "wheel",
            (ev) => {
                ev.preventDefault();
                const f = ev.deltaY < 0 ? 1.1 : 0.91;
                this.cam.cellPx = Math.min(72, Math.max(16, this.cam.cellPx * f));
                this.onWake();
            },
            { passive: false },
        );
        c.addEventListener("mousedown", (ev) => this.onPress(ev));
        window.addEventListener("mousemove", (ev) => this.onMove(ev));
        window.addEventListener("mouseup", () => {
            this.dragPan = null;
            this.dragCompId = null;
        });
    }

    startPan(ev) {
        this.dragPan = { x: ev.clientX, y: ev.clientY, cx: this.cam.cx, cy: this.cam.cy };
    }

    async onPress(ev) {
        const { rect, w, h } = this.canvasSize();
        const [gx, gy] = this.screenToGrid(ev.clientX - rect.left, ev.clientY - rect.top, w, h);
        if (ev.button === 1 || ev.button === 2) {
            this.startPan(ev);
            return;
        }
        if (this.tool === "select") {
            const comps = (this.state && this.state.components) || [];
            const hit = comps.find((k) => Math.abs(k.gx - gx) <= 1 && Math.abs(k.gy - gy) <= 1);
            if (hit) {
                this.selectedCompId = hit.id;
                if (hit.kind_tag === "Switch") {
                    this.state = await invoke("circuit_toggle_switch_cmd", { id: hit.id });
                } else {
                    this.dragCompId = hit.id;
                }
            } else {
                this.selectedCompId = null;
                this.startPan(ev);
            }
            this.renderInspector();
        } else if (this.tool === "place") {
            this.state = await invoke("circuit_place_component_cmd", {
                kindIdx: this.placeKindIdx, gx, gy, rot: this.placeRot,
            });
            this.renderInspector();
        } else if (this.tool === "wire") {
            if (!this.wireStart) {
                this.wireStart = [gx, gy];
            } else {
                const [ax, ay] = this.wireStart;
                this.wireStart = null;
                this.state = await invoke("circuit_add_wire_cmd", { ax, ay, bx: gx, by: gy });
            }
        } else if (this.tool === "erase") {
            this.state = await invoke("circuit_erase_at_cmd", { gx, gy });
            this.renderInspector();
        }
        this.onWake();
    }

    async onMove(ev) {
        if (!this.active) return;
        const { rect, w, h } = this.canvasSize();
        this.hoverGrid = this.screenToGrid(ev.clientX - rect.left, ev.clientY - rect.top, w, h);
        if (this.dragPan) {
            this.cam.cx = this.dragPan.cx - (ev.clientX - this.dragPan.x) / this.cam.cellPx;
            this.cam.cy = this.dragPan.cy + (ev.clientY - this.dragPan.y) / this.cam.cellPx;
            this.onWake();
        } else if (this.dragCompId !== null) {
            const [gx, gy] = this.hoverGrid;
            this.state = await invoke("circuit_move_component_cmd", { id: this.dragCompId, gx, gy });
            this.onWake();
        } else if (this.wireStart) {
            this.onWake();
        }
    }

    async refresh() {
        this.state = await invoke("circuit_get_state_cmd", {});
        const sel = document.getElementById("clab-template");
        if (this.state.templates && sel.options.length === 0) {
            for (const [slug, title] of this.state.templates) {
                const o = document.createElement("option");
                o.value = slug;
                o.textContent = title;
                sel.appendChild(o);
            }
            mountLiquidSelect(sel);
        }
        this.fitView();
        this.renderInspector();
    }

    fitView() {
        const comps = (this.state && this.state.components) || [];
        if (comps.length === 0) {
            this.cam = { cx: 0, cy: 0, cellPx: 36 };
            return;
        }
        const xs = comps.map((c) => c.gx);
        const ys = comps.map((c) => c.gy);
        const minX = Math.min(...xs);
        const maxX = Math.max(...xs);
        const minY = Math.min(...ys);
        const maxY = Math.max(...ys);
        const spanX = Math.max(8, maxX - minX + 6);
        const spanY = Math.max(6, maxY - minY + 6);
        const cell = Math.min((window.innerWidth - 360) / spanX, (window.innerHeight - 160) / spanY);
        this.cam = { cx: (minX + maxX) / 2, cy: (minY + maxY) / 2, cellPx: Math.min(48, Math.max(22, cell)) };
    }

    renderInspector() {
        const box = document.getElementById("circuit-inspector");
        const comp = this.selectedComponent();
        if (!comp) {
            box.innerHTML = "";
            box.classList.add("hidden");
            return;
        }
        box.classList.remove("hidden");
        const valueRow =
            comp.editable_label !== null && comp.editable_label !== undefined
                ? `<div class="prop-row"><span>${esc(comp.editable_label)}</span>` +
                  `<input id="clab-val" class="ginput" type="number" ${rangeAttrs("circuit_component.value")} value="${esc(comp.editable_value)}"></div>`
                : "";
        box.innerHTML =
            `<div class="card-title"><span class="as-written">${esc(comp.label)}</span><span>${esc(comp.kind_tag)}</span></div>` +
            `<div class="mono-box">V = ${Number(comp.voltage).toFixed(2)} V · I = ${Number(comp.current).toFixed(3)} A · ` +
            `P = ${Number(comp.power).toFixed(2)} W</div>` +
            valueRow +
            `<div class="bar-group"><button type="button" id="clab-del" class="gbtn btn-danger">Delete</button></div>`;
        const input = document.getElementById("clab-val");
        if (input) {
            input.addEventListener("change", async () => {
                const text = input.value.trim();
                const value = Number(text);
                if (text === "" || !Number.isFinite(value)) return;
                this.state = await invoke("circuit_set_value_cmd", { id: comp.id, value });
                this.renderInspector();
                this.onWake();
            });
        }
        document.getElementById("clab-del").addEventListener("click", async () => {
            this.state = await invoke("circuit_erase_at_cmd", { gx: comp.gx, gy: comp.gy });
            this.selectedCompId = null;
            this.renderInspector();
            this.onWake();
        });
    }

    async tickAndDraw(now) {
        if (this.state && this.state.live_running && !this.stepInFlight && now - this.lastStepMs >= 60) {
            this.lastStepMs = now;
            this.stepInFlight = true;
            try {
                this.state = await invoke("circuit_step_cmd", {});
            } finally {
                this.stepInFlight = false;
            }
        }
        const { ctx, w, h } = setupCanvasDpr(this.canvas);
        ctx.clearRect(0, 0, w, h);
        if (!this.state) return;
        const pal = themePalette();
        const cell = this.cam.cellPx;
        const gx0 = Math.floor(this.cam.cx - w / 2 / cell) - 1;
        const gx1 = Math.ceil(this.cam.cx + w / 2 / cell) + 1;
        const gy0 = Math.floor(this.cam.cy - h / 2 / cell) - 1;
        const gy1 = Math.ceil(this.cam.cy + h / 2 / cell) + 1;
        ctx.fillStyle = pal.gridMajor;
        for (let gx = gx0; gx <= gx1; gx++) {
            for (let gy = gy0; gy <= gy1; gy++) {
                const [x, y] = this.gridToScreen(gx, gy, w, h);
                ctx.fillRect(x - 1, y - 1, 2, 2);
            }
        }
        ctx.lineCap = "round";
        for (const wire of this.state.wires || []) {
            const a = this.gridToScreen(wire.ax, wire.ay, w, h);
            const b = this.gridToScreen(wire.bx, wire.by, w, h);
            const live = Math.abs(wire.current) > 1e-3;
            ctx.strokeStyle = live ? pal.emerald : pal.cyan;
            ctx.lineWidth = live ? 2.6 : 1.8;
            ctx.beginPath();
            ctx.moveTo(a[0], a[1]);
            ctx.lineTo(b[0], b[1]);
            ctx.stroke();
        }
        if (this.wireStart && this.hoverGrid) {
            const [sx, sy] = this.wireStart;
            const [hx, hy] = this.hoverGrid;
            const a = this.gridToScreen(sx, sy, w, h);
            const m = this.gridToScreen(hx, sy, w, h);
            const b = this.gridToScreen(hx, hy, w, h);
            ctx.save();
            ctx.setLineDash([4, 4]);
            ctx.strokeStyle = pal.accent;
            ctx.lineWidth = 2;
            ctx.beginPath();
            ctx.moveTo(a[0], a[1]);
            ctx.lineTo(m[0], m[1]);
            ctx.lineTo(b[0], b[1]);
            ctx.stroke();
            ctx.restore();
        }
        for (const comp of this.state.components || []) {
            let [x, y] = this.gridToScreen(comp.gx, comp.gy, w, h);
            const sel = comp.id === this.selectedCompId;
            // A part whose one pin is its own grid point (ground) stands on that pin, so that the pin's
            // dot does not cover its label.
            const pins = comp.pins || [];
            if (pins.length === 1 && pins[0][0] === comp.gx && pins[0][1] === comp.gy) {
                ctx.strokeStyle = pal.ink;
                ctx.lineWidth = 1.8;
                ctx.beginPath();
                ctx.moveTo(x, y);
                ctx.lineTo(x, y - 8);
                ctx.stroke();
                y -= 21;
            }
            ctx.beginPath();
            ctx.roundRect(x - 18, y - 13, 36, 26, 6);
            ctx.fillStyle = pal.labelBg;
            ctx.fill();
            ctx.strokeStyle = sel ? pal.accent : pal.ink;
            ctx.lineWidth = sel ? 2.6 : 1.8;
            ctx.stroke();
            ctx.fillStyle = comp.kind_tag === "Switch" && comp.switch_closed ? pal.emerald : pal.ink;
            ctx.font = LABEL_FONT;
            ctx.textAlign = "center";
            ctx.textBaseline = "middle";
            ctx.fillText(comp.label, x, y);
            ctx.fillStyle = pal.cyan;
            for (const p of comp.pins || []) {
                const [px, py] = this.gridToScreen(p[0], p[1], w, h);
                ctx.beginPath();
                ctx.arc(px, py, 3.5, 0, Math.PI * 2);
                ctx.fill();
            }
        }
    }
}
