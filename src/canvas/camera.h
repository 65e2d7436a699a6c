#pragma once

#include "gui_kit/types.h"
#include "model/vec2.h"

namespace kinora {

// The view of the physics canvas: the world point shown at the centre of the canvas rectangle and the
// scale in pixels per metre.
struct Camera {
    Vec2 centre{0.0, 3.2};
    double scale = 68.0;
    friend bool operator==(const Camera&, const Camera&) = default;
};

// World metres (y up) to canvas points (y down) in double precision, for geometry that is clipped to the
// canvas before it is narrowed.
inline Vec2 world_to_screen_exact(const Camera& camera, const gui::Rect& rect, Vec2 world) {
    const double cx = (static_cast<double>(rect.left) + rect.right) / 2.0;
    const double cy = (static_cast<double>(rect.top) + rect.bottom) / 2.0;
    return {cx + (world.x - camera.centre.x) * camera.scale, cy - (world.y - camera.centre.y) * camera.scale};
}

// The same narrowed to canvas points.
inline gui::Point world_to_screen(const Camera& camera, const gui::Rect& rect, Vec2 world) {
    const Vec2 p = world_to_screen_exact(camera, rect, world);
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

inline Vec2 screen_to_world(const Camera& camera, const gui::Rect& rect, gui::Point screen) {
    const double cx = (static_cast<double>(rect.left) + rect.right) / 2.0;
    const double cy = (static_cast<double>(rect.top) + rect.bottom) / 2.0;
    return {camera.centre.x + (screen.x - cx) / camera.scale,
            camera.centre.y - (screen.y - cy) / camera.scale};
}

}  // namespace kinora
