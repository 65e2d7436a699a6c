// The right drawer's contents as markup: the Inspector of each kind, the world settings, the
// Outliner and the formulas; app.js binds their fields to studio commands.
import { rangeAttrs } from "./page_state.js";
import { esc } from "./utils.js";
import { WEIGHT_NORMAL, WEIGHT_TANGENTIAL, fbdColor } from "./free_body.js";

export const fx = (v, dp) => Number(v || 0).toFixed(dp);
export const mag = (v) => (v ? Math.hypot(v[0], v[1]) : 0);

// A field's number: an empty field reads as 0; text that is no number travels as null (JSON has
// no NaN), which the native side ignores.
export function readNumber(input) {
    const text = String(input.value).trim();
    if (text === "") return 0;
    const n = Number(text);
    return Number.isFinite(n) ? n : null;
}

export function numRow(label, id, value, attrs = "") {
    return `<div class="prop-row"><span>${esc(label)}</span>` +
        `<input id="${id}" class="ginput" type="number" ${attrs} value="${esc(value)}"></div>`;
}

export function checkRow(label, id, checked) {
    return `<label class="prop-row"><span>${esc(label)}</span>` +
        `<input id="${id}" type="checkbox"${checked ? " checked" : ""}></label>`;
}

// Card titles are set in capitals by the style sheet; a label or a symbol in one keeps its own case
// ("m1" is not "M1", and α is not Α).
export const asWritten = (text) => `<span class="as-written">${esc(text)}</span>`;

export function card(title, right, body) {
    return `<div class="card"><div class="card-title"><span>${title}</span>${right}</div>${body}</div>`;
}

export function findSelected(snap) {
    const sel = snap.selection;
    if (!sel) return null;
    const lists = {
        Body: snap.bodies, Pin: snap.pins, Spring: snap.springs, Force: snap.forces,
        Fluid: snap.fluids, Circuit: snap.circuits, Cable: snap.cables, BeltConnector: snap.belt_connectors,
        Belt: snap.belts, Rod: snap.rods, ElectricDevice: snap.electric_devices,
    };
    const list = lists[sel.kind] || [];
    return list.find((r) => r.id === sel.id) || null;
}

export function bodyInspector(b, view) {
    const p = b.shape_params || {};
    let rows =
        `<div class="prop-row"><span>Label</span><input id="b-lbl" class="ginput wide" type="text" value="${esc(b.label)}"></div>` +
        checkRow("Static (Anchored)", "b-static", b.is_static) +
        checkRow("Lock Rotation", "b-lockr", b.lock_rotation) +
        numRow("Mass (kg)", "b-mass", fx(b.mass, 2), rangeAttrs("body.mass")) +
        numRow("Density ρ (kg/m²)", "b-rho", fx(b.density, 2), rangeAttrs("body.density")) +
        numRow("Angle (deg)", "b-ang", fx((b.angle * 180) / Math.PI, 1), rangeAttrs("body.angle_deg")) +
        `<div class="prop-row"><span>Friction μs / μk</span><div class="bar-group">` +
        `<input id="b-mus" class="ginput narrow" type="number" ${rangeAttrs("body.mu_s")} value="${fx(b.mu_s, 2)}">` +
        `<input id="b-muk" class="ginput narrow" type="number" ${rangeAttrs("body.mu_k")} value="${fx(b.mu_k, 2)}"></div></div>` +
        numRow("Restitution e", "b-rest", fx(b.restitution, 2), rangeAttrs("body.restitution"));
    if (b.shape_kind === "Cogwheel") {
        rows +=
            `<div class="prop-row"><span>Cog Teeth</span><div class="bar-group">` +
            `<button type="button" id="b-tdec" class="gbtn">−</button><span class="prop-val">${esc(p.teeth)}</span>` +
            `<button type="button" id="b-tinc" class="gbtn">+</button></div></div>`;
    }
    if (b.shape_kind === "Wheel") rows += numRow("Tire Grip", "b-grip", fx(p.grip, 2), rangeAttrs("wheel.grip"));
    if (b.shape_kind === "Pulley") {
        rows +=
            '<div class="bar-group"><button type="button" id="b-pul-mot" class="gbtn btn-ochre">⚙ Add / Edit Motor</button>' +
            '<button type="button" id="b-pul-belt" class="gbtn">➰ Connect Belt</button></div>';
    }
    const head =
        '<div class="bar-group"><button type="button" id="b-dup" class="gbtn">Copy</button>' +
        '<button type="button" id="b-del" class="gbtn btn-danger">Del</button></div>';
    const live = (label, id) => `<div class="prop-row"><span>${esc(label)}</span><span id="${id}" class="prop-val"></span></div>`;
    let liveRows = live("|v|", "live-v") + live("|a|", "live-a") + live("G (Weight)", "live-g");
    if (!b.is_static) {
        liveRows +=
            '<div class="prop-row"><span id="live-gt-lbl">Gt</span><span id="live-gt-val" class="prop-val"></span></div>' +
            '<div class="prop-row" id="live-gn-row"><span id="live-gn-lbl">Gn</span><span id="live-gn-val" class="prop-val"></span></div>';
    }
    liveRows += live("N / Ff / T", "live-nft") + live("F_net", "live-fnet");
    if (!b.is_static) liveRows += checkRow("Show Weight Decomposition (Gt / Gn)", "b-wd-chk", view.decompose_gravity);
    return card(`Body: ${asWritten(b.label)}`, head, rows) + card("Live Forces &amp; Kinematics", "", liveRows);
}

