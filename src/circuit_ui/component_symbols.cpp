/*
 * Draws circuit parts as standard symbols on a canvas that can be panned and zoomed, and maps
 * points between grid and screen. A part's position and pins become a local frame, its leads, pins
 * and body are drawn in that frame, and its label comes back undrawn so that the caller can choose
 * the spot. A single part gets its label at the default distance, while the whole schematic is
 * measured first and several spots are tried for each label. Nothing is kept between calls: view,
 * readings and lab time come from the editor, which is only read.
 */
#include "circuit_ui/component_symbols.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "circuit_ui/lab_panels.h"
#include "gui_kit/contrast.h"

namespace kinora::lab {

using gui::Color;
using gui::Point;
using gui::Stroke;

namespace {

constexpr Color kWhite = Color::white();

// How far a pan can take the view: a grid point beyond this is still a number, never an overflow.
constexpr double kGridLimit = 1e15;

// Rounds to a grid coordinate without ever making an invalid conversion. Infinity and NaN, which a
// cell size of zero would produce, become 0, and the clamp comes before the cast because
// converting a double outside the range of int64 is undefined. Up to 1e15 a double still holds
// each whole number exactly.
std::int64_t nearest(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(v, -kGridLimit, kGridLimit)));
}

Point screen_of(const CircuitLabEditor& lab, const gui::Rect& rect, GridPoint p) {
    return grid_to_screen(lab, rect, static_cast<double>(p.x), static_cast<double>(p.y));
}

// The symbol's frame on screen: its centre c, one cell s, the direction d from pin 0 to pin 1 and the
// normal n beside it, and the ends A and B of the leads.
struct Frame {
    Point c;
    float s = 0.0f;
    Point d;
    Point n;
    Point a;
    Point b;
    // Turns symbol coordinates in cells into a screen point, so one set of numbers serves every
    // rotation and zoom. With s = 40, at(-0.22, 0.26) lies 8.8 pixels from the centre towards pin
    // 0 and 10.4 pixels along the normal.
    Point at(float along, float across) const { return c + d * (along * s) + n * (across * s); }
};

// The colours and lead stroke for one part. Without a background the text colours pass through
// unchanged, as there is nothing to measure contrast against.
struct Look {
    Stroke lead;
    Color text;
    std::optional<Color> background;  // the canvas's, when known: texts are made to read on it
    Color readable(Color c) const { return background ? gui::readable_on(c, *background) : c; }
    // A text on a translucent fill of the symbol.
    Color readable_over(Color c, Color fill) const {
        // The fill lets the canvas show through, so it is first blended with the background;
        // contrast is then judged against the colour really seen behind the text.
        return background ? gui::readable_on(c, gui::composite(fill, *background)) : c;
    }
};

// A part's label: its text, size and colour, drawn beside it at k cells along the normal.
struct SymbolLabel {
    std::string text;
    float size = 10.5f;
    Color color{};
    // The sign chooses the side of the part: placement tries -k to mirror the label across the
    // symbol.
    float k = 0.62f;
};

// Where a label at k cells along the normal goes. Beside an upright part the text starts there instead of
// being centred on it, so that it clears the symbol.
struct LabelSpot {
    Point at;
    gui::Align2 anchor = gui::kCenterCenter;
};
// The sign of n.x * k tells on which side of an upright part the spot lies. With d pointing down
// the screen, n is (-1, 0), so k = 0.62 gives a spot on the left and the text is anchored by its
// right edge, growing away from the symbol; -0.62 mirrors both.
LabelSpot label_spot(const Frame& f, float k) {
    gui::Align2 anchor = gui::kCenterCenter;
    if (std::abs(f.n.x) > std::abs(f.n.y)) anchor = f.n.x * k < 0.0f ? gui::kRightCenter : gui::kLeftCenter;
    return {f.c + f.n * (k * f.s), anchor};
}

// Gives the box that a text of this size fills when drawn at this anchor, for the overlap and edge
// tests. A text 40 pixels wide starts 20 pixels left of the point when centred and 40 pixels left
// when anchored by its right edge.
gui::Rect text_rect(Point at, gui::Align2 anchor, Point size) {
    auto offset = [](gui::Align a, float extent) {
        return a == gui::Align::Min ? 0.0f : a == gui::Align::Center ? extent / 2.0f : extent;
    };
    return gui::Rect::from_min_size({at.x - offset(anchor.x, size.x), at.y - offset(anchor.y, size.y)}, size);
}

