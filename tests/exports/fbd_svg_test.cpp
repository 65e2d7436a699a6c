/*
 * Checks the SVG text that export_fbd_svg writes for a scene and its runtime, by searching for
 * exact fragments, counting them and reading pixel positions back with regular expressions. Small
 * builders such as one_box supply the scenes, and body reports filled in by hand take the place of
 * a simulation run. Arrows are told apart by their fill colour. The first flag of the export turns
 * on the force arrows taken from the reports, the second the split of the weight along and across
 * the support. Some documents also go through xmllint, which must be installed for those tests to
 * pass.
 */
#include "exports/fbd_svg.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "exports/svg_draw.h"

namespace kinora {
namespace {

// Counts matches by moving on one character after each, so overlapping matches count too.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Cuts from the opening tag of the grid group to the first closing tag at that indentation, which
// itself is left out. This depends on the grid being the first such group in the document. If the
// opening tag is missing, substr throws and the test fails.
std::string grid_of(const std::string& svg) {
    const std::size_t a = svg.find("  <g stroke=\"#E2E8F0\" stroke-width=\"1\">\n");
    const std::size_t b = svg.find("  </g>\n");
    return svg.substr(a, b - a);
}

// xmllint, the reference XML parser, must accept the document.
bool well_formed(const std::string& svg, const std::string& name) {
    const std::string path = std::string(KINORA_BINARY_DIR) + "/" + name + ".svg";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before xmllint opens it. Binary mode keeps the bytes exactly as exported.
    std::ofstream(path, std::ios::binary) << svg;
    // Only exit status 0 counts as accepted, so a missing xmllint also gives false. Its messages
    // are discarded; the written file stays in the build directory for a look by hand.
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

Scene ground_only() {
    Scene s = empty_scene();
    s.name = "Ground";
    // With a height of 0.8 and its centre at −0.4, the slab has its top surface at y = 0.
    s.bodies.push_back(new_body(take_id(s), "Ground", BoxShape{24, 0.8}, {0, -0.4}));
    s.bodies.back().is_static = true;
    return s;
}

TEST(FbdSvg, GroundSlabIsFittedAsAnEmptyScene) {
    const std::string svg = export_fbd_svg(ground_only(), new_scene_runtime(), true, false);
    // Centre (0, 2.85), scale 1100 / (12 + 2·2.64) px/m: vertical lines j = −9..9, horizontal i = −3..9.
    const std::string g = grid_of(svg);
    // Vertical lines start at y1="0" and horizontal ones at x1="0", both without decimals, so each
    // needle matches one direction only. The view is 17.28 m wide, 8.64 m to each side, which
    // rounds outwards to −9..9: 19 lines. Its height of about 11 m around 2.85 runs from −2.65 to
    // 8.35, hence −3..9: 13 lines.
    EXPECT_EQ(count(g, "y1=\"0\" x2=\""), 19u);
    EXPECT_EQ(count(g, "<line x1=\"0\" y1=\""), 13u);
    // About 63.66 px per metre. The line at x = −9 falls at −9 × 63.66 + 550 ≈ −22.9, just outside
    // the canvas. World y points up and pixel y down, so heights are subtracted from 350.
    const double s = 1100.0 / 17.28;
    EXPECT_NE(g.find(fmt::format("    <line x1=\"{:.1f}\" y1=\"0\" x2=\"{:.1f}\" y2=\"700\"/>\n",
                                 -9 * s + 550, -9 * s + 550)),
              std::string::npos);
    EXPECT_NE(g.find(fmt::format("    <line x1=\"0\" y1=\"{:.1f}\" x2=\"1100\" y2=\"{:.1f}\"/>\n",
                                 350 - (9 - 2.85) * s, 350 - (9 - 2.85) * s)),
              std::string::npos);
    // The static box is hatched and carries no label.
    EXPECT_EQ(count(svg, "fill=\"url(#hatch)\" stroke=\"#1E293B\" stroke-width=\"2\"/>"), 1u);
    EXPECT_EQ(count(svg, "<text"), 2u);  // title card only
    EXPECT_TRUE(well_formed(svg, "fbd_ground"));
}

TEST(FbdSvg, DocumentFrameAndTitleCard) {
    Scene s = ground_only();
    // Holds the characters XML reserves, two control characters that XML 1.0 forbids and a tab
    // that it allows. The title expected below has the first escaped, the second dropped and the
    // tab kept.
    s.name = "Tom's <b>&\"x\"\x01\x1F\t";
    s.settings.gravity = 9.81;
    SceneRuntime rt = new_scene_runtime();
    // The nearest double to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
    rt.sim_time = 1.005;
    const std::string svg = export_fbd_svg(s, rt, true, false);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // document starts with this text.
    EXPECT_EQ(
        svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1100 700\" width=\"1100\" "
                  "height=\"700\" "
                  "font-family=\"Inter, system-ui, sans-serif\">\n"
                  "  <defs>\n"
                  "    <pattern id=\"hatch\" width=\"10\" height=\"10\" patternTransform=\"rotate(45 0 0)\" "
                  "patternUnits=\"userSpaceOnUse\">\n"
                  "      <line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"10\" stroke=\"#64748B\" stroke-width=\"1.2\" "
                  "stroke-opacity=\"0.45\"/>\n"
                  "    </pattern>\n"
                  "  </defs>\n"
                  "  <rect width=\"100%\" height=\"100%\" fill=\"#F8FAFC\"/>\n"
                  "  <g stroke=\"#E2E8F0\" stroke-width=\"1\">\n",
                  0),
        0u);
    const std::string tail =
        "  <rect x=\"16\" y=\"16\" width=\"320\" height=\"48\" rx=\"8\" fill=\"#FFFFFF\" "
        "fill-opacity=\"0.92\" "
        "stroke=\"#CBD5E1\"/>\n"
        "  <text x=\"28\" y=\"36\" fill=\"#0F172A\" font-size=\"14\" font-weight=\"700\">"
        "Tom&apos;s &lt;b&gt;&amp;&quot;x&quot;\t</text>\n"
        "  <text x=\"28\" y=\"54\" fill=\"#64748B\" font-size=\"11\">Kinora Physics · t = 1.00 s · g = 9.81 "
        "m/s²</text>\n"
        "</svg>\n";
    // Without this check a document shorter than the tail would make the unsigned subtraction
    // below wrap round.
    ASSERT_GE(svg.size(), tail.size());
    EXPECT_EQ(svg.substr(svg.size() - tail.size()), tail);
    EXPECT_TRUE(well_formed(svg, "fbd_title"));
}

TEST(FbdSvg, XmlEscape) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Text that looks escaped already is escaped again, so it reads back as it was typed. 0x01 is
    // dropped but 0x7F is kept, as XML 1.0 allows it. U+FFFE is a valid UTF-8 sequence but not an
    // XML character and disappears, while the stray byte 0xFF becomes U+FFFD. Two literals are
    // split because a hex escape would otherwise take the following b as another digit.
    const Case cases[] = {
        {"a&b", "a&amp;b"},
        {"&lt;", "&amp;lt;"},
        {"<>\"'", "&lt;&gt;&quot;&apos;"},
        {"ρ°·", "ρ°·"},
        {"a\x01\x7F"
         "b",
         "a\x7F"
         "b"},
        {"t\tl\nc\r", "t\tl\nc\r"},
        {"x\xEF\xBF\xBEy", "xy"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(FbdSvg, LabelsNeverBreakTheDocument) {
    Scene s = empty_scene();
    s.name = "<scene> & \"friends\"";
    // Each label would damage the markup in its own way if written raw: an opened tag, a doubled
    // entity, forbidden control characters, the "]]>" that XML does not allow in text, and a
    // closing tag that ends the text element early.
    const char* labels[] = {"<", "&amp;", "\"q\"", "it's", "ctl\x02\x1B", "]]>", "</text>"};
    double x = 0;
    for (const char* label : labels) {
        s.bodies.push_back(new_body(take_id(s), label, BoxShape{0.5, 0.5}, {x, 1}));
        s.bodies.push_back(new_body(take_id(s), label, CircleShape{0.2}, {x, 2}));
        x += 1;
    }
    CircuitModule box;
    box.id = take_id(s);
    box.label = "<&'>";
    s.circuits.push_back(box);
    AppliedForce f;
    f.id = take_id(s);
    f.label = "F<&>";
    // The first id that take_id hands out in an empty scene is 1, so this is the first box; the
    // tests below use 1 for the same reason.
    f.body_id = 1;
    f.magnitude = 10;
    s.forces.push_back(f);
    const std::string svg = export_fbd_svg(s, new_scene_runtime(), true, false);
    EXPECT_TRUE(well_formed(svg, "fbd_labels"));
    EXPECT_NE(svg.find(">F&lt;&amp;&gt;=10.0N</text>"), std::string::npos);
}

TEST(FbdSvg, ForceArrow) {
    std::string out;
    // The shaft ends where the head begins: the head is 11 px long, so the line stops at 89 and
    // does not show past the tip. The label starts 8 px right of the tip and 6 px below it.
    svg_force_arrow(out, "#DC2626", "G=1.0N", {0, 0}, {100, 0});
    EXPECT_EQ(
        out,
        "  <line x1=\"0.0\" y1=\"0.0\" x2=\"89.0\" y2=\"0.0\" stroke=\"#DC2626\" stroke-width=\"2.5\"/>\n"
        "  <polygon points=\"100.0,0.0 89.0,5.0 89.0,-5.0\" fill=\"#DC2626\"/>\n"
        "  <text x=\"108.0\" y=\"6.0\" fill=\"#DC2626\" font-size=\"11\" "
        "font-weight=\"700\">G=1.0N</text>\n");
    // An arrow of 3.9 px is too short for a readable head, so nothing at all is written, not even
    // its label.
    std::string short_arrow;
    svg_force_arrow(short_arrow, "#DC2626", "x", {0, 0}, {3.9, 0});
    EXPECT_TRUE(short_arrow.empty());
    // On a short arrow the head shrinks with the length: at 10 px it is 4.5 px long, which puts
    // its base at 10 − 4.5 = 5.5. An empty label leaves out the text element.
    std::string unlabelled;
    svg_force_arrow(unlabelled, "#16A34A", "", {0, 0}, {0, 10});
    EXPECT_EQ(count(unlabelled, "<text"), 0u);
    EXPECT_EQ(count(unlabelled, "<polygon points=\"0.0,10.0 -2.0,5.5 2.0,5.5\""), 1u);  // hl 4.5, hw 2.025
}

Scene one_box() {
    Scene s = empty_scene();
    s.name = "One";
    s.bodies.push_back(new_body(take_id(s), "Box", BoxShape{0.4, 0.4}, {0, 3}));
    return s;
}

// The box label sits at the body's pixel position, where its arrows start.
Vec2 box_pixel(const std::string& svg) {
    const std::regex re("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" [^>]*>Box</text>");
    std::smatch m;
    // NaN equals nothing, itself included, so a comparison of two positions fails when the label
    // is missing instead of passing by accident.
    if (!std::regex_search(svg, m, re)) return {NAN, NAN};
    return {std::stod(m[1]), std::stod(m[2])};
}

// From the body to the tip of the first arrow head of that colour, in pixels.
Vec2 arrow_vector(const std::string& svg, const std::string& color) {
    // The tip is the first point of the polygon, so it is the only one captured. The search takes
    // the first head of that colour; red serves both for weight and for applied forces, so a test
    // should have only one of them drawn.
    const std::regex re("<polygon points=\"([-0-9.]+),([-0-9.]+) [^\"]*\" fill=\"" + color + "\"/>");
    std::smatch m;
    if (!std::regex_search(svg, m, re)) return {NAN, NAN};
    return Vec2{std::stod(m[1]), std::stod(m[2])} - box_pixel(svg);
}

double arrow_length(const std::string& svg, const std::string& color) {
    const Vec2 v = arrow_vector(svg, color);
    // A missing arrow, or a missing box label, gives −1, which no real length can match.
    return std::isnan(v.x) ? -1 : length(v);
}

TEST(FbdSvg, AppliedForceArrows) {
    struct Case {
        double magnitude;
        bool enabled;
        double frequency;
        double expected_px;  // -1: not drawn
    };
    // The scale is 3.2 px per newton, held between 24 and 150 px: 20 N gives 64, 1 N would give
    // 3.2 and is raised to 24, 100 N would give 320 and is cut to 150. A force of 0.05 N is too
    // small to draw, and a disabled one is skipped whatever its size.
    const Case cases[] = {
        {100, true, 0, 150}, {1, true, 0, 24}, {20, true, 0, 64}, {0.05, true, 0, -1}, {10, false, 0, -1},
    };
    for (const Case& c : cases) {
        Scene s = one_box();
        AppliedForce f;
        f.id = take_id(s);
        f.label = "F";
        f.body_id = 1;
        f.magnitude = c.magnitude;
        f.enabled = c.enabled;
        s.forces.push_back(f);
        const std::string svg = export_fbd_svg(s, new_scene_runtime(), false, false);
        if (c.expected_px < 0) {
            // No trace of the colour means that shaft, head and label are all absent.
            EXPECT_EQ(count(svg, "#DC2626"), 0u) << c.magnitude;
        } else {
            EXPECT_NEAR(arrow_length(svg, "#DC2626"), c.expected_px, 0.1) << c.magnitude;
        }
    }
    // A harmonic force at half a period points the other way and keeps a positive label.
    Scene s = one_box();
    AppliedForce f;
    f.id = take_id(s);
    f.label = "F";
    f.body_id = 1;
    f.magnitude = 10;
    f.frequency_hz = 1.0;
    s.forces.push_back(f);
    SceneRuntime rt = new_scene_runtime();
    // Half of the 1 s period. The factor there is −1, so the force along +x becomes 10 × 3.2 = 32
    // px towards −x, while the label gives the size without the sign.
    rt.sim_time = 0.5;
    const std::string svg = export_fbd_svg(s, rt, false, false);
    const Vec2 v = arrow_vector(svg, "#DC2626");
    EXPECT_NEAR(v.x, -32, 0.1);
    EXPECT_NEAR(v.y, 0, 0.1);
    EXPECT_NE(svg.find(">F=10.0N</text>"), std::string::npos);
}

TEST(FbdSvg, FreeBodyCategories) {
    Scene s = one_box();
    SceneRuntime rt = new_scene_runtime();
    // Indexing creates the report for body id 1, the box from one_box.
    BodyReport& r = rt.body_reports[1];
    r.gravity = {0, -19.62};
    r.normal = {0, 0.08};      // exactly the threshold: drawn, 24 px
    r.friction = {0.0799, 0};  // just below: left out
    r.tension = {0, 100};      // 320 px clamps to 160
    r.applied = {50, 0};       // never drawn as a category
    const std::string svg = export_fbd_svg(s, rt, true, false);
    // 19.62 N × 3.2 px/N = 62.784 px. The tolerance covers the one decimal to which coordinates
    // are written.
    EXPECT_NEAR(arrow_length(svg, "#DC2626"), 62.784, 0.1);
    EXPECT_NEAR(arrow_length(svg, "#16A34A"), 24, 0.1);
    EXPECT_EQ(count(svg, "#D97706"), 0u);
    EXPECT_NEAR(arrow_length(svg, "#7C3AED"), 160, 0.1);
    EXPECT_NE(svg.find(">G=19.6N</text>"), std::string::npos);
    EXPECT_NE(svg.find(">N=0.1N</text>"), std::string::npos);
    // With the first flag off, the same reports draw no weight arrow.
    EXPECT_EQ(export_fbd_svg(s, rt, false, false).find("G=19.6N"), std::string::npos);

    // A static body gets no arrows whatever its report holds.
    s.bodies[0].is_static = true;
    EXPECT_EQ(count(export_fbd_svg(s, rt, true, false), "#7C3AED"), 0u);
}

// A box on a 30° incline: its report's support normal drives the weight split.
SceneRuntime on_incline(const Scene& s) {
    SceneRuntime rt = new_scene_runtime();
    BodyReport& r = rt.body_reports[s.bodies[0].id];
    r.gravity = {0, -19.62};
    // The unit normal of a 30° slope, (−sin 30°, cos 30°).
    r.support_normal = Vec2{-0.5, std::sqrt(3.0) / 2};
    return rt;
}

TEST(FbdSvg, WeightSplit) {
    const Scene s = one_box();
    const SceneRuntime rt = on_incline(s);
    const std::string both = export_fbd_svg(s, rt, true, true);
    // The split gives 19.62 × cos 30° = 16.99 N across the support and 19.62 × sin 30° = 9.81 N
    // along it, printed as 17.0 and 9.8.
    EXPECT_EQ(count(both, ">G=19.6N</text>"), 1u);  // drawn once, as the category
    EXPECT_EQ(count(both, ">Gn=17.0N</text>"), 1u);
    EXPECT_EQ(count(both, ">Gt=9.8N</text>"), 1u);
    EXPECT_EQ(count(both, ">α=30.0°</text>"), 1u);
    EXPECT_EQ(count(both, "stroke=\"#64748B\" stroke-width=\"1.2\" stroke-dasharray=\"4,4\"/>"), 2u);
    // Components to the weight arrow's scale: |Gn| = |G| cos α, |Gt| = |G| sin α.
    EXPECT_NEAR(arrow_length(both, "#E11D48"), 62.784 * std::sqrt(3.0) / 2, 0.15);
    EXPECT_NEAR(arrow_length(both, "#EA580C"), 62.784 / 2, 0.15);

    // The split draws the weight arrow itself when the categories are off, so the components still
    // have their whole beside them. With both flags on, the count above shows it is not drawn
    // twice.
    const std::string only = export_fbd_svg(s, rt, false, true);
    EXPECT_EQ(count(only, ">G=19.6N</text>"), 1u);
    EXPECT_EQ(count(only, ">Gn=17.0N</text>"), 1u);
    EXPECT_EQ(count(export_fbd_svg(s, rt, true, false), "Gn="), 0u);

    // Level ground gives no split.
    SceneRuntime level = rt;
    // Only the normal differs from the incline. With it straight up the angle is 0, the weight has
    // no part along the support, and nothing is split.
    level.body_reports[s.bodies[0].id].support_normal = Vec2{0, 1};
    EXPECT_EQ(count(export_fbd_svg(s, level, false, true), "α="), 0u);
}

TEST(FbdSvg, ShapesAndColours) {
    Scene s = empty_scene();
    // The two wheels differ only in grip, position and label, so the different rim colours checked
    // below come from the grip.
    s.bodies.push_back(new_body(take_id(s), "W1", WheelShape{0.3, 0.75}, {0, 1}));
    s.bodies.push_back(new_body(take_id(s), "W2", WheelShape{0.3, 0.2}, {1, 1}));
    s.bodies.push_back(new_body(take_id(s), "P", PulleyShape{0.3}, {2, 1}));
    s.bodies.push_back(new_body(take_id(s), "Cog", CogwheelShape{0.5, 10, 0.1}, {3, 1}));
    // Base 3 and height √3 give an angle of atan(√3 / 3) = 30°, the number expected in the
    // drawing.
    s.bodies.push_back(new_body(take_id(s), "Ramp", RampShape{3, std::sqrt(3.0), false}, {4, 1}));
    s.bodies.back().color = {1, 22, 255};
    const std::string svg = export_fbd_svg(s, new_scene_runtime(), true, false);
    EXPECT_EQ(count(svg, "stroke=\"#F59E0B\" stroke-width=\"2\"/>"), 1u);  // rim of grip 0.75
    EXPECT_EQ(count(svg, "stroke=\"#38BDF8\" stroke-width=\"2\"/>"), 1u);  // rim of grip 0.2
    EXPECT_EQ(count(svg, "r=\"4\" fill=\"#0F172A\"/>"), 1u);               // pulley axle
    EXPECT_EQ(count(svg, ">30°</text>"), 1u);                              // ramp angle
    EXPECT_EQ(count(svg, "fill=\"rgb(1,22,255)\""), 1u);
    EXPECT_EQ(count(svg, ">W1<"), 0u);  // wheels, pulleys and cogwheels carry no label
    EXPECT_TRUE(well_formed(svg, "fbd_shapes"));
}

TEST(FbdSvg, SpringsAndRods) {
    Scene s = one_box();
    Spring sp;
    sp.id = take_id(s);
    sp.a = WorldAnchor{{0, 5}};
    sp.b = BodyAnchor{1, {0, 0}};
    sp.color = {10, 20, 30};
    s.springs.push_back(sp);
    // The copy keeps the colour of the first spring, so the count of one for that colour below
    // also shows that the tiny one is left out.
    Spring tiny = sp;
    tiny.id = take_id(s);
    tiny.a = WorldAnchor{{0, 3.01}};
    tiny.b = WorldAnchor{{0, 3.0}};  // 1.1 px apart: not drawn
    s.springs.push_back(tiny);
    Rod rod;
    rod.id = take_id(s);
    rod.a = WorldAnchor{{0, 0}};
    rod.b = BodyAnchor{99, {0, 0}};  // missing body: dropped
    s.rods.push_back(rod);
    const std::string svg = export_fbd_svg(s, new_scene_runtime(), true, false);
    EXPECT_EQ(count(svg, "stroke=\"rgb(10,20,30)\" stroke-width=\"2.2\""), 1u);
    EXPECT_EQ(count(svg, "stroke-width=\"4\" stroke-linecap"), 0u);
    const std::regex zigzag(
        "<polyline points=\"((?:[-0-9.]+,[-0-9.]+ ?)+)\" fill=\"none\" stroke=\"rgb\\(10");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, zigzag));
    // Each point is written as "x,y" with one comma, so 19 commas mean a zigzag of 19 points.
    EXPECT_EQ(count(m[1].str(), ","), 19u);
}

// A body whose state blew up (a very stiff spring, huge inputs) is left out of the drawing, with its
// springs and arrows; what is still finite is drawn as before, fitted as if the rest were absent.
TEST(FbdSvg, NonFiniteStateIsNeverWritten) {
    const double inf = INFINITY;
    Scene s = one_box();
    s.bodies.push_back(new_body(take_id(s), "Lost", CircleShape{0.3}, {NAN, 1}));
    s.bodies.push_back(new_body(take_id(s), "Far", BoxShape{1, 1}, {inf, -inf}));
    s.bodies.push_back(new_body(take_id(s), "Spun", BoxShape{1, 1}, {1, 1}));
    // The same without the lost bodies, and with the spun one at a finite angle.
    Scene finite = one_box();
    // Copied before the angle is set to NaN on the next line; the other order would spoil the
    // comparison scene too. The copy keeps its id 4, so one runtime with reports by id serves both
    // exports.
    finite.bodies.push_back(s.bodies.back());
    s.bodies.back().angle = NAN;
    Spring sp;
    sp.id = take_id(s);
    // The spring ends on Far and the rod below on Lost, so each has one usable end and one without
    // a finite position.
    sp.a = BodyAnchor{1, {0, 0}};
    sp.b = BodyAnchor{3, {0, 0}};
    s.springs.push_back(sp);
    Rod rod;
    rod.id = take_id(s);
    rod.a = WorldAnchor{{0, 0}};
    rod.b = BodyAnchor{2, {0, 0}};
    s.rods.push_back(rod);
    SceneRuntime rt = new_scene_runtime();
    rt.body_reports[1].gravity = {0, -19.62};
    // One component is finite and the other is not, which must still rule out the whole arrow,
    // while the weight of the same box is drawn.
    rt.body_reports[1].tension = {NAN, 3};
    rt.body_reports[2].gravity = {0, -19.62};
    rt.body_reports[3].normal = {inf, 0};
    rt.body_reports[4].gravity = {0, -19.62};

    const std::string svg = export_fbd_svg(s, rt, true, false);
    const std::regex non_finite("=\"[^\"]*\\b(NaN|inf)\\b");
    EXPECT_FALSE(std::regex_search(svg, non_finite)) << svg;
    EXPECT_TRUE(well_formed(svg, "fbd_non_finite"));
    // The finite box, its weight arrow and the grid are where they are without the lost bodies.
    const std::string alone = export_fbd_svg(finite, rt, true, false);
    // An equal grid means equal scale and centre: the lost bodies had no part in fitting the view,
    // where a single infinity would have ruined it.
    EXPECT_EQ(grid_of(svg), grid_of(alone));
    EXPECT_EQ(box_pixel(svg).x, box_pixel(alone).x);
    EXPECT_EQ(box_pixel(svg).y, box_pixel(alone).y);
    // The finite scene has two weight arrows, for the box and the spun body. An equal count shows
    // that a lost angle does not cost a body its arrow.
    EXPECT_EQ(count(svg, "#DC2626"), count(alone, "#DC2626"));
    EXPECT_EQ(count(svg, ">Lost<") + count(svg, ">Far<"), 0u);
    // The spun box's outline is lost with its angle; its label still sits at its known position.
    EXPECT_EQ(count(svg, "<polygon"), count(alone, "<polygon") - 1);
    EXPECT_EQ(count(svg, ">Spun<"), 1u);
}

}  // namespace
}  // namespace kinora
