#pragma once

// The canvas's labels are gathered while a frame is painted and drawn last, over every shape, laid out so
// that none covers another: a label whose spot is taken moves along its arrow, then up or down, then
// aside, and stays inside the canvas; one that finds no free spot nearby is left out, unless it belongs
// to the pointer or the selection, or names a body: a name looks further out first, and shows where it
// stands when even there it finds no room. A label off the canvas is left out too, unless it follows the
// pointer.
#include <cstdint>
#include <string>
#include <vector>

#include "canvas/palette.h"
#include "gui_kit/painter.h"

namespace kinora {

// Who keeps their spot: higher ranks are placed first.
enum class LabelRank : std::uint8_t {
    Vector,     // the value of a force or motion arrow: it can slide along its arrow
    Element,    // the reading of a scene element (cable, spring, belt, device, tank, arc)
    Name,       // a body's name set beside it: it looks further for room, and shows where none is found
    Selection,  // what the selection and the tool's picks show
    Pointer,    // what follows the pointer (previews, hints, the ruler)
};

class CanvasLabels {
public:
    // A label on the usual box, centred on `centre`; `along` is the unit direction it may slide in (its
    // arrow), or zero.
    void add(std::string text, gui::Color color, gui::Point centre, gui::Point along = {},
             LabelRank rank = LabelRank::Element);
    // Text without a box.
    void add_plain(std::string text, gui::Color color, gui::Point centre, gui::FontSpec font,
                   LabelRank rank = LabelRank::Vector);
    // A rectangle that labels keep clear of (a body's name drawn inside it, a device's disc, a circuit
    // box's title and pins).
    void keep_clear(gui::Rect r);
    // Whether `r` stays clear of every rectangle kept clear so far.
    bool clear_of_kept(const gui::Rect& r) const;

    // Lays out and draws every label added since the last call, then forgets them. Returns the rectangles
    // drawn (boxes, and plain texts' extents), in drawing order.
    std::vector<gui::Rect> paint(const gui::Painter& painter, const CanvasPalette& palette);

    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        std::string text;
        gui::Color color;
        gui::Point centre;
        gui::Point along;
        LabelRank rank;
        bool boxed;
        gui::FontSpec font;
    };
    std::vector<Entry> entries_;
    std::vector<gui::Rect> clear_;
};

}  // namespace kinora
