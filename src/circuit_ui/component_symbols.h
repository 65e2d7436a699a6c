#pragma once

#include <optional>

#include "circuit/schematic.h"
#include "circuit/solver.h"
#include "circuit_ui/lab_editor.h"
#include "gui_kit/painter.h"
#include "services/theme.h"

namespace kinora::lab {

// The fixed colours of the schematic: selection and current dots, live wires, the + pin, idle leads.
inline constexpr gui::Color kSky = gui::Color::rgb(56, 189, 248);
inline constexpr gui::Color kYellow = gui::Color::rgb(250, 204, 21);
inline constexpr gui::Color kGreen = gui::Color::rgb(34, 197, 94);
inline constexpr gui::Color kRed = gui::Color::rgb(239, 68, 68);
inline constexpr gui::Color kGrey = gui::Color::rgb(148, 163, 184);

// The schematic canvas's colours per theme.
struct LabColors {
    gui::Color background{};
    gui::Color grid{};
    gui::Color axis{};
    gui::Color symbol_text{};
    gui::Color zoom_fill{};
};
LabColors lab_colors(StudioTheme theme);

// Where a grid point shows on the canvas `rect` (grid y grows downwards), and the grid point a screen
// point belongs to (nearest, halves away from zero).
gui::Point grid_to_screen(const CircuitLabEditor& lab, const gui::Rect& rect, double gx, double gy);
GridPoint screen_to_grid(const CircuitLabEditor& lab, const gui::Rect& rect, gui::Point p);

// One component's standard symbol with its leads, pins and label; the reading feeds the lamp's glow and
// the OUT port's figures. With the canvas's `background`, coloured texts that would not read on it (yellow
// and sky on the light theme, white on a light tag) are darkened or lightened just enough.
void paint_component_symbol(const CircuitLabEditor& lab, const gui::Painter& painter, const gui::Rect& rect,
                            const CircuitComponent& component, bool selected,
                            const std::optional<ComponentReading>& reading, gui::Color text,
                            std::optional<gui::Color> background = std::nullopt);

// Every component of the editor's schematic that reaches the canvas, with its reading from the solution,
// the selected one marked; each label keeps clear of the other parts and of the labels placed before it
// (its own side, the other side, as name over reading, then further out), so that readings never sit on a
// neighbour's symbol.
void paint_schematic_symbols(const CircuitLabEditor& lab, const gui::Painter& painter, const gui::Rect& rect,
                             gui::Color text, gui::Color background);

}  // namespace kinora::lab
