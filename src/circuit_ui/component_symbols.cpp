#include "circuit_ui/component_symbols.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "circuit_ui/lab_panels.h"

namespace kinora::lab {

using gui::Color;
using gui::Point;
using gui::Stroke;

namespace {

constexpr Color kWhite = Color::white();

// How far a pan can take the view: a grid point beyond this is still a number, never an overflow.
constexpr double kGridLimit = 1e15;

std::int64_t nearest(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(v, -kGridLimit, kGridLimit)));
}

Point screen_of(const CircuitLabEditor& lab, const gui::Rect& rect, GridPoint p) {
    return grid_to_screen(lab, rect, static_cast<double>(p.x), static_cast<double>(p.y));
}

float length(Point v) { return std::hypot(v.x, v.y); }

// The symbol's frame on screen: its centre c, one cell s, the direction d from pin 0 to pin 1 and the
// normal n beside it, and the ends A and B of the leads.
struct Frame {
    Point c;
    float s = 0.0f;
    Point d;
    Point n;
    Point a;
    Point b;
    Point at(float along, float across) const { return c + d * (along * s) + n * (across * s); }
};

struct Look {
    Stroke lead;
    Color text;
};

// A part's label beside it at k cells along the normal. Beside an upright part the text starts there
// instead of being centred on it, so that it clears the symbol.
void label_at(const gui::Painter& p, const Frame& f, float k, const std::string& text, float size,
              Color color) {
    gui::Align2 anchor = gui::kCenterCenter;
    if (std::abs(f.n.x) > std::abs(f.n.y)) anchor = f.n.x * k < 0.0f ? gui::kRightCenter : gui::kLeftCenter;
    p.text(f.c + f.n * (k * f.s), anchor, text, {gui::FontFace::Proportional, size}, color);
}

// A rectangle with sides along the screen axes, whatever the rotation (ports and the pot's body).
gui::Rect upright(const Frame& f, float w, float h) {
    return gui::Rect::from_center_size(f.c, {w * f.s, h * f.s});
}

constexpr gui::FontSpec kTagFont{gui::FontFace::Proportional, 10.5f};

// A port's tag: w × h cells, widened to hold its white name, which would otherwise spill onto the canvas
// (unreadable on the light theme's background); it returns how many cells of the label's distance k the
// tag now covers beside an upright port, so that the label moves out as far.
gui::Rect port_tag(const gui::Painter& p, const Frame& f, float w, float h, const std::string& name,
                   float& k) {
    const float width = std::max(w * f.s, p.text_size(name, kTagFont).x + 8.0f);
    if (std::abs(f.n.x) > std::abs(f.n.y) && f.s > 0.0f) k += (width - w * f.s) / 2.0f / f.s;
    return gui::Rect::from_center_size(f.c, {width, h * f.s});
}

void paint_ground(const gui::Painter& p, Point pin, float s, const Stroke& lead) {
    p.circle_filled(pin, 3.6f, kGrey);
    const float y = pin.y + 0.25f * s;
    p.line(pin, {pin.x, y}, lead);
    const std::array<std::pair<float, float>, 3> bars = {{{0.0f, 0.42f}, {4.5f, 0.27f}, {9.0f, 0.12f}}};
    for (const auto& [down, half] : bars)
        p.line({pin.x - half * s, y + down}, {pin.x + half * s, y + down}, lead);
}

