/*
 * Writes a scene as one standalone SVG picture of 1100 by 700 pixels. A view is first fitted
 * around the bodies and fluids, and that single map then turns world points into pixels.
 * Background, grid, fluids, bodies, supply links, circuit boxes, devices, cables, belts, rods,
 * springs, arrows and title are appended to one string in that order, so later elements paint over
 * earlier ones. Coordinates become text through svg_num, and the element writers leave out an
 * element whose numbers are not finite. Free text passes through xml_escape inside svg_text.
 */
#include "exports/fbd_svg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "exports/svg_draw.h"
#include "exports/text_format.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string rgb(const Color& c) { return fmt::format("rgb({},{},{})", c[0], c[1], c[2]); }

std::string points_text(const std::vector<Vec2>& pts) {
    std::string s;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) s += ' ';
        s += svg_num(pts[i].x) + "," + svg_num(pts[i].y);
    }
    return s;
}

// Whether no number in an attribute value (a single one or a list such as points="1,2 3,4") is infinite or
// not a number: an element of a body whose state blew up is left out rather than written as "NaN".
bool finite_numbers(std::string_view value) {
    // Tokens end at a space, a comma or the end of the value. For "1,2 NaN" they are 1, 2 and NaN;
    // after the last one, start is size + 1 and the loop ends. An empty value is one empty token
    // and passes.
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find_first_of(" ,", start), value.size());
        const std::string_view token = value.substr(start, end - start);
        if (token == "NaN" || token == "inf" || token == "-inf") return false;
        start = end + 1;
    }
    return true;
}

bool finite_attrs(std::initializer_list<SvgAttr> attrs) {
    return std::all_of(attrs.begin(), attrs.end(), [](const SvgAttr& a) { return finite_numbers(a.value); });
}

std::vector<Vec2> to_pixels(const SvgMap& map, const std::vector<Vec2>& world) {
    std::vector<Vec2> px;
    px.reserve(world.size());
    for (const Vec2 w : world) px.push_back(map.px(w));
    return px;
}

// A bound that NaN and infinity never replace.
void widen(Vec2& lo, Vec2& hi, Vec2 p) {
    // A point with one bad coordinate is dropped whole, so one blown-up body does not spoil the
    // view of the others.
    if (!finite(p)) return;
    if (p.x < lo.x) lo.x = p.x;
    if (p.y < lo.y) lo.y = p.y;
    if (p.x > hi.x) hi.x = p.x;
    if (p.y > hi.y) hi.y = p.y;
}

SvgMap fit(const Scene& scene) {
    Vec2 lo{kInf, kInf}, hi{-kInf, -kInf};
    bool any = false;
    for (const Body& b : scene.bodies) {
        // The ground slab would flatten the whole view.
        if (is_ground_slab(b)) continue;
        if (!any) {
            // While bodies count, the lower edge is never above y = -0.6 m.
            lo = {kInf, -0.6};
            // The other bounds start inverted, so the first finite point replaces them whatever
            // its sign; starting from zero would pull the origin into the view.
            hi = {-kInf, -kInf};
            any = true;
        }
        const double r = shape_bounding_radius(b.shape);
        widen(lo, hi, b.pos - Vec2{r, r});
        widen(lo, hi, b.pos + Vec2{r, r});
    }
    if (!any) {
        // Default view when no body counts, which fluids may still widen. Its 12 by 7.3 m with
        // margins of 2.64 and 1.752 m allow 63.7 pixels per metre across and 64.8 down, so the
        // width decides.
        lo = {-6.0, -0.8};
        hi = {6.0, 6.5};
    }
    for (const FluidZone& f : scene.fluids) {
        const Vec2 half{f.width / 2, f.height / 2};
        widen(lo, hi, f.pos - half);
        widen(lo, hi, f.pos + half);
    }
    const Vec2 size = hi - lo;
    // The margins have a floor in metres, so a tiny scene is not blown up to fill the picture. One
    // body of radius 0.5 at (0, 1) spans 1 by 2.1 m, or 4.6 by 5.3 m with margins; 700 / 5.3 = 132
    // is then cut to 110 pixels per metre.
    const double mx = std::max(0.22 * size.x, 1.8);
    const double my = std::max(0.24 * size.y, 1.6);
    double s = std::min(kSvgWidth / (size.x + 2 * mx), kSvgHeight / (size.y + 2 * my));
    s = clamp_up_down(s, 28.0, 110.0);
    return SvgMap{(hi + lo) * 0.5, s};
}