// A rectangle with sides along the screen axes, whatever the rotation (ports and the pot's body).
gui::Rect upright(const Frame& f, float w, float h) {
    return gui::Rect::from_center_size(f.c, {w * f.s, h * f.s});
}

// Used both to measure a port's tag and to draw it; with two different fonts the name could
// outgrow its box.
constexpr gui::FontSpec kTagFont{gui::FontFace::Proportional, 10.5f};

// A port's tag: w × h cells, widened to hold its white name, which would otherwise spill onto the canvas
// (unreadable on the light theme's background); it returns how many cells of the label's distance k the
// tag now covers beside an upright port, so that the label moves out as far.
gui::Rect port_tag(const gui::Painter& p, const Frame& f, float w, float h, const std::string& name,
                   float& k) {
    // The 8 extra pixels leave 4 on either side of the name. With s = 40 and w = 0.92 the tag is
    // 36.8 pixels wide at least; a name of 60 pixels makes it 68.
    const float width = std::max(w * f.s, p.text_size(name, kTagFont).x + 8.0f);
    // Half of the added width, in cells, goes onto k: from 36.8 to 68 pixels at s = 40 adds 0.39,
    // so 0.62 becomes 1.01. Labels above or below need no shift because the height stays the same.
    // The test on f.s avoids a division by zero.
    if (std::abs(f.n.x) > std::abs(f.n.y) && f.s > 0.0f) k += (width - w * f.s) / 2.0f / f.s;
    return gui::Rect::from_center_size(f.c, {width, h * f.s});
}

void paint_ground(const gui::Painter& p, Point pin, float s, const Stroke& lead) {
    p.circle_filled(pin, 3.6f, kGrey);
    const float y = pin.y + 0.25f * s;
    p.line(pin, {pin.x, y}, lead);
    // The first number of each pair is a drop in pixels, the second a half width in cells. Zooming
    // therefore widens the bars but leaves them 4.5 pixels apart.
    const std::array<std::pair<float, float>, 3> bars = {{{0.0f, 0.42f}, {4.5f, 0.27f}, {9.0f, 0.12f}}};
    for (const auto& [down, half] : bars)
        p.line({pin.x - half * s, y + down}, {pin.x + half * s, y + down}, lead);
}