std::uint8_t alpha_of(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

void paint_body(const CircuitLabEditor& lab, const gui::Painter& p, const Frame& f,
                const CircuitComponent& comp, const std::optional<ComponentReading>& reading,
                const Look& look) {
    const float s = f.s;
    const std::string& name = comp.label;
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery>) {
                // The long plate is +, on the side of pin 0.
                p.line(f.at(-0.16f, -0.44f), f.at(-0.16f, 0.44f), {2.6f, kRed});
                p.line(f.at(0.16f, -0.24f), f.at(0.16f, 0.24f), {4.0f, kSky});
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
                const double angle = std::max(std::abs(k.manual_omega), 1.5) * lab.lab_time;
                const Point spoke =
                    Point{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))} *
                    (0.3f * s);
                p.line(f.c - spoke, f.c + spoke, {2.0f, kYellow});
                p.text(f.c, gui::kCenterCenter, "G", {gui::FontFace::Proportional, 12.0f}, kWhite);
                label_at(p, f, 0.66f, name, 10.5f, look.text);
            } else if constexpr (std::is_same_v<K, Resistor>) {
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
                const Point side{f.d.y, -f.d.x};
                p.line(f.c + side * (0.45f * s), f.c + side * (0.18f * s), {2.0f, kYellow});
                const double in_circuit = std::max(k.r_total * std::clamp(k.position, 0.0, 1.0), 0.1);
                label_at(p, f, 0.56f, fmt::format("{} {:.1f}Ω", name, in_circuit), 10.5f, look.text);
            } else if constexpr (std::is_same_v<K, Capacitor>) {
                for (float along : {-0.12f, 0.12f})
                    p.line(f.at(along, -0.4f), f.at(along, 0.4f), {2.6f, kSky});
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
                    p.line(f.a, f.a + f.d * (0.72f * s) + f.n * (0.36f * s), {3.0f, kRed});
                }
                label_at(p, f, 0.58f, fmt::format("{} ({})", name, k.closed ? "ON" : "OFF"), 10.5f,
                         k.closed ? kGreen : kRed);
            } else if constexpr (std::is_same_v<K, Lamp>) {
                const double power = reading ? reading->power : 0.0;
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
                float at = 0.62f;
                p.rect(port_tag(p, f, 0.92f, 0.64f, tag, at), 5.0f,
                       Color::from_unmultiplied(14, 116, 144, 165), look.lead);
                p.text(f.c, gui::kCenterCenter, tag, kTagFont, kWhite);
                label_at(p, f, at, input_mode_name(k.mode), 9.5f, kSky);
            } else if constexpr (std::is_same_v<K, PortOutput>) {
                const double v = reading ? reading->voltage : 0.0;
                const double i = reading ? reading->current : 0.0;
                const Color fill = std::abs(v) > 0.5 ? Color::from_unmultiplied(22, 163, 74, 175)
                                                     : Color::from_unmultiplied(71, 85, 105, 165);
                const std::string tag = fmt::format("OUT:{}", k.port_name);
                float at = 0.62f;
                p.rect(port_tag(p, f, 0.96f, 0.64f, tag, at), 5.0f, fill, look.lead);
                p.text(f.c, gui::kCenterCenter, tag, kTagFont, kWhite);
                label_at(p, f, at, fmt::format("{:.1f}V {:.2f}A", v, i), 10.0f, Color::rgb(74, 222, 128));
            }
        },
        comp.kind);
}

}  // namespace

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

gui::Point grid_to_screen(const CircuitLabEditor& lab, const gui::Rect& rect, double gx, double gy) {
    const Point c = rect.center();
    return {static_cast<float>(c.x + (gx - lab.view_center_x) * lab.cell_px),
            static_cast<float>(c.y + (gy - lab.view_center_y) * lab.cell_px)};
}

GridPoint screen_to_grid(const CircuitLabEditor& lab, const gui::Rect& rect, gui::Point p) {
    const Point c = rect.center();
    return {nearest(static_cast<double>(p.x - c.x) / lab.cell_px + lab.view_center_x),
            nearest(static_cast<double>(p.y - c.y) / lab.cell_px + lab.view_center_y)};
}

void paint_component_symbol(const CircuitLabEditor& lab, const gui::Painter& painter, const gui::Rect& rect,
                            const CircuitComponent& component, bool selected,
                            const std::optional<ComponentReading>& reading, gui::Color text) {
    const Look look{{selected ? 2.6f : 2.0f, selected ? kSky : text}, text};
    const std::vector<GridPoint> pins = component_pins(component);
    if (pins.size() == 1) {
        paint_ground(painter, screen_of(lab, rect, pins[0]), lab.cell_px, look.lead);
        return;
    }
    Frame f;
    f.c = grid_to_screen(lab, rect, component.gx, component.gy);
    f.s = lab.cell_px;
    const Point p0 = screen_of(lab, rect, pins[0]);
    const Point p1 = screen_of(lab, rect, pins[1]);
    const Point span = p1 - p0;
    const float len = length(span);
    f.d = len > 0.0f ? span / len : span;
    f.n = {-f.d.y, f.d.x};
    f.a = f.c - f.d * (0.42f * f.s);
    f.b = f.c + f.d * (0.42f * f.s);
    painter.line(p0, f.a, look.lead);
    painter.line(f.b, p1, look.lead);
    painter.circle_filled(p0, 3.6f, kRed);
    painter.circle_filled(p1, 3.6f, kGrey);
    paint_body(lab, painter, f, component, reading, look);
}

}  // namespace kinora::lab
