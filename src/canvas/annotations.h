#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "canvas/camera.h"
#include "canvas/labels.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "services/theme.h"

namespace kinora {

// The tool palette's icons; the order is the icons' own, not the tools'.
enum class ToolGlyph : std::uint8_t {
    Select = 0,
    Block = 1,
    Ball = 2,
    Ramp = 3,
    Wall = 4,
    Polygon = 5,
    Cog = 6,
    Wheel = 7,
    Electric = 8,
    Pulley = 9,
    Spring = 10,
    Cable = 11,
    Belt = 12,
    Rod = 13,
    PinMotor = 14,
    Force = 15,
    Launch = 16,
    Water = 17,
    Ruler = 18
};
inline constexpr int kToolGlyphCount = 19;

// Proportional 10.5 px text on a small rounded box of the palette's label fill, centred on `centre`. A text
// colour that would not read on the box (yellow on the light theme's white) is darkened or lightened just
// enough.
void paint_label(const gui::Painter& painter, std::string_view text, gui::Color text_color,
                 const CanvasPalette& palette, gui::Point centre);
// The size of the box `paint_label` draws for this text.
gui::Point label_box_size(const gui::Painter& painter, std::string_view text);
// The colour `paint_label` draws a text of `text_color` in.
gui::Color label_text_color(gui::Color text_color, const CanvasPalette& palette);
// A vector arrow with a filled head and an optional value label beyond its tip, clear of the head;
// shorter than 3 px draws nothing. With `labels` the label joins the frame's layout (free to slide along
// the arrow) instead of being drawn at once.
void paint_arrow(const gui::Painter& painter, gui::Color color, std::optional<std::string_view> label,
                 const CanvasPalette& palette, gui::Point start, gui::Point tip, float width,
                 CanvasLabels* labels = nullptr, LabelRank rank = LabelRank::Vector);
// The Ruler tool's measurement from world point a to b: dashed legs, the segment, end dots and a label.
void paint_ruler(const gui::Painter& painter, const gui::Rect& rect, const Camera& camera, StudioTheme theme,
                 Vec2 a, Vec2 b, CanvasLabels* labels = nullptr);
// One tool icon inside a button rectangle (22 px square in the palette).
void paint_tool_glyph(const gui::Painter& painter, const gui::Rect& button, ToolGlyph glyph,
                      gui::Color color);

}  // namespace kinora