// Clamps before narrowing, since converting an out-of-range double to uint8_t is undefined. The
// clamp lets NaN through, so callers must pass a finite value.
std::uint8_t alpha_of(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Draws the part's body and returns its label.
SymbolLabel paint_body(const CircuitLabEditor& lab, const gui::Painter& p, const Frame& f,
                       const CircuitComponent& comp, const std::optional<ComponentReading>& reading,
                       const Look& look) {
    const float s = f.s;
    const std::string& name = comp.label;
    SymbolLabel label;
    // Only records the label; drawing waits until a spot has been chosen. The painter and frame
    // arguments are not used.
    auto label_at = [&](const gui::Painter&, const Frame&, float k, std::string text, float size,
                        Color color) {
        label = {std::move(text), size, color, k};
    };
    // The branch is picked at compile time from the type held in comp.kind. A kind without a
    // branch, such as Ground, compiles without complaint and leaves the body undrawn and the label
    // empty, so a new kind needs its own branch here.
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery>) {
                // The long plate is +, on the side of pin 0.
                p.line(f.at(-0.16f, -0.44f), f.at(-0.16f, 0.44f), {2.6f, kRed});
                p.line(f.at(0.16f, -0.24f), f.at(0.16f, 0.24f), {4.0f, kSky});
                // These are the battery's own stored values, not the solver's reading: a voltage
                // of 12 and a soc of 0.9 show as "12.0V (90%)" after the name.
                label_at(p, f, 0.62f, fmt::format("{} {:.1f}V ({:.0f}%)", name, k.voltage, k.soc * 100.0),
                         10.5f, look.text);
            } else if constexpr (std::is_same_v<K, SolarPanel>) {
                const gui::Rect sq = upright(f, 0.9f, 0.9f);
                p.rect(sq, 4.0f, Color::from_unmultiplied(37, 99, 235, 160), look.lead);
                const Stroke cell{1.0f, Color::rgb(173, 216, 230)};
                p.line({sq.left, f.c.y}, {sq.right, f.c.y}, cell);
                p.line({f.c.x, sq.top}, {f.c.x, sq.bottom}, cell);
                label_at(p, f, 0.68f, fmt::format("{} ☀{:.0f}%", name, k.irradiance * 100.0), 10.5f, kYellow);
            } else if constexpr (std::is_same_v<K, Dynamo>) {
                p.circle(f.c, 0.42f * s, Color::from_unmultiplied(217, 119, 6, 95), look.lead);
                // The angle is speed times lab time, so no angle has to be stored between frames.
                // The speed counts as at least 1.5 and loses its sign: the spoke turns the same
                // way for either direction, and -4 at lab time 0.5 gives an angle of 2 radians.
                const double angle = std::max(std::abs(k.manual_omega), 1.5) * lab.lab_time;
                const Point spoke =
                    Point{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))} *
                    (0.3f * s);
                p.line(f.c - spoke, f.c + spoke, {2.0f, kYellow});
                p.text(f.c, gui::kCenterCenter, "G", {gui::FontFace::Proportional, 12.0f},
                       look.readable_over(kWhite, Color::from_unmultiplied(217, 119, 6, 95)));
                label_at(p, f, 0.66f, name, 10.5f, look.text);
            } else if constexpr (std::is_same_v<K, Resistor>) {
                // Starts and ends on the lead ends a and b, so the zigzag joins the leads without
                // a gap.
                const std::array<Point, 7> zigzag = {f.a,
                                                     f.at(-0.3f, 0.22f),
                                                     f.at(-0.15f, -0.22f),
                                                     f.at(0.0f, 0.22f),
                                                     f.at(0.15f, -0.22f),
                                                     f.at(0.3f, 0.22f),
                                                     f.b};
                p.polyline(zigzag, look.lead);
                label_at(p, f, 0.52f, fmt::format("{} {:.1f}Ω", name, k.resistance), 10.5f, look.text);
            } else if constexpr (std::is_same_v<K, Potentiometer>) {
                p.rect(upright(f, 0.84f, 0.44f), 2.0f, Color::transparent(), look.lead);
                // This is the opposite of the normal n, so the wiper's tick comes from the side
                // away from the label's first spot. It runs from 0.45 to 0.18 cells off the centre
                // and so ends inside the box.
                const Point side{f.d.y, -f.d.x};
                p.line(f.c + side * (0.45f * s), f.c + side * (0.18f * s), {2.0f, kYellow});
                // A total of 24 at position 0.05 shows 1.2Ω. Positions outside 0 to 1 are clamped,
                // and the figure never falls below 0.1Ω, even at position 0.
                const double in_circuit = std::max(k.r_total * std::clamp(k.position, 0.0, 1.0), 0.1);
                label_at(p, f, 0.56f, fmt::format("{} {:.1f}Ω", name, in_circuit), 10.5f, look.text);
            } else if constexpr (std::is_same_v<K, Capacitor>) {
                for (float along : {-0.12f, 0.12f})
                    p.line(f.at(along, -0.4f), f.at(along, 0.4f), {2.6f, kSky});
                // Capacitance is shown in thousandths and without decimals: 0.08 reads "80mF".
                label_at(p, f, 0.62f, fmt::format("{} {:.0f}mF", name, k.capacitance * 1000.0), 10.5f,
                         look.text);
            } else if constexpr (std::is_same_v<K, Diode>) {
                // Anode (pin 0) on the triangle's flat side, the bar at the cathode.
                const std::array<Point, 3> triangle = {f.at(-0.22f, -0.26f), f.at(-0.22f, 0.26f),
                                                       f.at(0.22f, 0.0f)};
                p.convex_polygon(triangle, Color::rgb(245, 158, 11), look.lead);
                p.line(f.at(0.22f, -0.28f), f.at(0.22f, 0.28f), {2.8f, look.text});
                label_at(p, f, 0.55f, name, 10.0f, look.text);
            } else if constexpr (std::is_same_v<K, Switch>) {
                p.circle_filled(f.a, 3.5f, look.text);
                p.circle_filled(f.b, 3.5f, look.text);
                if (k.closed) {
                    p.line(f.a, f.b, {3.0f, kGreen});
                } else {
                    // The open blade starts at a, 0.42 cells before the centre, so its tip lies
                    // 0.30 past the centre and 0.36 to the side, clear of the contact at b.
                    p.line(f.a, f.a + f.d * (0.72f * s) + f.n * (0.36f * s), {3.0f, kRed});
                }
                label_at(p, f, 0.58f, fmt::format("{} ({})", name, k.closed ? "ON" : "OFF"), 10.5f,
                         k.closed ? kGreen : kRed);
            } else if constexpr (std::is_same_v<K, Lamp>) {
                const double power = reading ? reading->power : 0.0;
                // Brightness rises linearly to full at 15 W, and negative power counts as dark.
                // The finite test is needed because the clamp would pass NaN on to the radius and
                // alpha. At 6 W the glow is 0.4: a halo of 0.63 cells with alpha 52, under a bulb
                // with alpha 112.
                const double glow = std::isfinite(power) ? std::clamp(power / 15.0, 0.0, 1.0) : 0.0;
                if (glow > 0.02)
                    p.circle_filled(f.c, 0.45f * static_cast<float>(1.0 + glow) * s,
                                    kYellow.with_alpha(alpha_of(130.0 * glow)));
                p.circle(f.c, 0.4f * s, kYellow.with_alpha(alpha_of(40.0 + 180.0 * glow)), look.lead);
                const float q = 0.24f * s;
                const Stroke cross{1.6f, look.text};
                p.line(f.c + Point{-q, -q}, f.c + Point{q, q}, cross);
                p.line(f.c + Point{-q, q}, f.c + Point{q, -q}, cross);
                label_at(p, f, 0.62f, fmt::format("{} {:.1f}W", name, power), 10.5f, look.text);
            } else if constexpr (std::is_same_v<K, PortInput>) {
                const std::string tag = fmt::format("IN:{}", k.port_name);
                // port_tag takes this by reference and raises it when a long name widens the tag
                // beside an upright port, so the tag must be drawn before the label distance is
                // used.
                float at = 0.62f;
                const Color fill = Color::from_unmultiplied(14, 116, 144, 165);
                p.rect(port_tag(p, f, 0.92f, 0.64f, tag, at), 5.0f, fill, look.lead);
                p.text(f.c, gui::kCenterCenter, tag, kTagFont, look.readable_over(kWhite, fill));
                label_at(p, f, at, input_mode_name(k.mode), 9.5f, kSky);
            } else if constexpr (std::is_same_v<K, PortOutput>) {
                const double v = reading ? reading->voltage : 0.0;
                const double i = reading ? reading->current : 0.0;
                // The tag turns green above 0.5 V in either polarity, so -12 V counts as live
                // while exactly 0.5 V does not. Without a reading the zeros give the grey tag and
                // "0.0V 0.00A".
                const Color fill = std::abs(v) > 0.5 ? Color::from_unmultiplied(22, 163, 74, 175)
                                                     : Color::from_unmultiplied(71, 85, 105, 165);
                const std::string tag = fmt::format("OUT:{}", k.port_name);
                float at = 0.62f;
                p.rect(port_tag(p, f, 0.96f, 0.64f, tag, at), 5.0f, fill, look.lead);
                p.text(f.c, gui::kCenterCenter, tag, kTagFont, look.readable_over(kWhite, fill));
                label_at(p, f, at, fmt::format("{:.1f}V {:.2f}A", v, i), 10.0f, Color::rgb(74, 222, 128));
            }
        },
        comp.kind);
    return label;
}

}  // namespace