// Field tables of the simpler inspectors: the title, the rows [label, id, member (the patch key),
// decimals] and the record whose field ranges the rows take.
export const KIND_FIELDS = {
    Pin: ["Pin Joint: {}", [
        ["Target ω (rad/s)", "p-spd", "motor_speed", 2],
        ["Max Torque (N·m)", "p-trq", "max_motor_torque", 1],
    ], "pin"],
    Spring: ["Spring: {}", [
        ["Stiffness k (N/m)", "sp-k", "k", 1],
        ["Rest L0 (m)", "sp-l0", "rest_length", 3],
        ["Damping c", "sp-d", "damping", 2],
    ], "spring"],
    Force: ["Applied Force: {}", [
        ["Magnitude (N)", "f-mag", "magnitude", 2],
        ["Angle (deg)", "f-ang", "angle_deg", 1],
        ["Harmonic f (Hz)", "f-hz", "frequency_hz", 2],
    ], "force"],
    Fluid: ["Fluid: {}", [
        ["Density ρ", "fl-rho", "density", 2],
        ["Linear Drag", "fl-drg", "drag", 2],
    ], "fluid"],
};

export const DEL_BTN = '<button type="button" id="s-del" class="gbtn btn-danger">Del</button>';

export function simpleInspector(kind, rec) {
    const [title, fields, record] = KIND_FIELDS[kind];
    let rows = "";
    if (kind === "Pin") {
        rows += `<label class="prop-row"><span>Enable Motor</span>` +
            `<input id="p-mot" type="checkbox"${rec.motor_enabled ? " checked" : ""}></label>`;
    }
    for (const [label, id, member, dp] of fields) {
        rows += numRow(label, id, fx(rec[member], dp), rangeAttrs(`${record}.${member}`));
    }
    const [before, after] = title.split("{}");
    return card(`${esc(before)}${asWritten(rec.label)}${esc(after)}`, DEL_BTN, rows);
}

