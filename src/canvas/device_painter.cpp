/*
 * Measures and draws the circuit boxes, their wires and the electric devices from the scene and
 * the latest simulation results. The work is split so that labels can avoid the drawing:
 * circuit_box_faces computes each box's geometry and texts, keep_devices_clear reports the
 * occupied areas to the label layout, and paint_devices draws from the same faces. Faces are
 * matched to the scene's boxes by index, so the box list must not change between these calls.
 * Solutions and device outputs are looked up by id, and a box without a solution is drawn with
 * zero readings.
 */
#include "canvas/device_painter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/annotations.h"
#include "canvas/tool_overlays.h"
#include "model/placement.h"

namespace kinora {

using gui::Point;
using gui::Stroke;
using GColor = gui::Color;

namespace {

constexpr GColor kWhite = GColor::rgb(255, 255, 255);
// Marks what is connected: linked input pins, powered input wires and the outline of an unselected
// box. The pump's nozzle and text use it too.
constexpr GColor kPortBlue = GColor::rgb(56, 189, 248);
constexpr GColor kIdleGrey = GColor::rgb(100, 116, 139);
// Used for output pins, and their names, whose voltage exceeds 0.3 in either direction.
constexpr GColor kLiveGreen = GColor::rgb(34, 197, 94);
constexpr gui::FontSpec kPinFont{gui::FontFace::Proportional, 9.5f};

// Uses floor rather than truncation, so the result stays in 0 to 1 for negative input as well:
// -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }

// Kind and id must both match, so a box and a device that share a number are not confused.
bool is_selected(std::optional<Selection> selection, SelectionKind kind, std::uint64_t id) {
    return selection && selection->kind == kind && selection->id == id;
}

// Points into the runtime's map, so it must not be kept past a change to that map. Null means the
// box has no solution, and callers then show zero.
const CircuitSolution* solution_of(const PaintContext& v, std::uint64_t box_id) {
    const auto it = v.runtime.circuit_solutions.find(box_id);
    return it == v.runtime.circuit_solutions.end() ? nullptr : &it->second;
}

// Returns a copy, with a default output for a device that has no entry, so callers need no null
// check.
DeviceOutput output_of(const PaintContext& v, std::uint64_t device_id) {
    const auto it = v.runtime.device_outputs.find(device_id);
    return it == v.runtime.device_outputs.end() ? DeviceOutput{} : it->second;
}

// A link can exist without a source. Callers that ask whether a port is connected must test
// `source` as well as the pointer.
const CircuitInLink* in_link(const CircuitModule& box, std::uint64_t port_id) {
    for (const CircuitInLink& link : box.in_links)
        if (link.port_comp_id == port_id) return &link;
    return nullptr;
}

// The face of the first box with this id; `faces` stand in the order of the scene's boxes.
const CircuitBoxFace* face_of(const PaintContext& v, const std::vector<CircuitBoxFace>& faces,
                              std::uint64_t id) {
    // Indexes the scene's boxes by face position, so there must be no more faces than boxes.
    for (std::size_t b = 0; b < faces.size(); ++b)
        if (v.scene.circuits[b].id == id) return &faces[b];
    return nullptr;
}

// One wire runs from each located source to its input pin. Ports without a link or a source are
// passed over.
void input_wires(const PaintContext& v, const std::vector<CircuitBoxFace>& faces) {
    for (std::size_t b = 0; b < faces.size(); ++b) {
        const CircuitModule& box = v.scene.circuits[b];
        const CircuitSolution* solution = solution_of(v, box.id);
        for (const CircuitPinSpot& pin : faces[b].layout.in_pins) {
            const CircuitInLink* link = in_link(box, pin.component_id);
            if (!link || !link->source) continue;
            // The light level comes from no place, so it has no wire.
            const std::optional<Vec2> start = in_link_source_pos(v.scene, *link->source);
            if (!start) continue;
            // Stays zero when the box has no solution or the solution has no reading for this
            // port; the wire is still drawn, in the dull colour.
            double flow = 0.0;
            if (solution)
                if (const auto it = solution->readings.find(pin.component_id); it != solution->readings.end())
                    flow = it->second.power;
            const GColor color = flow > 0.05 ? kPortBlue : GColor::rgb(71, 130, 175);
            paint_link_wire(v.painter, color, v.s(*start), v.s(pin.pos), flow, v.runtime.sim_time);
        }
    }
}

// Walks the devices rather than the output pins, so several devices fed by one pin each get their
// own wire.
void output_wires(const PaintContext& v, const std::vector<CircuitBoxFace>& faces) {
    for (const ElectricDevice& device : v.scene.electric_devices) {
        if (!device.source_circuit_id || !device.source_port_id) continue;
        const CircuitBoxFace* face = face_of(v, faces, *device.source_circuit_id);
        // A device whose source box or port can no longer be found is left without a wire, but is
        // still drawn itself.
        if (!face) continue;
        const CircuitBoxLayout& layout = face->layout;
        const auto pin =
            std::find_if(layout.out_pins.begin(), layout.out_pins.end(),
                         [&](const CircuitPinSpot& p) { return p.component_id == *device.source_port_id; });
        if (pin == layout.out_pins.end()) continue;
        // The flow is the power of the device at the far end, so two wires from the same pin can
        // differ in colour.
        const double flow = output_of(v, device.id).power;
        const GColor color = flow > 0.05 ? GColor::rgb(245, 158, 11) : GColor::rgb(120, 113, 108);
        paint_link_wire(v.painter, color, v.s(pin->pos), v.s(device_world_pos(device, v.scene)), flow,
                        v.runtime.sim_time);
    }
}

constexpr gui::FontSpec kTitleFont{gui::FontFace::Proportional, 11.0f};
// Shared by the painting, the title's overlap test and the areas kept free of labels, so all three
// follow a change here.
constexpr float kPinRadius = 5.5f;

// A square 13 points wide: the 11-point disc plus one point on each side for its outline.
gui::Rect pin_disc(Point c) {
    return gui::Rect::from_center_size(c, {2.0f * kPinRadius + 2.0f, 2.0f * kPinRadius + 2.0f});
}

// Only measures, and in a fixed order: pins and their names first, then the title, which gives way
// to the names, and last the band, which may leave the box when the title would cover a pin.
CircuitBoxFace box_face(const PaintContext& v, const CircuitModule& box) {
    const CircuitSolution* solution = solution_of(v, box.id);
    CircuitBoxFace f;
    f.layout = circuit_box_layout(v.scene, box);
    const CircuitBoxLayout& layout = f.layout;
    // World y points up, so the upper left corner adds half the height and the lower right one
    // subtracts it.
    const Point a = v.s(layout.center + Vec2{-layout.width / 2.0, layout.height / 2.0});
    const Point b = v.s(layout.center + Vec2{layout.width / 2.0, -layout.height / 2.0});
    f.frame = {a.x, a.y, b.x, b.y};
    const gui::Rect& frame = f.frame;
    // A box 80 points high gets a band of 19.2. Below about 67 points the band stays at 16, and
    // above 100 it stays at 24.
    const float band = std::clamp(0.24f * frame.height(), 16.0f, 24.0f);
    float band_top = frame.top;
    float band_bottom = frame.top + band;
    // Pin names only once the box is wide enough on screen to hold them.
    const bool named = frame.width() > 64.0f;
    // Text starts 8 points inward from the pin, growing rightwards for inputs and leftwards for
    // outputs. The rectangle stored with it is used to place the title and to keep labels away, so
    // it has to agree with the alignment.
    auto name_pin = [&](Point dot, bool in, std::string text, GColor color) {
        if (!named) return;
        const Point size = v.painter.text_size(text, kPinFont);
        const Point at = dot + Point{in ? 8.0f : -8.0f, 0.0f};
        const float left = in ? at.x : at.x - size.x;
        f.pin_texts.push_back({at,
                               in ? gui::kLeftCenter : gui::kRightCenter,
                               {left, at.y - size.y / 2.0f, left + size.x, at.y + size.y / 2.0f},
                               std::move(text),
                               color});
    };
    for (const CircuitPinSpot& pin : layout.in_pins) {
        f.in_pins.push_back(v.s(pin.pos));
        // Pushed together with the pin's position; circuit_boxes reads both lists with one index.
        f.in_ids.push_back(pin.component_id);
        name_pin(f.in_pins.back(), true, fmt::format("IN:{}", pin.name), v.palette.ink);
    }
    for (const CircuitPinSpot& pin : layout.out_pins) {
        // Remains zero without a solution or a matching reading, so the pin then shows 0.0V and
        // stays grey.
        double volts = 0.0;
        if (solution)
            for (const PortReading& r : solution->out_ports)
                if (r.component_id == pin.component_id) volts = r.voltage;
        f.out_volts.push_back(volts);
        f.out_pins.push_back(v.s(pin.pos));
        // The text is rounded to one decimal while the colour uses the exact value: 4.96 reads
        // 5.0V. A negative voltage beyond -0.3 counts as live too.
        name_pin(f.out_pins.back(), false, fmt::format("{}:{:.1f}V", pin.name, volts),
                 std::fabs(volts) > 0.3 ? kLiveGreen : v.palette.muted);
    }
    // At most zooms the top pins of a side with two or more stand level with the band's lower edge: the
    // title moves up clear of their names, which keep the box's own fill behind them.
    float names_top = band_bottom;
    // Starts at the band's lower edge, so only names that reach into the band, or within a point
    // of it, can move the title.
    for (const CircuitPinText& t : f.pin_texts) names_top = std::min(names_top, t.box.top - 1.0f);
    // Takes the middle of the band or the middle of the space above the names, whichever is
    // higher, but at least 7 points below the frame's top. With top 100 and band 20 the title
    // stands at 110; a name starting at 117 lifts it to 108.
    float title_y =
        std::max(frame.top + 7.0f, std::min(frame.top + band / 2.0f, (frame.top + names_top) / 2.0f));
    f.title = fmt::format("⚡ {} ({:.1f}W)", box.label, solution ? solution->total_power : 0.0);
    const Point title_size = v.painter.text_size(f.title, kTitleFont);
    // The band holds the white title even where the box is narrower on screen than its title.
    const float half = std::max(frame.width(), title_size.x + 8.0f) / 2.0f;
    const float middle = frame.center().x;
    // A title wider than the box reaches over the pins at its sides: then it stands above the box, clear of
    // the highest pin.
    auto title_box = [&] { return gui::Rect::from_center_size({middle, title_y}, title_size); };
    // Infinity is the neutral start for a minimum. Without pins it goes unused, since `covers`
    // stays false.
    float pins_top = std::numeric_limits<float>::infinity();
    bool covers = false;
    // Goes through both sides to the end even after an overlap is found, because the shift below
    // needs the highest pin of all.
    for (const std::vector<Point>* side : {&f.in_pins, &f.out_pins})
        for (Point p : *side) {
            pins_top = std::min(pins_top, p.y - kPinRadius - 1.0f);
            covers = covers || !title_box().intersect(pin_disc(p)).empty();
        }
    if (covers) {
        // Sets the band's lower edge just above the highest pin and keeps its height. With a band
        // of 16 and that pin at y 112, the edge is 105.5, the band's top 89.5 and the title's
        // middle 97.5.
        band_bottom = std::min(band_bottom, pins_top);
        band_top = band_bottom - band;
        title_y = (band_top + band_bottom) / 2.0f;
    }
    f.band = {middle - half, band_top, middle + half, band_bottom};
    f.title_at = {middle, title_y};
    // Measured again here because the lambda reads `title_y` by reference and the shift above may
    // have changed it.
    f.title_box = title_box();
    return f;
}

// Later strokes cover earlier ones: fill, band, title, pins, then names. A whole box is finished
// before the next, so where two overlap the later listed one lies on top.
void circuit_boxes(const PaintContext& v, const std::vector<CircuitBoxFace>& faces) {
    for (std::size_t b = 0; b < faces.size(); ++b) {
        const CircuitModule& box = v.scene.circuits[b];
        const CircuitBoxFace& f = faces[b];
        const bool selected = is_selected(v.selection, SelectionKind::Circuit, box.id);
        // Every theme but PaperLight gets the dark fill. It is kept in a variable because the
        // patches behind the pin names must match it.
        const GColor fill = v.theme != StudioTheme::PaperLight
                                ? GColor::from_unmultiplied(17, 30, 48, 232)
                                : GColor::from_unmultiplied(238, 245, 255, 238);
        const Stroke outline = selected ? Stroke{2.6f, v.palette.accent} : Stroke{1.8f, kPortBlue};
        // The outline is drawn inside the frame, so the thicker one of a selected box does not
        // enlarge it.
        v.painter.rect(f.frame, 7.0f, fill, outline, gui::StrokeAlign::Inside);
        v.painter.rect_filled(f.band, 6.0f, GColor::rgb(14, 116, 144));
        v.painter.text(f.title_at, gui::kCenterCenter, f.title, kTitleFont, kWhite);
        for (std::size_t i = 0; i < f.in_pins.size(); ++i) {
            const CircuitInLink* link = in_link(box, f.in_ids[i]);
            // Blue means a source is linked, whether or not power flows; the wire's colour shows
            // the flow.
            v.painter.circle(f.in_pins[i], kPinRadius, link && link->source ? kPortBlue : kIdleGrey,
                             {1.5f, v.palette.ink});
        }
        for (std::size_t i = 0; i < f.out_pins.size(); ++i)
            v.painter.circle(f.out_pins[i], kPinRadius,
                             std::fabs(f.out_volts[i]) > 0.3 ? kLiveGreen : kIdleGrey, {1.5f, v.palette.ink});
        for (const CircuitPinText& t : f.pin_texts) {
            // A name needs a patch only where it reaches into the band. With the band's bottom at
            // 120, a name starting at 117 gets one. A band moved above the pins usually leaves the
            // names without.
            if (t.box.top - 1.0f < f.band.bottom)
                v.painter.rect_filled(
                    {t.box.left - 2.0f, t.box.top - 1.0f, t.box.right + 2.0f, t.box.bottom + 1.0f}, 3.0f,
                    fill);
            v.painter.text(t.at, t.align, t.text, kPinFont, t.color);
        }
    }
}

// Follows the zoom between limits: 23.1 points at scale 68, the full 24 from about 71 px per
// metre, and 10 below about 29. Shared by the drawing and the label clearance.
float motor_radius(const PaintContext& v) {
    return std::clamp(0.34f * static_cast<float>(v.camera.scale), 10.0f, 24.0f);
}
// Slightly larger than the motor at the same zoom: 24.5 points at scale 68.
float dynamo_radius(const PaintContext& v) {
    return std::clamp(0.36f * static_cast<float>(v.camera.scale), 11.0f, 25.0f);
}

// The device's disc (the magnet's block) on screen.
gui::Rect device_disc(const PaintContext& v, const ElectricDevice& d) {
    const Point p = v.s(device_world_pos(d, v.scene));
    float r = 12.0f;
    switch (d.kind) {
        case ElectricDeviceKind::Motor:
            r = motor_radius(v);
            break;
        case ElectricDeviceKind::Dynamo:
            r = dynamo_radius(v);
            break;
        case ElectricDeviceKind::Light:
            r = 12.0f;
            break;
        case ElectricDeviceKind::Pump:
            r = 13.0f;
            break;
        case ElectricDeviceKind::Electromagnet:
            return gui::Rect::from_center_size(p, {24.0f, 20.0f});
    }
    return gui::Rect::from_center_size(p, {2.0f * r, 2.0f * r});
}

// The pump's direction turns with the body it is mounted on.
double pump_angle(const Scene& scene, const ElectricDevice& device) {
    // Angles are in radians and add up: a pump set to 0.5 on a body turned by 0.25 points along
    // 0.75. If the body is not found, the pump's own angle is used alone.
    double theta = device.angle;
    if (device.mounted_body)
        if (const Body* body = find_body(scene, device.mounted_body->body_id)) theta += body->angle;
    return theta;
}

// Draws one device with its text, which appears only while it is active or selected, or for a
// dynamo also while it turns. Animation phases come from simulation time, so the movement stops
// when that time stops.
void device(const PaintContext& v, const ElectricDevice& d) {
    const Vec2 pos = device_world_pos(d, v.scene);
    const Point p = v.s(pos);
    const DeviceOutput out = output_of(v, d.id);
    // Any output power above 0.05 counts as running; negative power does not.
    const bool active = out.power > 0.05;
    const bool selected = is_selected(v.selection, SelectionKind::ElectricDevice, d.id);
    const Stroke outline = selected ? Stroke{2.6f, v.palette.accent} : Stroke{1.8f, v.palette.ink};
    const double t = v.runtime.sim_time;
    const double f0 = frac(2.0 * t);
    // Phases of the magnet's two rings, offset from the shared cycle by 0.35 and 0.7. The floor of
    // 0.15 keeps a restarting ring from shrinking to a dot: at t = 0.35 f0 is 0.7, so f1 would be
    // 0.05 and becomes 0.15, while f2 is 0.4.
    const double f1 = std::max(frac(f0 + 0.35), 0.15), f2 = std::max(frac(f0 + 0.7), 0.15);
    // Phases of the pump's streaks at 3.5 cycles per second of simulation time. The outer pair
    // runs 0.56 of a cycle ahead of the middle one, so they do not move in line.
    const double pb = frac(3.5 * t + 0.56), pc = frac(3.5 * t);
    auto glyph = [&](const char* text, float size, GColor color) {
        v.painter.text(p, gui::kCenterCenter, text, {gui::FontFace::Proportional, size}, color);
    };
    // Above or below the device, free to move further that way when crowded.
    auto value = [&](const std::string& text, Point at, GColor color) {
        // With a layout the text is only queued here and its final place is decided there; without
        // one it is painted at once at the wanted spot.
        if (v.labels) {
            v.labels->add(text, color, at, {0.0f, at.y < p.y ? -1.0f : 1.0f}, LabelRank::Element);
        } else {
            paint_label(v.painter, text, color, v.palette, at);
        }
    };
    switch (d.kind) {
        case ElectricDeviceKind::Motor: {
            const float r = motor_radius(v);
            v.painter.circle(p, r,
                             active ? GColor::from_unmultiplied(245, 158, 11, 200)
                                    : GColor::from_unmultiplied(71, 85, 105, 190),
                             outline);
            glyph("M", 11.5f, kWhite);
            if (active || selected)
                value(fmt::format("{} {:.1f}W", d.label, out.power), p - Point{0.0f, r + 12.0f},
                      GColor::rgb(245, 158, 11));
            break;
        }
        case ElectricDeviceKind::Dynamo: {
            const float r = dynamo_radius(v);
            // Either a level or a voltage is enough, in both directions, so a dynamo that spins
            // without delivering power still shows as turning.
            const bool turning = std::fabs(out.level) > 0.05 || std::fabs(out.voltage) > 0.2;
            // Power takes precedence over turning: bright green when delivering, teal when only
            // turning, dull otherwise.
            const GColor fill = active    ? GColor::from_unmultiplied(16, 185, 129, 215)
                                : turning ? GColor::from_unmultiplied(20, 148, 136, 195)
                                          : GColor::from_unmultiplied(51, 80, 92, 195);
            v.painter.circle(p, r, fill, outline);
            if (turning) {
                // The rotor turns at the dynamo's speed; running backwards it stands still.
                const double phi = std::max(out.level, 0.0) * t;
                // Reaches 72% of the radius to each side of the centre, so at r = 25 the rotor
                // line is 36 points long and stays inside the disc.
                const Point k =
                    Point{static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi))} * (0.72f * r);
                v.painter.line(p - k, p + k, {2.0f, GColor::from_unmultiplied(253, 224, 71, 200)});
            }
            glyph("G", 11.5f, kWhite);
            if (active || turning || selected)
                value(fmt::format("{} {:.1f}V {:.1f}W", d.label, out.voltage, out.power),
                      p - Point{0.0f, r + 12.0f}, GColor::rgb(16, 185, 129));
            break;
        }
        case ElectricDeviceKind::Light: {
            // Limits the level before it drives size and opacity. The glow follows this level,
            // while the disc's colour and the text follow the power.
            const double level = std::clamp(out.level, 0.0, 2.0);
            if (level > 0.03) {
                // The size stops growing at level 1.4, before the level's own limit of 2: with
                // range 5 the factor passed on is 2.4 at level 1 and 3.36 at level 2.
                const float g = v.px(std::min(level, 1.4) * d.range * 0.48);
                // Clamped before the narrowing cast so the opacity fits its byte: level 1 gives
                // 42, level 2 would give 84 and is held at 75.
                const auto outer = static_cast<std::uint8_t>(std::floor(std::clamp(42.0 * level, 0.0, 75.0)));
                const auto inner =
                    static_cast<std::uint8_t>(std::floor(std::clamp(95.0 * level, 0.0, 130.0)));
                // At least 18 points, so a faint or distant light still shows a rim around its
                // 12-point disc, which is painted on top afterwards.
                v.painter.circle_filled(p, std::max(g, 18.0f),
                                        GColor::from_unmultiplied(253, 224, 71, outer));
                v.painter.circle_filled(p, 0.45f * std::max(g, 12.0f),
                                        GColor::from_unmultiplied(250, 204, 21, inner));
            }
            v.painter.circle(p, 12.0f, active ? GColor::rgb(250, 204, 21) : kIdleGrey, outline);
            glyph("💡", 11.5f, v.palette.ink);
            if (active || selected)
                value(fmt::format("{} {:.1f}W", d.label, out.power), p + Point{0.0f, 22.0f},
                      GColor::rgb(250, 204, 21));
            break;
        }
        case ElectricDeviceKind::Pump: {
            v.painter.circle(p, 13.0f, active ? GColor::rgb(14, 116, 144) : GColor::rgb(71, 85, 105),
                             outline);
            const double theta = pump_angle(v.scene, d);
            // Both vectors are in world axes with y up; `n` is `dir` turned a quarter left and
            // serves to set the outer streaks apart.
            const Vec2 dir{std::cos(theta), std::sin(theta)}, n{-std::sin(theta), std::cos(theta)};
            // The nozzle's length is 0.55 m in the world, so it changes with the zoom while the
            // disc stays at 13 points.
            v.painter.line(p, v.s(pos + dir * 0.55), {6.0f, kPortBlue});
            if (active) {
                // Distance a streak travels before it starts over, capped at 4.32 m once the range
                // reaches 6.
                const double jet = 0.72 * std::min(d.range, 6.0);
                // Streaks start 0.6 m out, just past the nozzle's end at 0.55 m. With range 5 and
                // phase 0.5 a streak begins at 0.6 + 0.5 * 3.6 = 2.4 m. The outer two share `pb`
                // and lie 0.28 m to either side.
                const Vec2 starts[] = {pos + dir * (0.6 + pb * jet) - n * 0.28, pos + dir * (0.6 + pc * jet),
                                       pos + dir * (0.6 + pb * jet) + n * 0.28};
                for (const Vec2& s : starts)
                    v.painter.line(v.s(s), v.s(s + dir * 0.55),
                                   {2.2f, GColor::from_unmultiplied(56, 189, 248, 200)});
            }
            if (active || selected)
                value(fmt::format("{} {:.1f}W", d.label, out.power), p + Point{0.0f, 23.0f}, kPortBlue);
            break;
        }
        case ElectricDeviceKind::Electromagnet: {
            if (active) {
                const float range = v.px(d.range);
                const Stroke ring{1.3f, GColor::from_unmultiplied(168, 85, 247, 110)};
                // Each ring widens from 15% of the range towards the full range, then starts
                // again. They are drawn before the block so that it covers their centre.
                v.painter.circle_stroke(p, static_cast<float>(f1) * range, ring);
                v.painter.circle_stroke(p, static_cast<float>(f2) * range, ring);
            }
            v.painter.rect(gui::Rect::from_center_size(p, {24.0f, 20.0f}), 4.0f,
                           active ? GColor::rgb(147, 51, 234) : GColor::rgb(71, 85, 105), outline,
                           gui::StrokeAlign::Inside);
            glyph("MAG", 9.5f, kWhite);
            // Shows the current's size without its sign, as the magnet's reading, where the other
            // devices show power.
            if (active || selected)
                value(fmt::format("{} {:.2f}A", d.label, std::fabs(out.current)), p + Point{0.0f, 21.0f},
                      GColor::rgb(192, 132, 252));
            break;
        }
    }
}

}  // namespace

