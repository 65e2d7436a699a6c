// The live readouts: the HUD line, the Inspector's forces and kinematics and the formulas, written
// from the page's copy of the scene, and how often the play loop refreshes them.
import { asWritten, fx, mag } from "./drawer_panels.js";
import { page } from "./page_state.js";

const $ = (id) => document.getElementById(id);

// Readouts refresh several times a second: unchanged texts are left alone, so the page does no
// layout work for them.
function setText(id, text) {
    const el = $(id);
    if (el && el.textContent !== text) el.textContent = text;
}

function setHtml(el, html) {
    if (el && el.innerHTML !== html) el.innerHTML = html;
}

// rightTab: the drawer's tab, whose readouts are written.
function writeReadouts(snap, bodyById, rightTab) {
    const e = snap.energy || {};
    const bodies = snap.bodies || [];
    const count = `${bodies.length} ${bodies.length === 1 ? "body" : "bodies"}`;
    setText("hud-stats", `t = ${fx(snap.sim_time, 2)} s · Etot = ${fx(e.total, 2)} J · ${count}`);
    const sel = snap.selection;
    const b = sel && sel.kind === "Body" ? bodyById.get(sel.id) : null;
    if (rightTab === "formulas") {
        const energyBox = $("live-form-energy");
        if (energyBox) {
            const wnc = Number(e.w_nc || 0);
            setHtml(energyBox, [
                `Ek = ½mv² + ½Iω² = ${fx(e.ek, 3)} J`,
                `Ep = mgy         = ${fx(e.ep_grav, 3)} J`,
                `Ee = ½k(Δx)²     = ${fx(e.ep_elastic, 3)} J`,
                `Etot             = ${fx(e.total, 3)} J`,
                `W_nc = E − E0    = ${wnc >= 0 ? "+" : ""}${wnc.toFixed(3)} J`,
            ].join("<br>"));
        }
        if (b && $("live-form-body")) {
            const G = b.mass * ((snap.settings && snap.settings.gravity) || 0);
            setHtml($("live-form-body"), [
                `Weight   G = mg   = ${fx(G, 3)} N`,
                `Area     A        = ${fx(b.area, 3)} m²`,
                `Density  ρ = m/A  = ${fx(b.density, 3)} kg/m²`,
                `Inertia  I        = ${fx(b.inertia, 4)} kg·m²`,
                `Momentum |p| = mv = ${fx(b.mass * mag(b.vel), 3)} kg·m/s`,
            ].join("<br>"));
        }
        if (b && !b.is_static && $("live-form-wd-title") && $("live-form-wd")) {
            const wd = b.weight_decomp;
            if (wd) {
                const gn = mag(wd.normal);
                const gt = mag(wd.tangential);
                setHtml($("live-form-wd-title"), `Weight Decomposition ${asWritten(`(α = ${fx(wd.alpha_deg, 1)}°)`)}`);
                setHtml($("live-form-wd"), [
                    "G = Gn + Gt  (G² = Gn² + Gt²)",
                    `Gt = mg sin α = ${fx(gt, 2)} N`,
                    `Gn = mg cos α = ${fx(gn, 2)} N`,
                    `Ff,max = μs Gn = ${fx(b.mu_s * gn, 2)} N`,
                ].join("<br>"));
            } else {
                const G = b.mass * ((snap.settings && snap.settings.gravity) || 0);
                setHtml($("live-form-wd-title"), `Weight Decomposition ${asWritten("(α = 0.0°)")}`);
                setHtml($("live-form-wd"), ["Gt = mg sin 0° = 0.00 N", `Gn = mg cos 0° = ${fx(G, 2)} N`].join("<br>"));
            }
        }
        return;
    }
    if (rightTab !== "inspector" || !b) return;
    const t = b.telem || {};
    setText("live-v", `${fx(mag(b.vel), 3)} m/s`);
    setText("live-a", `${fx(mag(t.accel), 3)} m/s²`);
    setText("live-g", `${fx(mag(t.gravity), 2)} N`);
    setText("live-nft", `${fx(mag(t.normal), 2)} / ${fx(mag(t.friction), 2)} / ${fx(mag(t.tension), 2)} N`);
    setText("live-fnet", `${fx(mag(t.net), 2)} N`);
    if ($("live-gt-lbl")) {
        const wd = b.weight_decomp;
        if (wd) {
            setText("live-gt-lbl", `Gt (sin ${fx(wd.alpha_deg, 1)}°)`);
            setText("live-gn-lbl", `Gn (cos ${fx(wd.alpha_deg, 1)}°)`);
            setText("live-gt-val", `${fx(mag(wd.tangential), 2)} N`);
            setText("live-gn-val", `${fx(mag(wd.normal), 2)} N`);
            $("live-gn-row").classList.remove("hidden");
        } else {
            setText("live-gt-lbl", "Gt / Gn (α = 0°)");
            setText("live-gt-val", `0.00 / ${fx(mag(t.gravity), 2)} N`);
            $("live-gn-row").classList.add("hidden");
        }
    }
}

// Unforced refreshes (the frame loop's) come at most this often. Without a GPU the web view paints the
// whole window again after any change to the page's text or style, while a frame of the viewport
// repaints only what changed on the canvas: four refreshes a second instead of eleven leave the
// readouts readable and the playing scene its frame rate.
const READOUT_MS = 250;

// A refresh was skipped since the last one: the readouts show an older state than the snapshot.
let readoutsBehind = false;

export function updateLiveReadouts(force = false) {
    if (!page.snap) return;
    const now = performance.now();
    if (!force && now - page.lastHudUpdateMs < READOUT_MS) {
        readoutsBehind = true;
        return;
    }
    page.lastHudUpdateMs = now;
    readoutsBehind = false;
    writeReadouts(page.snap, page.bodyById, page.rightTab);
}

// The refresh a throttled one skipped, made now (the loop goes to sleep).
export function catchUpReadouts() {
    if (readoutsBehind) updateLiveReadouts(true);
}
