// The creation options bar over the viewport (the draft pill): the active tool's options and the
// buttons that finish or cancel a drawing in progress, as markup; viewport_input.js binds them.
import { esc } from "./utils.js";

function selectOptions(id, options, current) {
    const opts = options
        .map(([v, t]) => `<option value="${esc(v)}"${String(v) === String(current) ? " selected" : ""}>${esc(t)}</option>`)
        .join("");
    return `<select id="${id}" class="sm">${opts}</select>`;
}

// tool: the active tool's id; options: the tools' creation options; draft: the drawing in progress or
// null; ranges: the studio's bounds by field. Empty for a tool that has none.
export function draftPillMarkup(tool, options, draft, ranges) {
    const lbl = (t) => `<span style="font-weight:700;color:var(--ochre)">${esc(t)}</span>`;
    let html = "";
    if (tool === "Polygon") {
        html =
            lbl("Polygon:") +
            selectOptions(
                "opt-poly",
                [["free", "Free Vertices"], ["5", "Pentagon (5)"], ["6", "Hexagon (6)"], ["star", "5-Star"], ["lbracket", "L-Bracket"]],
                options.polyMode,
            ) +
            `<button type="button" id="opt-poly-static" class="gbtn${options.polyStatic ? " active" : ""}">` +
            `${options.polyStatic ? "Static" : "Dynamic"}</button>` +
            (draft && draft.kind === "poly"
                ? '<button type="button" id="btn-finish-poly" class="gbtn btn-ochre">✓ Close Polygon</button>'
                : "");
    } else if (tool === "Cogwheel") {
        const [min, max] = ranges.teeth;
        html =
            lbl("Cogwheel Teeth:") +
            `<input id="opt-cog-teeth" class="ginput" style="width:62px" type="number" min="${min}" max="${max}" value="${options.cogTeeth}">` +
            `<span class="prop-val">${min}..${max}</span>`;
    } else if (tool === "Wheel") {
        html =
            lbl("Tire Grip:") +
            selectOptions(
                "opt-wheel-grip",
                [["0.08", "Drift (0.08)"], ["0.45", "Wet (0.45)"], ["1.0", "Road (1.00)"], ["1.6", "Sport (1.60)"], ["2.4", "Off-Road (2.40)"]],
                "",
            );
    } else if (tool === "Electric") {
        html =
            lbl("Device:") +
            selectOptions(
                "opt-elec-mode",
                [["Motor", "Motor (M)"], ["Light", "Lamp (L)"], ["Pump", "Fluid Pump (P)"], ["Electromagnet", "Magnet (B)"], ["Dynamo", "Dynamo (G)"]],
                options.electricMode,
            );
    } else if ((tool === "Cable" || tool === "Belt") && draft && draft.kind === "poly" && draft.pts.length >= 1) {
        html =
            lbl(`${tool}: ${draft.pts.length} pt(s)`) +
            `<button type="button" id="btn-finish-chain" class="gbtn btn-ochre">✓ Finish ${esc(tool)}</button>` +
            '<button type="button" id="btn-cancel-chain" class="gbtn">Cancel</button>';
    }
    return html;
}
