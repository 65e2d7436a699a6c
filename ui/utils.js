// Shared helpers of the studio page: the command bridge, escaping, palette, canvas sizing,
// the custom dropdown and the tool table.

const BRIDGE_GLOBAL = "__KINORA__";
const FRAMEWORK_NAME = "WebKitGTK";

export function invoke(cmd, args) {
    const bridge = window[BRIDGE_GLOBAL];
    if (!bridge || !bridge.core || typeof bridge.core.invoke !== "function") {
        return Promise.reject(new Error(`${FRAMEWORK_NAME} IPC runtime unavailable`));
    }
    return bridge.core.invoke(cmd, args || {});
}

export function esc(s) {
    if (s === undefined || s === null) return "";
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export function isLightTheme() {
    return document.documentElement.getAttribute("data-theme") === "paper-light";
}

const PALETTE_VARS = [
    ["gridMinor", "--grid-minor", "rgba(255,186,150,0.06)"],
    ["gridMajor", "--grid-major", "rgba(255,175,135,0.14)"],
    ["axis", "--axis-line", "rgba(255,152,102,0.34)"],
    ["ink", "--ink", "#fff7f2"],
    ["inkMuted", "--ink-muted", "#d6b6a8"],
    ["labelBg", "--label-bg", "rgba(20,11,15,0.88)"],
    ["accent", "--ochre", "#ff8a4c"],
    ["cyan", "--cyan", "#56d4ff"],
    ["emerald", "--emerald", "#4ade9f"],
    ["amber", "--amber", "#fbbf49"],
    ["violet", "--violet", "#c084fc"],
    ["rose", "--rose", "#fb7185"],
];

let paletteCache = null;

export function refreshThemePalette() {
    const style = getComputedStyle(document.documentElement);
    const pal = { light: isLightTheme() };
    for (const [member, variable, fallback] of PALETTE_VARS) {
        const value = style.getPropertyValue(variable).trim();
        pal[member] = value || fallback;
    }
    paletteCache = pal;
    return pal;
}

export function themePalette() {
    return paletteCache || refreshThemePalette();
}

const canvasRecords = new WeakMap();

function measureCanvas(canvas, rec, minH) {
    const rect = canvas.getBoundingClientRect();
    rec.dpr = Math.max(1, window.devicePixelRatio || 1);
    rec.w = Math.max(100, Math.floor(rect.width));
    rec.h = Math.max(minH, Math.floor(rect.height));
    rec.dirty = false;
}

export function setupCanvasDpr(canvas, minH = 60) {
    let rec = canvasRecords.get(canvas);
    if (!rec) {
        rec = { w: 0, h: 0, dpr: 1, dirty: false, ctx: canvas.getContext("2d") };
        canvasRecords.set(canvas, rec);
        measureCanvas(canvas, rec, minH);
        const firstMinH = minH;
        if (typeof ResizeObserver === "function") {
            new ResizeObserver(() => measureCanvas(canvas, rec, firstMinH)).observe(canvas);
        }
        window.addEventListener("resize", () => { rec.dirty = true; });
    } else if (rec.dirty || (rec.w <= 100 && canvas.getBoundingClientRect().width > 100)) {
        measureCanvas(canvas, rec, minH);
    }
    const bw = Math.floor(rec.w * rec.dpr);
    const bh = Math.floor(rec.h * rec.dpr);
    if (canvas.width !== bw) canvas.width = bw;
    if (canvas.height !== bh) canvas.height = bh;
    rec.ctx.setTransform(rec.dpr, 0, 0, rec.dpr, 0, 0);
    return rec;
}

// One custom dropdown menu open at a time in the whole page.
let openMenu = null;

// The dropdowns' hover texts are the page's own, not the web view's: a native tooltip is a window of its
// own over the page, which takes the click meant for the menu entry below it, and the web view may show
// one it scheduled just before the menu opened. This one lets every click through, and hides when the
// pointer presses, leaves or the menu opens.
const TIP_DELAY_MS = 600;
let tipEl = null;
let tipTimer = null;

function hideTip() {
    if (tipTimer) clearTimeout(tipTimer);
    tipTimer = null;
    if (tipEl) tipEl.classList.add("hidden");
}

// place(rect of the tip) answers its left and top.
function showTipSoon(text, place) {
    hideTip();
    if (!text) return;
    tipTimer = setTimeout(() => {
        tipTimer = null;
        if (!tipEl) {
            tipEl = document.createElement("div");
            tipEl.className = "page-tip glass-lite hidden";
            tipEl.setAttribute("role", "tooltip");
            document.body.appendChild(tipEl);
        }
        tipEl.textContent = text;
        tipEl.classList.remove("hidden");
        const r = tipEl.getBoundingClientRect();
        const [left, top] = place(r);
        tipEl.style.left = `${Math.max(4, Math.min(left, window.innerWidth - r.width - 4))}px`;
        tipEl.style.top = `${Math.max(4, Math.min(top, window.innerHeight - r.height - 4))}px`;
    }, TIP_DELAY_MS);
}

// el shows tipOf() after a hover; place(el's rect, the tip's rect) answers where.
function giveTip(el, tipOf, place) {
    el.addEventListener("mouseenter", () => showTipSoon(tipOf(), (r) => place(el.getBoundingClientRect(), r)));
    el.addEventListener("mouseleave", hideTip);
    el.addEventListener("mousedown", hideTip);
}
window.addEventListener("wheel", hideTip, { passive: true });
window.addEventListener("blur", hideTip);

// The text a hover over a dropdown's trigger shows (none while its menu is open).
const triggerTips = new WeakMap();

// Closes the open dropdown menu, if any (a modal card about to show calls it: the menu stands above it).
export function closeDropdownMenu() {
    closeOpenMenu();
}

function closeOpenMenu() {
    hideTip();
    if (!openMenu) return;
    const { select, menu, trigger } = openMenu;
    openMenu = null;
    menu.remove();
    refreshTrigger(select, trigger);
}

window.addEventListener("resize", closeOpenMenu);
document.addEventListener("click", (ev) => {
    if (!openMenu) return;
    if (openMenu.menu.contains(ev.target) || openMenu.trigger.contains(ev.target)) return;
    closeOpenMenu();
});
document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") closeOpenMenu();
});

