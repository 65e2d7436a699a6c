// The physics camera (cx, cy, ppm): world points in metres with y up, canvas points in CSS pixels
// with y down; how the view's fit and the wheel move it.

export function worldToScreen(wx, wy, cam, w, h) {
    return [w / 2 + (wx - cam.cx) * cam.ppm, h / 2 - (wy - cam.cy) * cam.ppm];
}

export function screenToWorld(sx, sy, cam, w, h) {
    return [cam.cx + (sx - w / 2) / cam.ppm, cam.cy - (sy - h / 2) / cam.ppm];
}

// One wheel notch in (zoomIn) or out about the canvas point (sx, sy), which stays over the same world
// point; size: the canvas's {w, h} in CSS pixels.
export function zoomCamera(cam, sx, sy, size, zoomIn) {
    const before = screenToWorld(sx, sy, cam, size.w, size.h);
    cam.ppm = Math.min(240, Math.max(12, cam.ppm * (zoomIn ? 1.12 : 0.89)));
    const after = screenToWorld(sx, sy, cam, size.w, size.h);
    cam.cx += before[0] - after[0];
    cam.cy += before[1] - after[1];
}

// Frames the scene's bodies, tanks and circuit boxes in seen, the part of the canvas that no panel
// covers ({x, y, w, h} in canvas pixels), of a canvas of size.w by size.h.
export function frameScene(cam, snap, seen, size) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    const expand = (x, y, r) => {
        x0 = Math.min(x0, x - r);
        x1 = Math.max(x1, x + r);
        y0 = Math.min(y0, y - r);
        y1 = Math.max(y1, y + r);
    };
    const bodies = snap.bodies || [];
    const skipGround = bodies.length > 1 || (snap.circuits || []).length > 0;
    for (const b of bodies) {
        if (skipGround && b.label === "Ground") continue;
        if (b.polygon_world) for (const p of b.polygon_world) expand(p[0], p[1], 0.25);
        else {
            const r = b.shape_params && b.shape_params.radius;
            expand(b.pos[0], b.pos[1], r ? r : 0.6);
        }
    }
    for (const f of snap.fluids || []) expand(f.pos[0], f.pos[1], 0.55 * Math.max(f.width, f.height));
    for (const c of snap.circuits || []) expand(c.center[0], c.center[1], 1.5);
    if (!Number.isFinite(x0)) {
        x0 = -6;
        x1 = 6;
        y0 = -1;
        y1 = 5;
    }
    const spanX = Math.max(4, x1 - x0 + 2.4);
    const spanY = Math.max(3, y1 - y0 + 2.0);
    cam.ppm = Math.min(140, Math.max(18, Math.min(Math.max(320, seen.w) / spanX, Math.max(240, seen.h) / spanY)));
    // The scene's centre goes to the centre of what the panels leave of the canvas, not the canvas's.
    cam.cx = (x0 + x1) / 2 - (seen.x + seen.w / 2 - size.w / 2) / cam.ppm;
    cam.cy = (y0 + y1) / 2 + (seen.y + seen.h / 2 - size.h / 2) / cam.ppm;
}
