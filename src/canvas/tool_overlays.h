#pragma once

// What the canvas draws over the scene for the tools: the selected body's handles, the belt and cable
// being built, and the curved wire of electric links. Each draws from its arguments alone.
#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/camera.h"
#include "canvas/labels.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"
#include "services/theme.h"

namespace kinora {

// What the tools draw label their parts on `labels` when given (laid out with the scene's), else at once.

// Rotation handle (not for pulleys), polygon vertex handles and, while it moves, the launch handle. The
// rotation handle's dashed line is drawn only where it crosses the canvas, however far the body reaches.
void paint_selection_handles(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                             const Camera& camera, StudioTheme theme, CanvasLabels* labels = nullptr);

// The picked connectors numbered #1…, the loop through them and the next node (the hovered connector or
// the pointer), and the hint; green while a click would close the belt. Ids the scene has not are looked
// up in `planned`, the connectors the belt will mount once closed.
void paint_belt_tool_preview(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                             const std::vector<std::uint64_t>& picked, std::optional<std::uint64_t> hovered,
                             Vec2 pointer, const Camera& camera, const CanvasPalette& palette,
                             CanvasLabels* labels = nullptr, const std::vector<BeltConnector>& planned = {});

// The cable from its start over the chosen pulleys to the pointer, with its length.
void paint_cable_tool_preview(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                              const Anchor& start, const std::vector<PulleyWaypoint>& waypoints, Vec2 pointer,
                              const Camera& camera, const CanvasPalette& palette,
                              CanvasLabels* labels = nullptr);

// A wire bowing out horizontally from both ends; with a flow above 0.05, three dots run along it.
void paint_link_wire(const gui::Painter& painter, gui::Color color, gui::Point start, gui::Point end,
                     double flow, double time);

}  // namespace kinora