// A select showing none of its options (selectedIndex -1) shows its placeholder instead.
function refreshTrigger(selectEl, trigger) {
    const opt = selectEl.options[selectEl.selectedIndex] || (selectEl.dataset.placeholder ? null : selectEl.options[0]);
    const text = opt ? opt.text : selectEl.dataset.placeholder || "";
    trigger.querySelector(".lg-select-label").textContent = text;
    triggerTips.set(trigger, (opt && opt.title) || selectEl.title || text);
}

function openSelectMenu(selectEl, trigger) {
    closeOpenMenu();
    const menu = document.createElement("div");
    menu.className = "glass-menu lg-select-menu";
    for (const opt of selectEl.options) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "lg-select-opt" + (opt.value === selectEl.value ? " active" : "");
        b.textContent = opt.text;
        // Beside the menu, never over its other entries; an entry whose hover text is its own text has none.
        const tip = opt.title && opt.title !== opt.text ? opt.title : "";
        giveTip(b, () => tip, (entry, r) => {
            const box = menu.getBoundingClientRect();
            const right = box.right + 8;
            return [right + r.width <= window.innerWidth - 4 ? right : box.left - 8 - r.width, entry.top];
        });
        b.addEventListener("click", (ev) => {
            ev.stopPropagation();
            selectEl.value = opt.value;
            selectEl.dispatchEvent(new Event("change", { bubbles: true }));
            closeOpenMenu();
        });
        menu.appendChild(b);
    }
    document.body.appendChild(menu);
    const tr = trigger.getBoundingClientRect();
    const mr = menu.getBoundingClientRect();
    let left = tr.left;
    let top = tr.bottom + 4;
    if (left + mr.width > window.innerWidth - 8) left = Math.max(8, window.innerWidth - mr.width - 8);
    if (top + mr.height > window.innerHeight - 8) top = Math.max(8, tr.top - mr.height - 4);
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
    openMenu = { select: selectEl, menu, trigger };
    hideTip();
}

export function mountLiquidSelect(selectEl) {
    if (!selectEl) return selectEl;
    const next = selectEl.nextElementSibling;
    if (next && next.classList.contains("lg-select")) {
        refreshTrigger(selectEl, next.querySelector(".lg-select-trigger"));
        return selectEl;
    }
    const wrap = document.createElement("div");
    wrap.className = "lg-select" + (selectEl.classList.contains("sm") ? " sm" : "");
    const trigger = document.createElement("button");
    trigger.type = "button";
    trigger.className = "lg-select-trigger";
    const label = document.createElement("span");
    label.className = "lg-select-label";
    const caret = document.createElement("span");
    caret.textContent = "▾";
    trigger.append(label, caret);
    giveTip(trigger, () => (openMenu && openMenu.trigger === trigger ? "" : triggerTips.get(trigger)),
        (box) => [box.left, box.bottom + 6]);
    wrap.appendChild(trigger);
    selectEl.classList.add("lg-hidden-native");
    selectEl.after(wrap);

    // Script writes to .value must refresh the trigger too, so hook the instance's value property.
    const proto = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value");
    Object.defineProperty(selectEl, "value", {
        configurable: true,
        get() { return proto.get.call(this); },
        set(v) { proto.set.call(this, v); refreshTrigger(selectEl, trigger); },
    });
    selectEl.addEventListener("change", () => refreshTrigger(selectEl, trigger));

    trigger.addEventListener("click", (ev) => {
        ev.stopPropagation();
        if (openMenu && openMenu.select === selectEl) {
            closeOpenMenu();
            return;
        }
        openSelectMenu(selectEl, trigger);
    });
    refreshTrigger(selectEl, trigger);
    return selectEl;
}