// The values in each return follow the field order of LabColors: background, grid, axis, symbol
// text, zoom fill. LiquidOchre leaves the switch and takes the last set, as would a value outside
// the enumeration.
LabColors lab_colors(StudioTheme theme) {
    switch (theme) {
        case StudioTheme::SlateDark:
        case StudioTheme::Blueprint:
            return {Color::rgb(13, 19, 29), Color::from_unmultiplied(71, 85, 105, 70),
                    Color::from_unmultiplied(100, 116, 139, 110), Color::rgb(226, 232, 240),
                    Color::from_unmultiplied(15, 22, 33, 215)};
        case StudioTheme::PaperLight:
            return {Color::rgb(246, 249, 253), Color::from_unmultiplied(148, 163, 184, 70),
                    Color::from_unmultiplied(100, 116, 139, 120), Color::rgb(15, 23, 42),
                    Color::from_unmultiplied(255, 255, 255, 225)};
        case StudioTheme::LiquidOchre:
            break;
    }
    return {Color::rgb(15, 9, 13), Color::from_unmultiplied(128, 72, 54, 72),
            Color::from_unmultiplied(210, 118, 76, 110), Color::rgb(255, 245, 238),
            Color::from_unmultiplied(26, 15, 20, 220)};
}

// The view centre is subtracted in double and only the result is narrowed to float, which keeps
// parts steady far from the origin. With the canvas centre at (400, 300), 40 pixels a cell and the
// view at (0, 0), grid point (-4, -1) lands on (240, 260).
gui::Point grid_to_screen(const CircuitLabEditor& lab, const gui::Rect& rect, double gx, double gy) {
    const Point c = rect.center();
    return {static_cast<float>(c.x + (gx - lab.view_center_x) * lab.cell_px),
            static_cast<float>(c.y + (gy - lab.view_center_y) * lab.cell_px)};
}