int32_t saturate_i32(double v) {
    // Converting a double outside the target's range is undefined in C++, so NaN and both ends are
    // handled before the cast.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

void grid(std::string& out, const SvgMap& map) {
    const double s = map.scale;
    const Vec2 c = map.centre;
    // Lines stand at whole metres, and 550 / s is half the picture's width in metres. At 50 pixels
    // per metre and centre x = 2, j runs from -9 to 13, and j = -9 lands on pixel (-9 - 2) * 50 +
    // 550 = 0. Rounding outwards leaves no gap at the edges.
    const int32_t j0 = saturate_i32(std::floor(c.x - 550.0 / s)),
                  j1 = saturate_i32(std::ceil(c.x + 550.0 / s));
    const int32_t i0 = saturate_i32(std::floor(c.y - 350.0 / s)),
                  i1 = saturate_i32(std::ceil(c.y + 350.0 / s));
    // The counter is wider than its bounds: with j1 at the largest int32_t, a 32-bit j could never
    // pass it and would overflow.
    for (int64_t j = j0; j <= j1; ++j) {
        const std::string x = svg_num((static_cast<double>(j) - c.x) * s + 550.0);
        svg_element(out, "line", {{"x1", x}, {"y1", "0"}, {"x2", x}, {"y2", "700"}}, "    ");
    }
    for (int64_t i = i0; i <= i1; ++i) {
        const std::string y = svg_num(350.0 - (static_cast<double>(i) - c.y) * s);
        svg_element(out, "line", {{"x1", "0"}, {"y1", y}, {"x2", "1100"}, {"y2", y}}, "    ");
    }
}

void centred_label(std::string& out, Vec2 p, std::string_view font_size, std::string_view label) {
    svg_text(out,
             {{"x", svg_num(p.x)},
              {"y", svg_num(p.y)},
              {"text-anchor", "middle"},
              {"dominant-baseline", "central"},
              {"fill", "#FFFFFF"},
              {"font-size", std::string(font_size)},
              {"font-weight", "600"}},
             label);
}

void circle(std::string& out, Vec2 c, std::string r, std::initializer_list<SvgAttr> rest) {
    if (!finite(c) || !finite_numbers(r) || !finite_attrs(rest)) return;
    std::string line = "  <circle cx=\"" + svg_num(c.x) + "\" cy=\"" + svg_num(c.y) + "\" r=\"" + r + "\"";
    for (const SvgAttr& a : rest) line += " " + std::string(a.name) + "=\"" + a.value + "\"";
    out += line + "/>\n";
}

void line_between(std::string& out, Vec2 a, Vec2 b, std::initializer_list<SvgAttr> rest) {
    if (!finite(a) || !finite(b) || !finite_attrs(rest)) return;
    std::string line = "  <line x1=\"" + svg_num(a.x) + "\" y1=\"" + svg_num(a.y) + "\" x2=\"" +
                       svg_num(b.x) + "\" y2=\"" + svg_num(b.y) + "\"";
    for (const SvgAttr& at : rest) line += " " + std::string(at.name) + "=\"" + at.value + "\"";
    out += line + "/>\n";
}

const char* wheel_rim_color(double grip) {
    // Tested from the highest threshold down, each bound inclusive: 0.8 passes 0.75 but not 1.35.
    // A NaN grip fails all three and gets the last colour.
    if (grip >= 1.35) return "#22C55E";
    if (grip >= 0.75) return "#F59E0B";
    if (grip >= 0.25) return "#60A5FA";
    return "#38BDF8";
}

std::string placed_outline(const SvgMap& map, const Body& b) {
    std::vector<Vec2> pts;
    if (auto outline = shape_outline(b.shape)) {
        for (const Vec2 p : *outline) pts.push_back(map.px(body_to_world(b, p)));
    }
    return points_text(pts);
}

// Draws one body, choosing by the shape held in the variant. Circle, pulley, wheel and cogwheel
// have their own branches; every other shape falls to the last one and is drawn as its outline
// polygon. Within a branch the larger discs come first, because the smaller ones are painted on
// top.
void body(std::string& out, const SvgMap& map, const Body& b) {
    const std::string color = rgb(b.color);
    const Vec2 c = map.px(b.pos);
    const double s = map.scale;
    if (const auto* circ = std::get_if<CircleShape>(&b.shape)) {
        circle(out, c, svg_num(circ->radius * s),
               {{"fill", color}, {"fill-opacity", "0.88"}, {"stroke", "#0F172A"}, {"stroke-width", "2"}});
        centred_label(out, c, "11", b.label);
    } else if (const auto* pulley = std::get_if<PulleyShape>(&b.shape)) {
        circle(out, c, svg_num(pulley->radius * s),
               {{"fill", "#CBD5E1"}, {"stroke", "#1E293B"}, {"stroke-width", "2"}});
        circle(out, c, "4", {{"fill", "#0F172A"}});
    } else if (const auto* wheel = std::get_if<WheelShape>(&b.shape)) {
        const std::string rim = wheel_rim_color(wheel->grip);
        const double r = wheel->radius * s;
        circle(out, c, svg_num(r), {{"fill", "#262C36"}, {"stroke", "#0F172A"}, {"stroke-width", "2"}});
        circle(out, c, svg_num(0.62 * r), {{"fill", "#CBD5E1"}, {"stroke", rim}, {"stroke-width", "2"}});
        // Five spokes 72 degrees apart reach 0.58 of the radius and so stay inside the 0.62 ring.
        // Their tips turn with the body, and spoke 0 takes the rim colour, which makes the wheel's
        // rotation visible in a still picture.
        for (int k = 0; k < 5; ++k) {
            const double a = deg_to_rad(k * 72.0);
            const Vec2 tip = map.px(body_to_world(b, 0.58 * wheel->radius * Vec2{std::cos(a), std::sin(a)}));
            line_between(out, c, tip,
                         {{"stroke", k == 0 ? rim : std::string("#334155")}, {"stroke-width", "1.8"}});
        }
        circle(out, c, svg_num(std::clamp(0.19 * r, 3.0, 8.0)),
               {{"fill", "#1E293B"}, {"stroke", rim}, {"stroke-width", "1.5"}});
    } else if (const auto* cog = std::get_if<CogwheelShape>(&b.shape)) {
        svg_element(out, "polygon",
                    {{"points", placed_outline(map, b)},
                     {"fill", color},
                     {"fill-opacity", "0.88"},
                     {"stroke", "#0F172A"},
                     {"stroke-width", "1.8"}});
        // Inner details are sized from the root radius, not the outer one, so at 0.72 of it the
        // ring stays clear of the teeth.
        const double root = cogwheel_terms(cog->teeth, cog->radius, cog->tooth_depth).root_radius;
        circle(
            out, c, svg_num(0.72 * root * s),
            {{"fill", "none"}, {"stroke", "#FFFFFF"}, {"stroke-opacity", "0.55"}, {"stroke-width", "1.3"}});
        line_between(out, c, map.px(body_to_world(b, {0.72 * root, 0.0})),
                     {{"stroke", "#FFFFFF"}, {"stroke-opacity", "0.85"}, {"stroke-width", "2"}});
        circle(out, c, svg_num(clamp_up_down(0.22 * root * s, 3.5, 11.0)),
               {{"fill", "#FFFFFF"}, {"stroke", "#0F172A"}, {"stroke-width", "1.8"}});
    } else {
        const std::string pts = placed_outline(map, b);
        // Two polygons on the same points: a faint tint, then the hatch from the pattern defined
        // at the head of the document. A static body gets no label.
        if (b.is_static) {
            svg_element(out, "polygon", {{"points", pts}, {"fill", color}, {"fill-opacity", "0.18"}});
            svg_element(
                out, "polygon",
                {{"points", pts}, {"fill", "url(#hatch)"}, {"stroke", "#1E293B"}, {"stroke-width", "2"}});
        } else {
            svg_element(out, "polygon",
                        {{"points", pts},
                         {"fill", color},
                         {"fill-opacity", "0.88"},
                         {"stroke", "#0F172A"},
                         {"stroke-width", "2"}});
            centred_label(out, c, "12", b.label);
        }
        if (const auto* ramp = std::get_if<RampShape>(&b.shape)) {
            // The angle label sits inside the wedge at the foot of the slope, on the bisector of
            // that corner. For base 4 and height 3, theta is 36.87 degrees, the corner is (2.67,
            // -1) in body coordinates, r is 0.84 + 0.45 = 1.29, and the label lands at (1.44,
            // -0.59). With flip, the corner and the direction are mirrored in x. The text is the
            // ramp's own angle, here 37, whatever the body's rotation.
            const double theta = std::atan2(ramp->height, ramp->base);
            const Vec2 corner{(ramp->flip ? -2.0 : 2.0) * ramp->base / 3.0, -ramp->height / 3.0};
            const double r = std::clamp(0.28 * std::min(ramp->base, ramp->height), 0.35, 1.1) + 0.45;
            const double dir = ramp->flip ? theta / 2 : std::numbers::pi - theta / 2;
            const Vec2 p = map.px(body_to_world(b, corner + r * Vec2{std::cos(dir), std::sin(dir)}));
            svg_text(out,
                     {{"x", svg_num(p.x)},
                      {"y", svg_num(p.y)},
                      {"text-anchor", "middle"},
                      {"dominant-baseline", "central"},
                      {"fill", "#1E293B"},
                      {"font-size", "12"},
                      {"font-weight", "600"}},
                     format_fixed(rad_to_deg(theta), 0) + "°");
        }
    }
}

void supply_links(std::string& out, const Scene& scene, const SvgMap& map) {
    if (scene.circuits.empty()) return;
    for (const ElectricDevice& d : scene.electric_devices) {
        if (!d.source_circuit_id || !d.source_port_id) continue;
        // Either id may name something that is not in the scene; such a device simply gets no
        // line.
        const CircuitModule* box = nullptr;
        for (const CircuitModule& m : scene.circuits) {
            if (m.id == *d.source_circuit_id) {
                box = &m;
                break;
            }
        }
        if (!box) continue;
        const std::vector<OutPortInfo> ports = schematic_out_ports(box->schematic);
        std::size_t k = ports.size();
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].component_id == *d.source_port_id) {
                k = i;
                break;
            }
        }
        if (k == ports.size()) continue;
        const Vec2 p = circuit_box_position(scene, *box);
        const double h = circuit_box_size(*box).second;
        const double n = static_cast<double>(ports.size());
        // Ports are spread evenly from top to bottom: with three, f is 0.5, 0 and -0.5, and a box
        // of height 1.65 spaces them 0.5 m apart. A single port sits in the middle; without its
        // own case, n - 1 would divide by zero.
        const double f = ports.size() == 1 ? 0.0 : 0.5 - static_cast<double>(k) / (n - 1.0);
        const Vec2 anchor{p.x + 1.225, p.y - 0.1 + std::max(h - 0.65, 0.4) * f};
        line_between(out, map.px(anchor), map.px(device_world_pos(d, scene)),
                     {{"stroke", "#F59E0B"}, {"stroke-width", "2"}, {"stroke-dasharray", "5,3"}});
    }
}