// Adds one face for every box, in scene order and with none skipped; the index matching in the
// rest of the drawing depends on this.
std::vector<CircuitBoxFace> circuit_box_faces(const PaintContext& v) {
    std::vector<CircuitBoxFace> faces;
    faces.reserve(v.scene.circuits.size());
    for (const CircuitModule& box : v.scene.circuits) faces.push_back(box_face(v, box));
    return faces;
}

// Has to run before the label layout places its labels. A box's empty interior is not reserved,
// only its band, title, pins and pin names, so a label may still lie across the rest of the box.
void keep_devices_clear(const PaintContext& v, const std::vector<CircuitBoxFace>& faces) {
    if (!v.labels) return;
    for (const CircuitBoxFace& f : faces) {
        v.labels->keep_clear(f.band);
        v.labels->keep_clear(f.title_box);
        for (const std::vector<Point>* side : {&f.in_pins, &f.out_pins})
            for (Point p : *side) v.labels->keep_clear(pin_disc(p));
        for (const CircuitPinText& t : f.pin_texts) v.labels->keep_clear(t.box);
    }
    for (const ElectricDevice& d : v.scene.electric_devices) v.labels->keep_clear(device_disc(v, d));
}

// Wires go first so that boxes and devices cover their ends, and devices come last so that one
// standing over a box stays visible. When there is a label layout, the devices add their texts to
// it here, so it must be drawn after this call.
void paint_devices(const PaintContext& v, const std::vector<CircuitBoxFace>& faces) {
    input_wires(v, faces);
    output_wires(v, faces);
    circuit_boxes(v, faces);
    for (const ElectricDevice& d : v.scene.electric_devices) device(v, d);
}

}  // namespace kinora
