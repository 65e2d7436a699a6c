// The physics camera: world points in metres with y up, canvas points in CSS pixels with y down.

export function worldToScreen(wx, wy, cam, w, h) {
    return [w / 2 + (wx - cam.cx) * cam.ppm, h / 2 - (wy - cam.cy) * cam.ppm];
}

export function screenToWorld(sx, sy, cam, w, h) {
    return [cam.cx + (sx - w / 2) / cam.ppm, cam.cy - (sy - h / 2) / cam.ppm];
}