export const TOOLS = [
    { id: "Select", label: "Select", key: "V", icon: '<polygon points="4,3 4,17 8,13.5 16,13"/>' },
    { id: "Measure", label: "Ruler", key: "M", icon: '<path d="M3 16 L16 3 M7 12 L9 14 M11 8 L13 10"/>' },
    { id: "Box", label: "Block", key: "B", icon: '<rect x="3.5" y="4.5" width="13" height="11" rx="1.5"/>' },
    { id: "Circle", label: "Ball", key: "C", icon: '<circle cx="10" cy="10" r="6.5"/>' },
    { id: "Ramp", label: "Ramp", key: "R", icon: '<polygon points="3,16 17,16 17,4"/>' },
    {
        id: "Wall", label: "Wall", key: "W",
        icon: '<rect x="2.5" y="7" width="15" height="6"/><line x1="6" y1="13" x2="10" y2="7"/><line x1="11" y1="13" x2="15" y2="7"/>',
    },
    { id: "Polygon", label: "Polygon", key: "O", icon: '<polygon points="10,2.5 17,7.5 14.5,16 5.5,16 3,7.5"/>' },
    {
        id: "Cogwheel", label: "Cog", key: "K",
        icon: '<circle cx="10" cy="10" r="4.2"/><circle cx="10" cy="10" r="7" stroke-dasharray="2.5 2.1"/>',
    },
    {
        id: "Wheel", label: "Wheel", key: "T",
        icon: '<circle cx="10" cy="10" r="6.8"/><circle cx="10" cy="10" r="2.2"/><line x1="10" y1="3.5" x2="10" y2="16.5"/><line x1="3.5" y1="10" x2="16.5" y2="10"/>',
    },
    {
        id: "Pulley", label: "Pulley", key: "P",
        icon: '<circle cx="10" cy="8.5" r="5.2"/><circle cx="10" cy="8.5" r="1.4"/><line x1="4.8" y1="8.5" x2="4.8" y2="17"/><line x1="15.2" y1="8.5" x2="15.2" y2="17"/>',
    },
    { id: "Fluid", label: "Water", key: "U", icon: '<path d="M3 10 Q6.5 7.5 10 10 T17 10 V16.5 H3 Z"/>' },
    {
        id: "Electric", label: "Electric", key: "E",
        icon: '<polygon points="11,2.5 5.5,10.5 9.5,10.5 8.5,17.5 14.5,9.5 10.5,9.5"/>',
    },
    { id: "Spring", label: "Spring", key: "S", icon: '<polyline points="2,10 4.5,6 7,14 9.5,6 12,14 14.5,6 17,10"/>' },
    {
        id: "Cable", label: "Cable", key: "L",
        icon: '<path d="M3 5 Q10 17 17 5"/><circle cx="3" cy="5" r="1.5"/><circle cx="17" cy="5" r="1.5"/>',
    },
    {
        id: "Belt", label: "Belt", key: "N",
        icon: '<circle cx="6.2" cy="11" r="3.4"/><circle cx="14.2" cy="8.5" r="2.6"/><line x1="5.5" y1="7.6" x2="14" y2="5.9"/><line x1="6.8" y1="14.3" x2="14.5" y2="11.1"/>',
    },
    {
        id: "Rod", label: "Rod", key: "D",
        icon: '<line x1="4" y1="16" x2="16" y2="4"/><circle cx="4" cy="16" r="1.8"/><circle cx="16" cy="4" r="1.8"/>',
    },
    { id: "Pin", label: "Pin/Mot", key: "H", icon: '<circle cx="10" cy="10" r="5.5"/><circle cx="10" cy="10" r="1.8"/>' },
    {
        id: "Force", label: "Force", key: "F",
        icon: '<line x1="3.5" y1="16.5" x2="16" y2="4"/><polyline points="10,4 16,4 16,10"/>',
    },
    {
        id: "Velocity", label: "Launch", key: "I",
        icon: '<path d="M3 15 Q9.5 4 16.5 12"/><polyline points="13,12 16.5,12 16.5,8.5"/>',
    },
];