export function worldContent(snap, view) {
    const s = snap.settings || {};
    const gbtns = [["Earth", 9.81], ["Moon", 1.62], ["Mars", 3.72], ["0g", 0]]
        .map(([n, g]) => `<button type="button" class="gbtn" data-g="${g}">${n}</button>`)
        .join("");
    const physics =
        numRow("Gravity g (m/s²)", "w-grav", fx(s.gravity, 2), rangeAttrs("world.gravity")) +
        `<div class="bar-group">${gbtns}</div>` +
        numRow("Air drag", "w-drag", fx(s.air_drag, 3), rangeAttrs("world.air_drag")) +
        numRow("Substeps / 60Hz", "w-sub", s.substeps, rangeAttrs("world.substeps")) +
        numRow("Default Density", "w-rho", fx(s.default_density, 2), rangeAttrs("world.default_density")) +
        numRow("Time Scale", "w-spd", fx(snap.sim_speed, 2), rangeAttrs("simulation.sim_speed"));
    // Each entry in the colour of the arrows it names.
    const entry = (color, text) => `<span style="color:${color}">${text}</span>`;
    const cat = (key, text) => entry(fbdColor(key), text);
    const legend =
        '<div class="mono-box">' +
        cat("gravity", "G   Weight (mg)") + "\n" +
        entry(WEIGHT_NORMAL[1], "Gn  Weight normal (mg cos α)") + "\n" +
        entry(WEIGHT_TANGENTIAL[1], "Gt  Weight tangential (mg sin α)") + "\n" +
        cat("normal", "N   Normal contact") + " · " + cat("friction", "Ff Friction") + "\n" +
        cat("tension", "T   Cable tension") + " · " + cat("elastic", "Fe Spring") +
        "</div>";
    const visRow = (label, id, on) =>
        `<label class="prop-row"><span style="color:var(--text-sec)">${esc(label)}</span>` +
        `<input id="${id}" type="checkbox"${on ? " checked" : ""}></label>`;
    const visuals =
        visRow("Weight Decomposition (Gt, Gn)", "w-wd", view.decompose_gravity) +
        visRow("Free-Body Vectors (FBD)", "w-fbd", view.show_fbd) +
        visRow("Numeric Labels (N)", "w-lbl", view.show_fbd_labels) +
        legend;
    const actions =
        '<div class="bar-group"><button type="button" id="w-clear" class="gbtn btn-danger">Clear Scene</button>' +
        '<button type="button" id="w-update-check" class="gbtn">Check Updates</button></div>';
    return card("World Physics Settings", "", physics) +
        card("Visuals &amp; Weight Decomposition", "", visuals) +
        card("Scene Actions", "", actions);
}

export function outlinerContent(snap) {
    const sel = snap.selection;
    const item = (kind, id, text, right) =>
        `<button type="button" class="outliner-item${sel && sel.kind === kind && sel.id === id ? " active" : ""}" ` +
        `data-sel-kind="${kind}" data-sel-id="${id}"><span>${esc(text)}</span><span class="prop-val">${esc(right)}</span></button>`;
    const bodies = snap.bodies || [];
    let html = card(`Bodies (${bodies.length})`, "",
        bodies.map((b) => item("Body", b.id, `${b.is_static ? "⚓" : "●"} ${b.label}`, b.shape_kind)).join(""));
    const fluids = snap.fluids || [];
    const circuits = snap.circuits || [];
    const devices = snap.electric_devices || [];
    if (fluids.length + circuits.length + devices.length > 0) {
        html += card("Systems &amp; Fluids", "",
            fluids.map((f) => item("Fluid", f.id, `≈ ${f.label}`, `ρ=${fx(f.density, 1)}`)).join("") +
            circuits.map((c) => item("Circuit", c.id, `⚡ ${c.label}`, `${fx(c.total_power_w, 1)}W`)).join("") +
            devices.map((d) => item("ElectricDevice", d.id, `⚙ ${d.label}`, d.kind)).join(""));
    }
    const links = [
        ...(snap.springs || []).map((s) => item("Spring", s.id, `${s.label} (k=${fx(s.k, 0)})`, "Spring")),
        ...(snap.cables || []).map((c) => item("Cable", c.id, `${c.label} (${fx(c.length, 2)}m)`, "Cable")),
        ...(snap.belts || []).map((b) => item("Belt", b.id, `${b.label} (${fx(b.current_length, 2)}m)`, "Belt")),
        ...(snap.rods || []).map((r) => item("Rod", r.id, `${r.label} (${fx(r.length, 2)}m)`, "Rod")),
        ...(snap.pins || []).map((p) => item("Pin", p.id, `${p.label}${p.motor_enabled ? " (Motor)" : ""}`, "Pin")),
        ...(snap.forces || []).map((f) => item("Force", f.id, `${f.label} (${fx(f.magnitude, 1)}N)`, "Force")),
    ];
    if (links.length > 0) html += card(`Constraints &amp; Forces (${links.length})`, "", links.join(""));
    return html;
}

export function formulasContent(snap, bodyById) {
    let html = card("Conservation of Energy", "", '<div id="live-form-energy" class="mono-box"></div>');
    const sel = snap.selection;
    const b = sel && sel.kind === "Body" ? bodyById.get(sel.id) : null;
    if (b) {
        html += card(`Selected: ${asWritten(b.label)}`, "", '<div id="live-form-body" class="mono-box"></div>');
        if (!b.is_static) {
            html += card('<span id="live-form-wd-title">Weight Decomposition</span>', "", '<div id="live-form-wd" class="mono-box"></div>');
        }
    }
    return html;
}