void circuit_boxes(std::string& out, const Scene& scene, const SvgMap& map) {
    for (const CircuitModule& m : scene.circuits) {
        const Vec2 p = circuit_box_position(scene, m);
        const double h = circuit_box_size(m).second;
        // SVG places a rect by its top left corner, which is +h / 2 in world coordinates with y
        // up. The half width 1.225 matches the edge where supply_links starts its lines.
        const Vec2 corner = map.px({p.x - 1.225, p.y + h / 2});
        svg_element(out, "rect",
                    {{"x", svg_num(corner.x)},
                     {"y", svg_num(corner.y)},
                     {"width", svg_num(2.45 * map.scale)},
                     {"height", svg_num(h * map.scale)},
                     {"rx", "6"},
                     {"fill", "#1E293B"},
                     {"fill-opacity", "0.9"},
                     {"stroke", "#38BDF8"},
                     {"stroke-width", "2"}});
        centred_label(out, map.px(p), "11", m.label);
    }
}

const char* device_color(ElectricDeviceKind kind) {
    switch (kind) {
        case ElectricDeviceKind::Motor:
            return "#F59E0B";
        case ElectricDeviceKind::Dynamo:
            return "#10B981";
        case ElectricDeviceKind::Light:
            return "#FACC15";
        case ElectricDeviceKind::Pump:
            return "#0EA5E9";
        case ElectricDeviceKind::Electromagnet:
            return "#A855F7";
    }
    // Reached only by a value outside the enumerators listed; it gets the motor's colour.
    return "#F59E0B";
}

}  // namespace

