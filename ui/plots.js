// Live telemetry chart of the graphs drawer.
import { themePalette } from "./utils.js";

const AXIS_FONT = "10px JetBrains Mono, monospace";

function drawEmpty(ctx, w, h, message, pal) {
    ctx.fillStyle = pal.inkMuted;
    ctx.font = "12px system-ui, sans-serif";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(message, w / 2, h / 2);
}

function series(name, color, list, fx, fy) {
    const pts = [];
    for (const s of list) {
        const x = s[fx];
        const y = s[fy];
        if (typeof x === "number" && typeof y === "number") pts.push([x, y]);
    }
    return { name, color, pts };
}

function buildSeries(channel, energies, samples, pal) {
    if (channel === "energy") {
        return {
            xName: "t (s)",
            list: [
                series("Ek", pal.cyan, energies, "t", "ek"),
                series("Ep", pal.emerald, energies, "t", "ep"),
                series("Ee", pal.violet, energies, "t", "ee"),
                series("Etot", pal.accent, energies, "t", "etot"),
            ],
        };
    }
    if (channel === "kinematics") {
        return {
            xName: "t (s)",
            list: [
                series("|v| (m/s)", pal.cyan, samples, "t", "speed"),
                series("|a| (m/s²)", pal.amber, samples, "t", "accel"),
            ],
        };
    }
    if (channel === "position") {
        const list = [series("y (m)", pal.emerald, samples, "t", "y")];
        // The studio's samples carry no vertical velocity today; plot it only when they do.
        const vy = series("vy (m/s)", pal.rose, samples, "t", "vy");
        if (vy.pts.length > 0) list.push(vy);
        return { xName: "t (s)", list };
    }
    return { xName: "x (m)", list: [series("vx vs x", pal.accent, samples, "x", "vx")] };
}

export function drawTelemetryPlot(ctx, w, h, historyData, channel, selectedBodyId) {
    const pal = themePalette();
    ctx.clearRect(0, 0, w, h);
    const L = 44;
    const T = 14;
    const pw = Math.max(40, w - 58);
    const ph = Math.max(40, h - 36);
    ctx.fillStyle = pal.light ? "rgba(248, 250, 255, 0.72)" : "rgba(10, 6, 9, 0.45)";
    ctx.fillRect(L, T, pw, ph);
    ctx.strokeStyle = pal.gridMajor;
    ctx.lineWidth = 1;
    ctx.strokeRect(L, T, pw, ph);

    const energies = (historyData && historyData.energies) || [];
    let samples = [];
    if (historyData && historyData.bodies && selectedBodyId) {
        samples = historyData.bodies[String(selectedBodyId)] || [];
    }
    if (channel === "energy" && energies.length < 2) {
        drawEmpty(ctx, w, h, "Press Play to record Ek, Ep, Ee, and Etot over time", pal);
        return;
    }
    if (channel !== "energy" && samples.length < 2) {
        drawEmpty(ctx, w, h, "Select a dynamic body & press Play to plot telemetry", pal);
        return;
    }
    const { xName, list } = buildSeries(channel, energies, samples, pal);

    let xmin = Infinity;
    let xmax = -Infinity;
    let ymin = Infinity;
    let ymax = -Infinity;
    for (const s of list) {
        for (const [x, y] of s.pts) {
            if (x < xmin) xmin = x;
            if (x > xmax) xmax = x;
            if (y < ymin) ymin = y;
            if (y > ymax) ymax = y;
        }
    }
    if (!Number.isFinite(xmin) || xmax - xmin < 1e-6) {
        xmin -= 0.5;
        xmax += 0.5;
    }
    if (!Number.isFinite(ymin) || ymax - ymin < 1e-6) {
        ymin -= 0.5;
        ymax += 0.5;
    } else {
        const m = 0.1 * (ymax - ymin);
        ymin -= m;
        ymax += m;
    }
    const X = (x) => L + ((x - xmin) / (xmax - xmin)) * pw;
    const Y = (y) => T + ph - ((y - ymin) / (ymax - ymin)) * ph;

    ctx.strokeStyle = pal.gridMinor;
    ctx.beginPath();
    for (let i = 1; i <= 3; i++) {
        const gy = T + (ph * i) / 4;
        ctx.moveTo(L, gy);
        ctx.lineTo(L + pw, gy);
    }
    ctx.stroke();

    ctx.lineWidth = 1.9;
    ctx.lineJoin = "round";
    for (const s of list) {
        if (s.pts.length === 0) continue;
        ctx.strokeStyle = s.color;
        ctx.beginPath();
        s.pts.forEach(([x, y], i) => {
            if (i === 0) ctx.moveTo(X(x), Y(y));
            else ctx.lineTo(X(x), Y(y));
        });
        ctx.stroke();
    }

    ctx.fillStyle = pal.inkMuted;
    ctx.font = AXIS_FONT;
    ctx.textBaseline = "alphabetic";
    ctx.textAlign = "right";
    ctx.fillText(ymax.toFixed(1), 39, 23);
    ctx.fillText(ymin.toFixed(1), 39, T + ph);
    ctx.textAlign = "left";
    ctx.fillText(`${xName}: ${xmin.toFixed(1)} .. ${xmax.toFixed(1)}`, 44, h - 6);

    let lx = 52;
    for (const s of list) {
        ctx.fillStyle = s.color;
        ctx.fillRect(lx, 20, 10, 3);
        ctx.fillText(s.name, lx + 14, 24);
        lx += ctx.measureText(s.name).width + 28;
    }
}