// The inverse of grid_to_screen, snapped to whole cells: in a view centred on (0, 0) at 40 pixels
// a cell, a point 150 pixels left of the canvas centre is -3.75 cells away and gives x = -4.
GridPoint screen_to_grid(const CircuitLabEditor& lab, const gui::Rect& rect, gui::Point p) {
    const Point c = rect.center();
    return {nearest(static_cast<double>(p.x - c.x) / lab.cell_px + lab.view_center_x),
            nearest(static_cast<double>(p.y - c.y) / lab.cell_px + lab.view_center_y)};
}

namespace {

// The symbol's frame on the canvas; none for a one-pin part (ground).
std::optional<Frame> frame_of(const CircuitLabEditor& lab, const gui::Rect& rect,
                              const CircuitComponent& component) {
    const std::vector<GridPoint> pins = component_pins(component);
    if (pins.size() < 2) return std::nullopt;
    Frame f;
    f.c = grid_to_screen(lab, rect, component.gx, component.gy);
    f.s = lab.cell_px;
    const Point p0 = screen_of(lab, rect, pins[0]);
    const Point p1 = screen_of(lab, rect, pins[1]);
    const Point span = p1 - p0;
    const float len = length(span);
    // When both pins fall on the same screen point, as at a cell size of zero, the direction stays
    // zero instead of becoming NaN through a division by zero.
    f.d = len > 0.0f ? span / len : span;
    // A quarter turn of d: when pin 1 lies to the right of pin 0, n points down the screen, so a
    // positive k puts the label below the part.
    f.n = {-f.d.y, f.d.x};
    // The leads stop 0.42 cells short of the centre on either side, leaving the middle for the
    // body. The resistor and the switch draw from these same two points.
    f.a = f.c - f.d * (0.42f * f.s);
    f.b = f.c + f.d * (0.42f * f.s);
    return f;
}

// Leads, pins and body of a part; returns its label (none for ground), not yet drawn.
std::optional<SymbolLabel> paint_symbol(const CircuitLabEditor& lab, const gui::Painter& painter,
                                        const gui::Rect& rect, const CircuitComponent& component,
                                        const std::optional<ComponentReading>& reading, const Look& look) {
    const std::optional<Frame> f = frame_of(lab, rect, component);
    // Any part with a single pin gets the ground symbol, and one with no pins draws nothing.
    // Neither has a label.
    if (!f) {
        const std::vector<GridPoint> pins = component_pins(component);
        if (!pins.empty()) paint_ground(painter, screen_of(lab, rect, pins[0]), lab.cell_px, look.lead);
        return std::nullopt;
    }
    const std::vector<GridPoint> pins = component_pins(component);
    const Point p0 = screen_of(lab, rect, pins[0]);
    const Point p1 = screen_of(lab, rect, pins[1]);
    // Leads and pin dots come first and the body last, so the body covers them where they meet.
    // Red marks pin 0 and grey pin 1.
    painter.line(p0, f->a, look.lead);
    painter.line(f->b, p1, look.lead);
    painter.circle_filled(p0, 3.6f, kRed);
    painter.circle_filled(p1, 3.6f, kGrey);
    return paint_body(lab, painter, *f, component, reading, look);
}

// The distance k is passed apart from label.k because the placement search may have settled on
// another spot.
void draw_label(const gui::Painter& painter, const Frame& f, const SymbolLabel& label, float k,
                const Look& look) {
    const gui::FontSpec font{gui::FontFace::Proportional, label.size};
    LabelSpot spot = label_spot(f, k);
    // A part near the canvas's left or right edge has its label on its other side rather than cut off.
    const gui::Rect clip = painter.clip_rect();
    const Point size = painter.text_size(label.text, font);
    // Only the left and right edges are tested. A label centred above or below its part spans the
    // same width on both sides, so flipping it cannot help and it stays where it was.
    auto cut = [&](const LabelSpot& s) {
        const gui::Rect r = text_rect(s.at, s.anchor, size);
        return r.left < clip.left || r.right > clip.right;
    };
    if (cut(spot)) {
        const LabelSpot other = label_spot(f, -k);
        // The flip happens only if the other side fits completely; a label cut off on both sides
        // keeps its first spot.
        if (!cut(other)) spot = other;
    }
    painter.text(spot.at, spot.anchor, label.text, font, look.readable(label.color));
}

// What a part covers on the canvas: its body (the 0.92-cell square about its centre, or its widened port
// tag) and its pin dots.
std::vector<gui::Rect> footprint(const CircuitLabEditor& lab, const gui::Painter& painter,
                                 const gui::Rect& rect, const CircuitComponent& component) {
    std::vector<gui::Rect> out;
    const float s = lab.cell_px;
    const Point c = grid_to_screen(lab, rect, component.gx, component.gy);
    float half_w = 0.46f * s, half_h = 0.46f * s;
    // Repeats the width rule of port_tag, and the tag texts below repeat those in paint_body; a
    // change to one must be made in the other, or labels will be placed over a widened tag. A tag
    // text of 60 pixels gives a half width of 34.
    auto widen = [&](const std::string& tag, float cells) {
        half_w = std::max(half_w, std::max(cells * s, painter.text_size(tag, kTagFont).x + 8.0f) / 2.0f);
    };
    if (const auto* in = std::get_if<PortInput>(&component.kind))
        widen(fmt::format("IN:{}", in->port_name), 0.92f);
    if (const auto* out_port = std::get_if<PortOutput>(&component.kind))
        widen(fmt::format("OUT:{}", out_port->port_name), 0.96f);
    out.push_back({c.x - half_w, c.y - half_h, c.x + half_w, c.y + half_h});
    for (const GridPoint& pin : component_pins(component)) {
        const Point p = screen_of(lab, rect, pin);
        // The 8-pixel square just encloses the pin dot, whose radius is 3.6.
        out.push_back(gui::Rect::from_center_size(p, {8.0f, 8.0f}));
    }
    return out;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap and a label may
// touch its neighbour.
bool overlaps(const gui::Rect& a, const gui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// Draws one part by itself: the label takes its default distance with no regard for neighbours,
// and only the canvas edge can move it to the other side.
void paint_component_symbol(const CircuitLabEditor& lab, const gui::Painter& painter, const gui::Rect& rect,
                            const CircuitComponent& component, bool selected,
                            const std::optional<ComponentReading>& reading, gui::Color text,
                            std::optional<gui::Color> background) {
    // Selection changes the lead's width and colour but not the text colour.
    const Look look{{selected ? 2.6f : 2.0f, selected ? kSky : text}, text, background};
    const std::optional<SymbolLabel> label = paint_symbol(lab, painter, rect, component, reading, look);
    if (label)
        if (const std::optional<Frame> f = frame_of(lab, rect, component))
            draw_label(painter, *f, *label, label->k, look);
}

void paint_schematic_symbols(const CircuitLabEditor& lab, const gui::Painter& painter, const gui::Rect& rect,
                             gui::Color text, gui::Color background) {
    const std::vector<CircuitComponent>& parts = lab.schematic.components;
    // Parts wholly off the canvas are left out; a margin keeps the labels of those at its edge.
    const gui::Rect view = rect.shrink(-4.0f * lab.cell_px);
    // Both lists run parallel to parts and are filled before anything is drawn. The first label
    // can thus avoid the last part, which would otherwise be painted over it.
    std::vector<std::vector<gui::Rect>> covers;
    std::vector<bool> shown;
    for (const CircuitComponent& c : parts) {
        covers.push_back(footprint(lab, painter, rect, c));
        bool in_view = false;
        // One visible box is enough, so a part whose body is outside but whose pin reaches the
        // view is still drawn.
        for (const gui::Rect& r : covers.back()) in_view = in_view || overlaps(r, view);
        shown.push_back(in_view);
    }
    std::vector<gui::Rect> placed;
    // Tells whether a label box is free of other parts and earlier labels. The part's own cover is
    // skipped, as are hidden parts; wires are not considered.
    auto clear = [&](const gui::Rect& r, size_t own) {
        for (size_t j = 0; j < parts.size(); ++j) {
            if (j == own || !shown[j]) continue;
            for (const gui::Rect& c : covers[j])
                if (overlaps(r, c)) return false;
        }
        for (const gui::Rect& p : placed)
            if (overlaps(r, p)) return false;
        return true;
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!shown[i]) continue;
        const CircuitComponent& c = parts[i];
        // A part the solution knows nothing about gets no reading, and the lamp and the OUT port
        // then show zeros.
        const auto it = lab.solution.readings.find(c.id);
        const std::optional<ComponentReading> reading =
            it == lab.solution.readings.end() ? std::nullopt : std::optional(it->second);
        const bool selected = lab.selected_component == c.id;
        const Look look{{selected ? 2.6f : 2.0f, selected ? kSky : text}, text, background};
        const std::optional<SymbolLabel> label = paint_symbol(lab, painter, rect, c, reading, look);
        const std::optional<Frame> f = frame_of(lab, rect, c);
        // Ground has no label, and a diode or dynamo with an empty name yields an empty text;
        // neither may reserve a spot in placed.
        if (!label || !f || label->text.empty()) continue;
        // The label's own side first, then the other side, each on one line and then as name over
        // reading, then further out; the first spot that covers no other part and no other label.
        SymbolLabel two_lines = *label;
        // Only the first space becomes a line break, so "B1 12.0V (90%)" keeps its reading
        // together on the second line. A text without spaces stays the same, and its two-line
        // tries merely repeat the others.
        if (const size_t space = two_lines.text.find(' '); space != std::string::npos)
            two_lines.text[space] = '\n';
        const float k = label->k;
        // For k = 0.62 the distances are 0.62 and -0.62, first for one line and then for two,
        // followed by 1.12 and -1.12 in the same order. The entries point at label and two_lines,
        // which outlive the loop.
        const std::array<std::pair<const SymbolLabel*, float>, 8> tries = {{{&*label, k},
                                                                            {&*label, -k},
                                                                            {&two_lines, k},
                                                                            {&two_lines, -k},
                                                                            {&*label, k + 0.5f},
                                                                            {&*label, -k - 0.5f},
                                                                            {&two_lines, k + 0.5f},
                                                                            {&two_lines, -k - 0.5f}}};
        // The fallback when all eight tries collide: the label is still drawn, on one line at its
        // own spot, rather than dropped.
        const SymbolLabel* chosen = &*label;
        float chosen_k = k;
        for (const auto& [candidate, at] : tries) {
            const LabelSpot spot = label_spot(*f, at);
            const gui::Rect r =
                text_rect(spot.at, spot.anchor,
                          painter.text_size(candidate->text, {gui::FontFace::Proportional, candidate->size}));
            if (clear(r, i)) {
                chosen = candidate;
                chosen_k = at;
                break;
            }
        }
        const LabelSpot spot = label_spot(*f, chosen_k);
        // The chosen spot is recorded even when it was not clear, so later labels still try to
        // avoid it. Parts earlier in the list therefore get first choice.
        placed.push_back(
            text_rect(spot.at, spot.anchor,
                      painter.text_size(chosen->text, {gui::FontFace::Proportional, chosen->size})));
        draw_label(painter, *f, *chosen, chosen_k, look);
    }
}

}  // namespace kinora::lab