// Fixed text with one decimal, a tenth of a pixel. finite_numbers compares against the words this
// produces for NaN and infinity, so both must change together.
std::string svg_num(double v) { return format_fixed(v, 1); }

// Values are written as given, without escaping, so callers must pass only text that is valid
// inside double quotes.
static void append_attrs(std::string& out, std::initializer_list<SvgAttr> attrs) {
    for (const SvgAttr& a : attrs) {
        out += ' ';
        out += a.name;
        out += "=\"";
        out += a.value;
        out += '"';
    }
}

void svg_element(std::string& out, std::string_view name, std::initializer_list<SvgAttr> attrs,
                 std::string_view indent) {
    // The test comes before the first append: an element is either written whole or not at all, so
    // no half tag is left in the output.
    if (!finite_attrs(attrs)) return;
    out += indent;
    out += '<';
    out += name;
    append_attrs(out, attrs);
    out += "/>\n";
}

void svg_text(std::string& out, std::initializer_list<SvgAttr> attrs, std::string_view content) {
    if (!finite_attrs(attrs)) return;
    out += "  <text";
    append_attrs(out, attrs);
    out += '>';
    out += xml_escape(content);
    out += "</text>\n";
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the bytes, so the ampersand of an entity just written is never escaped again.
    // The continue statements act on this loop, not on the switch, and skip the copy at its end.
    // Bytes of multi-byte UTF-8 characters are copied unchanged, apart from the two noncharacters
    // below.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            default:
                break;
        }
        // XML 1.0 allows no control characters but tab, LF and CR, and neither U+FFFE nor U+FFFF.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // In UTF-8 these two are EF BF BE and EF BF BF. The length test keeps the look-ahead
        // inside the text, and i += 2 plus the loop's own step passes all three bytes.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
             static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return display_text(out);
}

