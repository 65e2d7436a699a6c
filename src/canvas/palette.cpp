/*
 * Holds the fixed colour tables behind the canvas: one StudioTheme goes in and a filled
 * CanvasPalette comes out by value. It keeps no state, so paint_scene can ask for a palette anew
 * on every call.
 */
#include "canvas/palette.h"

namespace kinora {

using gui::Color;

// The braces fill CanvasPalette by position, so the nine values must stay in the order its members
// are declared. The last, label_fill, is the one translucent colour. The red of the first,
// background, also decides in light_background whether scene_painter.cpp uses its colours for
// light canvases.
CanvasPalette canvas_palette(StudioTheme theme) {
    switch (theme) {
        case StudioTheme::LiquidOchre:
            return {Color::rgb(11, 7, 10),
                    Color::rgb(30, 18, 23),
                    Color::rgb(56, 32, 34),
                    Color::rgb(138, 76, 52),
                    Color::rgb(255, 247, 242),
                    Color::rgb(214, 182, 168),
                    Color::rgb(228, 164, 132),
                    Color::rgb(255, 138, 76),
                    Color::from_unmultiplied(21, 12, 16, 228)};
        case StudioTheme::SlateDark:
            return {Color::rgb(13, 18, 26),
                    Color::rgb(22, 30, 42),
                    Color::rgb(33, 46, 64),
                    Color::rgb(72, 98, 130),
                    Color::rgb(232, 239, 248),
                    Color::rgb(142, 160, 184),
                    Color::rgb(156, 174, 196),
                    Color::rgb(251, 191, 36),
                    Color::from_unmultiplied(15, 21, 31, 224)};
        case StudioTheme::PaperLight:
            return {Color::rgb(248, 250, 252),
                    Color::rgb(233, 238, 245),
                    Color::rgb(210, 220, 232),
                    Color::rgb(138, 154, 176),
                    Color::rgb(24, 33, 47),
                    Color::rgb(94, 108, 128),
                    Color::rgb(78, 92, 110),
                    Color::rgb(234, 88, 12),
                    Color::from_unmultiplied(255, 255, 255, 232)};
        case StudioTheme::Blueprint:
            return {Color::rgb(9, 22, 42),
                    Color::rgb(16, 38, 68),
                    Color::rgb(26, 58, 102),
                    Color::rgb(64, 128, 196),
                    Color::rgb(228, 242, 255),
                    Color::rgb(136, 178, 224),
                    Color::rgb(148, 194, 240),
                    Color::rgb(56, 189, 248),
                    Color::from_unmultiplied(10, 25, 48, 226)};
    }
    // Reached when theme holds a value outside the four cases. The recursion is one level deep,
    // because LiquidOchre returns from the switch.
    return canvas_palette(StudioTheme::LiquidOchre);
}

}  // namespace kinora
