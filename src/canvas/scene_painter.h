#pragma once

#include <optional>
#include <string>

#include "canvas/camera.h"
#include "canvas/labels.h"
#include "canvas/paint_context.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"
#include "model/selection.h"
#include "model/view.h"
#include "physics/runtime.h"

namespace kinora {

// The whole physics scene in its fixed order of passes: background, grid, tanks, trails, preview arcs,
// bodies (static, dynamic, then pulleys), the grid's numbers, cables, belt connectors, belts, rods,
// springs, pins, devices and circuit boxes, the force and motion vectors, and last every label, laid out
// clear of each other. With `labels` the labels are left on that board for the caller to paint after its
// own overlays. Reads everything, changes nothing.
void paint_scene(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                 const SceneRuntime& runtime, const Camera& camera, const ViewOptions& view,
                 StudioTheme theme, std::optional<Selection> selection, CanvasLabels* labels = nullptr);

// The textbook vectors over the scene: applied forces, each dynamic body's free-body diagram, the weight's
// split along its support, and velocity and acceleration. Their labels go to the context's board when it
// has one.
void paint_force_vectors(const PaintContext& v);

// A tank's caption: its label and density, "{label} (ρ={density})", or the label alone when it already
// names that density.
std::string tank_caption(const FluidZone& tank);

// A zig-zag spring of `coils` coils between two screen points.
void paint_spring_coil(const gui::Painter& painter, gui::Color color, unsigned coils, gui::Point a,
                       gui::Point b, float width, float amplitude);

// Arrow length in px of a force of `newtons`: proportional at first, then with the square root, 22..210.
float force_length_px(double vector_scale, double newtons);

// The camera that frames the whole scene in `rect` (ground slabs left out, down to y = −0.6 m at least).
Camera fit_camera(const Scene& scene, const gui::Rect& rect);
// Zooms by `factor` (clamped to 0.7..1.4; scale 14..320 px/m) keeping the world point under `point`.
void zoom_camera_at(Camera& camera, const gui::Rect& rect, gui::Point point, double factor);

}  // namespace kinora