std::string export_fbd_svg(const Scene& scene, const SceneRuntime& runtime, bool show_fbd,
                           bool decompose_weight) {
    std::string out;
    out.reserve(16 * 1024);
    const SvgMap map = fit(scene);
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1100 700\" width=\"1100\" height=\"700\" "
        "font-family=\"Inter, system-ui, sans-serif\">\n"
        "  <defs>\n"
        "    <pattern id=\"hatch\" width=\"10\" height=\"10\" patternTransform=\"rotate(45 0 0)\" "
        "patternUnits=\"userSpaceOnUse\">\n"
        "      <line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"10\" stroke=\"#64748B\" stroke-width=\"1.2\" "
        "stroke-opacity=\"0.45\"/>\n"
        "    </pattern>\n"
        "  </defs>\n"
        "  <rect width=\"100%\" height=\"100%\" fill=\"#F8FAFC\"/>\n"
        "  <g stroke=\"#E2E8F0\" stroke-width=\"1\">\n";
    // The grid lines carry no stroke of their own and take it from the group opened just above, so
    // they must be written before the group closes.
    grid(out, map);
    out += "  </g>\n";

    for (const FluidZone& f : scene.fluids) {
        const Vec2 corner = map.px({f.pos.x - f.width / 2, f.pos.y + f.height / 2});
        const std::string c = rgb(f.color);
        svg_element(out, "rect",
                    {{"x", svg_num(corner.x)},
                     {"y", svg_num(corner.y)},
                     {"width", svg_num(f.width * map.scale)},
                     {"height", svg_num(f.height * map.scale)},
                     {"fill", c},
                     {"fill-opacity", "0.22"},
                     {"stroke", c},
                     {"stroke-width", "1.8"}});
    }
    for (const Body& b : scene.bodies) body(out, map, b);
    supply_links(out, scene, map);
    circuit_boxes(out, scene, map);
    for (const ElectricDevice& d : scene.electric_devices) {
        circle(out, map.px(device_world_pos(d, scene)), "11",
               {{"fill", device_color(d.kind)}, {"stroke", "#0F172A"}, {"stroke-width", "1.8"}});
    }
    for (const Cable& cable : scene.cables) {
        std::vector<Vec2> path;
        // A path reported by the runtime wins over one computed from the scene. Without either,
        // the path stays empty and the size test drops it, since a line needs two points. Belts
        // below follow the same rule.
        if (const auto it = runtime.cable_reports.find(cable.id); it != runtime.cable_reports.end()) {
            path = it->second.path;
        } else if (auto p = cable_path(scene, cable)) {
            path = p->points;
        }
        if (path.size() < 2) continue;
        svg_element(out, "polyline",
                    {{"points", points_text(to_pixels(map, path))},
                     {"fill", "none"},
                     {"stroke", "#334155"},
                     {"stroke-width", "2.3"},
                     {"stroke-linecap", "round"}});
    }
    for (const BeltConnector& bc : scene.belt_connectors) {
        const Vec2 c = map.px(connector_world_pos(scene, bc));
        circle(out, c, svg_num(std::max(bc.radius * map.scale, 4.0)),
               {{"fill", "#94A3B8"}, {"fill-opacity", "0.38"}, {"stroke", "#334155"}, {"stroke-width", "2"}});
        circle(out, c, "3.5", {{"fill", "#1E293B"}});
    }
    for (const Belt& belt : scene.belts) {
        std::vector<Vec2> path;
        if (const auto it = runtime.belt_reports.find(belt.id); it != runtime.belt_reports.end()) {
            path = it->second.path;
        } else if (auto p = belt_path(scene, belt)) {
            path = p->points;
        }
        if (path.size() < 2) continue;
        const std::string pts = points_text(to_pixels(map, path));
        svg_element(out, "polyline",
                    {{"points", pts},
                     {"fill", "none"},
                     {"stroke", "#1E293B"},
                     {"stroke-width", "4.2"},
                     {"stroke-linecap", "round"},
                     {"stroke-linejoin", "round"}});
        svg_element(out, "polyline",
                    {{"points", pts},
                     {"fill", "none"},
                     {"stroke", "#F59E0B"},
                     {"stroke-width", "1.4"},
                     {"stroke-dasharray", "4,7"}});
    }
    for (const Rod& rod : scene.rods) {
        const auto a = anchor_world_point(scene, rod.a), b = anchor_world_point(scene, rod.b);
        // A rod is drawn only when both ends resolve to a world point; springs are treated alike.
        if (!a || !b) continue;
        line_between(out, map.px(*a), map.px(*b),
                     {{"stroke", "#1E293B"}, {"stroke-width", "4"}, {"stroke-linecap", "round"}});
    }
    for (const Spring& spring : scene.springs) {
        const auto a = anchor_world_point(scene, spring.a), b = anchor_world_point(scene, spring.b);
        if (!a || !b) continue;
        const Vec2 p1 = map.px(*a), p2 = map.px(*b);
        const double l = length(p2 - p1);
        if (!(l > 4.0)) continue;
        const Vec2 u = (p2 - p1) / l;
        const Vec2 n{-u.y, u.x};
        // A spring is a straight lead at each end with a zigzag between, 8 pixels to either side.
        // At l = 100 the lead is 14 and coil is 72, so the 15 turning points lie 4.5 apart, from
        // 18.5 to 81.5, and the far lead starts at 86. Stretching changes the spacing, not the
        // number of turns.
        const double lead = std::clamp(0.14 * l, 6.0, 22.0);
        const double coil = std::max(l - 2 * lead, 4.0);
        std::vector<Vec2> pts{p1};
        const Vec2 q = p1 + lead * u;
        pts.push_back(q);
        for (int k = 1; k <= 15; ++k) pts.push_back(q + (coil * k / 16.0) * u + (k % 2 ? 8.0 : -8.0) * n);
        pts.push_back(p2 - lead * u);
        pts.push_back(p2);
        svg_element(out, "polyline",
                    {{"points", points_text(pts)},
                     {"fill", "none"},
                     {"stroke", rgb(spring.color)},
                     {"stroke-width", "2.2"},
                     {"stroke-linejoin", "round"}});
    }
    // Arrows come after the scene's objects, so that only the title panel can cover them.
    svg_applied_forces(out, scene, runtime, map);
    svg_free_body_arrows(out, scene, runtime, map, show_fbd, decompose_weight);

    out +=
        "  <rect x=\"16\" y=\"16\" width=\"320\" height=\"48\" rx=\"8\" fill=\"#FFFFFF\" "
        "fill-opacity=\"0.92\" "
        "stroke=\"#CBD5E1\"/>\n";
    svg_text(out,
             {{"x", "28"}, {"y", "36"}, {"fill", "#0F172A"}, {"font-size", "14"}, {"font-weight", "700"}},
             scene.name);
    svg_text(out, {{"x", "28"}, {"y", "54"}, {"fill", "#64748B"}, {"font-size", "11"}},
             fmt::format("Kinora Physics · t = {:.2} s · g = {:.2} m/s²", Num{runtime.sim_time},
                         Num{scene.settings.gravity}));
    out += "</svg>\n";
    return out;
}

}  // namespace kinora
