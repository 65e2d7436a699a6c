// The telemetry drawer in headless frames, read as a person reads it: the header and its channels, the
// hints and empty frames, the axes' margins, the legend and the hover readout, the phase plot, Clear
// (which must leave Reset's target alone) and the CSV export. Then the plot series builders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/classic_app.h"
#include "app/plots.h"
#include "app_fixture.h"
#include "canvas/palette.h"
#include "presets/builders.h"

namespace kinora::classic {
namespace {

using gui::Rect;
using gui::ShapeKind;
using gui::ShapeRecord;
using gui::WidgetKind;
using test::AppHarness;

constexpr const char* kHint = "Press Play to record live telemetry";
constexpr const char* kPhaseHint = "Press Play to trace phase-space trajectory (vx vs x)";

// A ground, one moving box and one static shelf; a world-anchored spring and cable on request.
Scene small_scene(bool with_links) {
    // Crate is the only body here meant to move, which makes it the one plotted when nothing is
    // selected. Shelf is pushed last, and a later test relies on that when it removes it with
    // pop_back.
    Scene s = blank_scene();
    Body box = new_body(take_id(s), "Crate", BoxShape{1.0, 1.0}, {0.0, 3.0});
    s.bodies.push_back(box);
    Body shelf = new_body(take_id(s), "Shelf", BoxShape{2.0, 0.2}, {4.0, 2.0});
    shelf.is_static = true;
    s.bodies.push_back(shelf);
    if (with_links) {
        Spring spring;
        spring.id = take_id(s);
        spring.label = "Spring 1";
        // Both links hang between fixed world points, so they pull on no body. Their ends are 1.0
        // apart, equal to the spring's rest length and the cable's length, so the spring starts
        // unstretched and the cable just straight.
        spring.a = WorldAnchor{{-3.0, 5.0}};
        spring.b = WorldAnchor{{-3.0, 4.0}};
        spring.k = 10.0;
        spring.rest_length = 1.0;
        s.springs.push_back(spring);
        Cable cable;
        cable.id = take_id(s);
        cable.label = "Cable 1";
        cable.a = WorldAnchor{{-5.0, 5.0}};
        cable.b = WorldAnchor{{-5.0, 4.0}};
        cable.length = 1.0;
        s.cables.push_back(cable);
    }
    return s;
}

std::uint64_t body_id(const AppHarness& h, const std::string& label) {
    for (const Body& b : h.app->doc.scene.bodies)
        if (b.label == label) return b.id;
    // Only marks the test as failed and carries on with id 0.
    ADD_FAILURE() << "no body " << label;
    return 0;
}

// Samples of constant step in time, with `value` filling the field the channel reads.
void record(AppHarness& h, std::uint64_t id, const std::vector<std::pair<double, double>>& points) {
    for (const auto& [t, v] : points) {
        TelemetrySample s;
        s.t = t;
        s.x = v;
        s.y = v;
        s.vx = v;
        s.speed = v;
        s.accel = v;
        s.ek = v;
        s.ep = v;
        // Indexing creates the history on first use, so a test can fill it without running the
        // simulation. As one value goes into several fields, the same helper serves the position,
        // speed, acceleration and energy channels.
        h.app->doc.runtime.body_samples[id].push(s);
    }
}

void record_link(BoundedQueue<TimeValue>& history, const std::vector<std::pair<double, double>>& points) {
    // Points are appended as given, so they must come oldest first: the legend shows the last one
    // as the newest value.
    for (const auto& p : points) history.push(p);
}

// The drawer's plot area in the last frame and what was painted into it.
struct Plot {
    Rect r{};
    // These point into a frame's record and are not copies. After another frame has been drawn,
    // call plot_of again before reading shapes; the rectangle is a copy and can still be used for
    // positions.
    std::vector<const ShapeRecord*> shapes;

    std::vector<const ShapeRecord*> of(ShapeKind kind) const {
        std::vector<const ShapeRecord*> out;
        for (const ShapeRecord* s : shapes)
            if (s->kind == kind) out.push_back(s);
        return out;
    }
    const ShapeRecord* text(const std::string& t) const {
        for (const ShapeRecord* s : shapes)
            if (s->kind == ShapeKind::Text && s->text == t) return s;
        return nullptr;
    }
    // The time plots' axes lie 54 points in from the sides and 14 from the top and bottom. The
    // phase plot has slightly larger insets, which its own test works out for itself.
    float left() const { return r.left + 54.0f; }
    float right() const { return r.right - 54.0f; }
    float top() const { return r.top + 14.0f; }
    float bottom() const { return r.bottom - 14.0f; }
};

Plot plot_of(const gui::FrameRecord& rec) {
    Plot p;
    const gui::WidgetRecord* w = rec.widget(WidgetKind::HoverRegion, "telemetry plot");
    if (!w) {
        // A missing drawer fails the test but still returns an empty plot, so text lookups on it
        // give null.
        ADD_FAILURE() << "no drawer plot in the frame";
        return p;
    }
    p.r = w->rect;
    // Shapes are picked by their clip: only those clipped to exactly the plot's rectangle belong
    // to it. Anything painted into the plot under another clip would go unseen here.
    for (const ShapeRecord& s : rec.shapes)
        if (s.clip == p.r) p.shapes.push_back(&s);
    return p;
}

// Sets the view directly, without clicking, then lets the layout settle so that the positions read
// from the last frame are final.
Plot show_channel(AppHarness& h, std::uint8_t channel) {
    h.app->view.show_drawer = true;
    h.app->view.drawer_graph = channel;
    h.settle();
    return plot_of(h.last());
}

TEST(Drawer, GOpensItOnSpeedAndTheHeaderNamesAndSwitches) {
    AppHarness h(small_scene(false));
    h.settle();
    EXPECT_FALSE(h.app->view.show_drawer);
    EXPECT_EQ(h.last().widget(WidgetKind::Label, "Telemetry:"), nullptr);
    h.key(gui::Key::G);
    h.settle();
    ASSERT_TRUE(h.app->view.show_drawer);
    EXPECT_NE(h.last().widget(WidgetKind::Label, "Telemetry:"), nullptr);
    // Nothing selected: the first moving body is plotted.
    EXPECT_NE(h.last().widget(WidgetKind::Label, "[Crate]"), nullptr);
    const char* channels[] = {"Pos (x,y)",      "Speed |v|",        "Accel |a|",
                              "Energy (Ek,Ep)", "Tension / Spring", "Phase (vx vs x)"};
    for (int c = 0; c < 6; ++c) {
        const gui::WidgetRecord* w = h.last().widget(WidgetKind::Selectable, channels[c]);
        ASSERT_NE(w, nullptr) << channels[c];
        // The labels are listed in the order of the channel numbers, from 0 for position to 5 for
        // phase, and speed is the one selected at first.
        EXPECT_EQ(w->selected, c == 1) << channels[c];
    }
    // The three buttons sit at the right end, "✕" last.
    const float clear = h.last().widget("Clear")->rect.left;
    const float csv = h.last().widget("Export CSV")->rect.left;
    const float close = h.last().widget("✕")->rect.left;
    EXPECT_LT(clear, csv);
    EXPECT_LT(csv, close);

    // A channel click shows that channel in the same frame.
    h.app->doc.runtime.body_samples[body_id(h, "Crate")];  // an empty history: the phase plot draws nothing
    // No frame is run between this click and the checks, which is what proves that the switch
    // shows at once.
    h.click("Phase (vx vs x)");
    EXPECT_EQ(h.app->view.drawer_graph, 5);
    EXPECT_EQ(plot_of(h.last()).text(kHint), nullptr);

    // A selected static body is plotted too; once deleted, its name leaves the header, the Inspector
    // drops the selection and the graphs follow the first moving body again.
    h.app->doc.selection = Selection{SelectionKind::Body, body_id(h, "Shelf")};
    h.settle();
    EXPECT_NE(h.last().widget(WidgetKind::Label, "[Shelf]"), nullptr);
    // The selection is left pointing at the body just removed, so the next frames have to notice
    // that it is gone.
    h.app->doc.scene.bodies.pop_back();
    // Back to a time channel, because the phase plot shows no text for an empty history and the
    // hint is looked for below.
    h.app->view.drawer_graph = 1;
    h.settle();
    EXPECT_EQ(h.last().widget(WidgetKind::Label, "[Shelf]"), nullptr);
    EXPECT_FALSE(h.app->doc.selection);
    EXPECT_NE(h.last().widget(WidgetKind::Label, "[Crate]"), nullptr);
    EXPECT_NE(plot_of(h.last()).text(kHint), nullptr);

    // "✕" closes it from the next frame on; G brings it back on the channel it had.
    h.click("✕");
    // The flag changes with the click, but the drawer was already part of that frame, so its
    // absence is checked only after more frames.
    EXPECT_FALSE(h.app->view.show_drawer);
    h.settle();
    EXPECT_EQ(h.last().widget(WidgetKind::HoverRegion, "telemetry plot"), nullptr);
    h.key(gui::Key::G);
    h.settle();
    EXPECT_TRUE(h.last().widget(WidgetKind::Selectable, "Speed |v|")->selected);
}

TEST(Drawer, HintsAndEmptyFrames) {
    struct Case {
        const char* name;
        bool links;
        bool select_static;
        bool static_only;
        int steps;  // real steps run before looking
        std::uint8_t channel;
        const char* hint;  // or null: no text at all
        size_t lines;
    };
    // A time plot shows its hint until a series has two samples. The phase plot differs: no text
    // without any sample, its own hint with one, a line from two on. With no moving body at all
    // the body channels stay without text, while the cable and spring are still plotted.
    const Case cases[] = {
        {"fresh, time plot", false, false, false, 0, 1, kHint, 0},
        {"fresh, phase plot", false, false, false, 0, 5, nullptr, 0},
        {"fresh, cable and spring without history", true, false, false, 0, 4, kHint, 0},
        {"no cable or spring", false, false, false, 10, 4, kHint, 0},
        {"static only, time plot", true, false, true, 10, 0, nullptr, 0},
        {"static only, energy", true, false, true, 10, 3, nullptr, 0},
        {"static only, phase", true, false, true, 10, 5, nullptr, 0},
        {"static only, links still plot", true, false, true, 10, 4, nullptr, 2},
        {"selected static body, time plot", false, true, false, 10, 2, kHint, 0},
        {"selected static body, phase", false, true, false, 10, 5, nullptr, 0},
        {"one step, time plot", false, false, false, 1, 1, kHint, 0},
        {"one step, phase", false, false, false, 1, 5, kPhaseHint, 0},
        {"two steps, phase", false, false, false, 2, 5, nullptr, 1},
        {"two steps, position", false, false, false, 2, 0, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = small_scene(c.links);
        // Leaves the plots no moving body to fall back on when nothing is selected.
        if (c.static_only)
            for (Body& b : scene.bodies) b.is_static = true;
        AppHarness h(std::move(scene));
        if (c.select_static) h.app->doc.selection = Selection{SelectionKind::Body, body_id(h, "Shelf")};
        // Each step adds one sample, so one step is still too few for a line and two steps are
        // just enough.
        for (int i = 0; i < c.steps; ++i) single_step(h.app->doc, h.app->run, h.app->shell.status);
        const Plot p = show_channel(h, c.channel);
        // The frame is always there (and the phase plot's own outline once it draws).
        ASSERT_EQ(p.of(ShapeKind::Rect).size(), c.channel == 5 && c.lines ? 2u : 1u);
        EXPECT_EQ(p.of(ShapeKind::Rect)[0]->rect, p.r);
        const auto texts = p.of(ShapeKind::Text);
        if (c.hint) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0]->text, c.hint);
            EXPECT_NEAR(texts[0]->rect.center().x, p.r.center().x, 0.5f);
            EXPECT_NEAR(texts[0]->rect.center().y, p.r.center().y, 0.5f);
        } else if (c.lines == 0) {
            // The message reads the first text only when the check fails, and then the list is not
            // empty.
            EXPECT_TRUE(texts.empty()) << texts.front()->text;
        }
        EXPECT_EQ(p.of(ShapeKind::Polyline).size(), c.lines);
    }
}

TEST(Drawer, TheAxesGetTheirMarginsAndAShortRunIsStretchedToATenthOfASecond) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;
        const char* yhi;
        const char* ylo;
        double t_end;  // the time axis' end
    };
    // In the wide row the margin of 0.1 would put the lower end at -0.10, so it is held at 0.00.
    // The row clear of 0 keeps its margin, from 0.2 down to 0.10. The flat row feeds values below
    // 0, and there the axis does follow them down to -3.50. It also starts at t = 1.0, so the time
    // axis begins at the first sample and not at zero.
    const Case cases[] = {
        // A span under 0.2 gets 0.5 above and below; 0.05 s is drawn on a 0.1 s axis.
        {"narrow and short", {{0.0, 2.0}, {0.02, 2.05}, {0.05, 2.1}}, "2.60", "1.50", 0.1},
        // Otherwise a tenth of the span; a speed's axis never goes below 0.
        {"wide", {{0.0, 0.0}, {1.0, 0.5}, {2.0, 1.0}}, "1.10", "0.00", 2.0},
        {"wide, clear of 0", {{0.0, 0.2}, {1.0, 0.7}, {2.0, 1.2}}, "1.30", "0.10", 2.0},
        {"flat", {{1.0, -3.0}, {1.5, -3.0}}, "-2.50", "-3.50", 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h(small_scene(false));
        record(h, body_id(h, "Crate"), c.points);
        const Plot p = show_channel(h, 1);
        const ShapeRecord* hi = p.text(c.yhi);
        const ShapeRecord* lo = p.text(c.ylo);
        ASSERT_NE(hi, nullptr);
        ASSERT_NE(lo, nullptr);
        // Value labels end 4 points left of the vertical axis, the upper one hanging from the top
        // and the lower one standing on the bottom.
        EXPECT_NEAR(hi->rect.right, p.left() - 4.0f, 0.01f);
        EXPECT_NEAR(hi->rect.top, p.top(), 0.01f);
        EXPECT_NEAR(lo->rect.right, p.left() - 4.0f, 0.01f);
        EXPECT_NEAR(lo->rect.bottom, p.bottom(), 0.01f);
        // The two axes along the bottom and the left edge.
        const auto lines = p.of(ShapeKind::Line);
        ASSERT_GE(lines.size(), 2u);
        // The axes are told apart by paint order alone: the bottom one comes first, then the left
        // one.
        EXPECT_EQ(lines[0]->points[0].y, p.bottom());
        EXPECT_EQ(lines[1]->points[0].x, p.left());

        const auto polylines = p.of(ShapeKind::Polyline);
        ASSERT_EQ(polylines.size(), 1u);
        const ShapeRecord& line = *polylines[0];
        ASSERT_EQ(line.points.size(), c.points.size());
        EXPECT_EQ(line.stroke.width, 2.0f);
        EXPECT_EQ(line.stroke.color, gui::Color::rgb(14, 165, 233));
        // The bounds are read back from the labels, which works because each bound in the table is
        // exact to two decimals.
        const double ylo = std::stod(c.ylo), yhi = std::stod(c.yhi);
        const double t0 = c.points.front().first;
        for (size_t i = 0; i < c.points.size(); ++i) {
            const auto [t, v] = c.points[i];
            // In the first row t = 0.05 on an axis of 0.1 s falls half way across, although it is
            // the newest sample.
            EXPECT_NEAR(line.points[i].x, p.left() + (t - t0) / (c.t_end - t0) * (p.right() - p.left()),
                        0.01);
            // Screen y grows downwards, so values are measured up from the bottom. In the first
            // row 2.1 on an axis from 1.50 to 2.60 lies 0.6 / 1.1, about 55 %, of the way up.
            EXPECT_NEAR(line.points[i].y, p.bottom() - (v - ylo) / (yhi - ylo) * (p.bottom() - p.top()),
                        0.01);
        }
        // The legend: the name and the newest value, against the right edge.
        const ShapeRecord* legend = nullptr;
        // Matched by its beginning, so a wrong number shows up below as a difference in text and
        // not as a missing legend.
        for (const ShapeRecord* s : p.of(ShapeKind::Text))
            if (s->text.rfind("|v|(t) m/s: ", 0) == 0) legend = s;
        ASSERT_NE(legend, nullptr);
        char expected[64];
        std::snprintf(expected, sizeof expected, "|v|(t) m/s: %.3f", c.points.back().second);
        EXPECT_EQ(legend->text, expected);
        EXPECT_NEAR(legend->rect.right, p.right() - 6.0f, 0.01f);
        EXPECT_NEAR(legend->rect.top, p.top(), 0.01f);
    }
}

TEST(Drawer, TwoSeriesOfPositionAndEnergyWithTheirColoursAndLegendLines) {
    AppHarness h(small_scene(false));
    record(h, body_id(h, "Crate"), {{0.0, 1.0}, {0.5, 2.0}, {1.0, 4.0}});
    // The helper writes the same value to every field, so both lines of a channel coincide and
    // both legends end in 4.000. Only the colours, the paint order and the legend rows tell the
    // two series apart.
    for (const auto& [channel, first, second] :
         {std::tuple{0, "x(t) m: 4.000", "y(t) m: 4.000"}, std::tuple{3, "Ek (J): 4.000", "Ep (J): 4.000"}}) {
        const Plot p = show_channel(h, static_cast<std::uint8_t>(channel));
        const auto polylines = p.of(ShapeKind::Polyline);
        ASSERT_EQ(polylines.size(), 2u);
        const gui::Color colours[2][2] = {{gui::Color::rgb(59, 130, 246), gui::Color::rgb(34, 197, 94)},
                                          {gui::Color::rgb(249, 115, 22), gui::Color::rgb(168, 85, 247)}};
        // Turns channel 0 or 3 into a row of the colour table.
        const int k = channel == 0 ? 0 : 1;
        EXPECT_EQ(polylines[0]->stroke.color, colours[k][0]);
        EXPECT_EQ(polylines[1]->stroke.color, colours[k][1]);
        ASSERT_NE(p.text(first), nullptr);
        ASSERT_NE(p.text(second), nullptr);
        EXPECT_NEAR(p.text(first)->rect.top, p.top(), 0.01f);
        // Each further series puts its legend one row of 14 points lower.
        EXPECT_NEAR(p.text(second)->rect.top, p.top() + 14.0f, 0.01f);
    }
}

TEST(Drawer, HoverReadoutReadsTheFirstSeriesAtThePointer) {
    AppHarness h(small_scene(false));
    record(h, body_id(h, "Crate"), {{0.0, 2.0}, {0.5, 3.0}, {1.0, 7.0}});
    Plot p = show_channel(h, 1);
    const gui::Color accent = canvas_palette(h.app->shell.theme).accent;
    // On the left edge: the first point.
    h.move({p.left(), (p.top() + p.bottom()) / 2});
    // The move drew a new frame, so the plot has to be read again before looking for the readout.
    p = plot_of(h.last());
    ASSERT_NE(p.text("t=0.00s : 2.000"), nullptr);
    EXPECT_NEAR(p.text("t=0.00s : 2.000")->rect.center().x, p.left(), 0.5f);
    bool cursor = false;
    // The axes are lines too, so the cursor is recognised by its accent colour and by running the
    // full height at the pointer's x.
    for (const ShapeRecord* s : p.of(ShapeKind::Line))
        cursor |= s->stroke.color == accent && s->points[0].x == p.left() && s->points[0].y == p.top() &&
                  s->points[1].y == p.bottom();
    EXPECT_TRUE(cursor);
    // Two thirds along: nearer the middle sample than the last.
    h.move({p.left() + (p.right() - p.left()) * 0.7f, p.bottom()});
    EXPECT_NE(plot_of(h.last()).text("t=0.50s : 3.000"), nullptr);
    // Outside the plot rectangle (in the value-label margin) nothing is read.
    h.move({p.left() - 10.0f, p.top() + 5.0f});
    p = plot_of(h.last());
    for (const ShapeRecord* s : p.of(ShapeKind::Text)) EXPECT_NE(s->text.rfind("t=", 0), 0u) << s->text;
}

TEST(Drawer, APointerHalfWayBetweenTwoSamplesReadsTheEarlierOne) {
    AppHarness h(small_scene(false));
    record(h, body_id(h, "Crate"), {{0.0, 2.0}, {1.0, 6.0}});
    Plot p = show_channel(h, 1);
    // The plot's edges lie on whole points, so its middle is t = 0.5 exactly: as near 0 as 1.
    const float middle = p.left() + (p.right() - p.left()) / 2.0f;
    // The tie exists only if this fraction is exactly one half. Should a layout change break that,
    // the test stops here and not with a misleading readout.
    ASSERT_EQ((middle - p.left()) / (p.right() - p.left()), 0.5f);
    h.move({middle, (p.top() + p.bottom()) / 2});
    p = plot_of(h.last());
    EXPECT_NE(p.text("t=0.00s : 2.000"), nullptr);
    EXPECT_EQ(p.text("t=1.00s : 6.000"), nullptr);
    // A hair later the later sample is nearer.
    h.move({middle + 1.0f, (p.top() + p.bottom()) / 2});
    EXPECT_NE(plot_of(h.last()).text("t=1.00s : 6.000"), nullptr);
}

TEST(Drawer, TheTensionChannelPlotsTheFirstCableAndTheFirstSpring) {
    // Only a spring: it is the first series, so the readout reads it.
    {
        Scene s = small_scene(true);
        // Removed before the app is built, so it never sees a cable.
        s.cables.clear();
        AppHarness h(std::move(s));
        record_link(h.app->doc.runtime.spring_force_history[h.app->doc.scene.springs[0].id],
                    {{0.0, 5.0}, {1.0, 6.0}});
        Plot p = show_channel(h, 4);
        ASSERT_EQ(p.of(ShapeKind::Polyline).size(), 1u);
        EXPECT_EQ(p.of(ShapeKind::Polyline)[0]->stroke.color, gui::Color::rgb(245, 158, 11));
        ASSERT_NE(p.text("Spring Fe (N): 6.000"), nullptr);
        // With no cable the spring moves up to the first legend row.
        EXPECT_NEAR(p.text("Spring Fe (N): 6.000")->rect.top, p.top(), 0.01f);
        h.move({p.right(), p.bottom()});
        EXPECT_NE(plot_of(h.last()).text("t=1.00s : 6.000"), nullptr);
    }
    // A cable with one sample and a spring with many: only the spring is drawn, on the second legend line,
    // and the readout still reads the cable's one point.
    {
        AppHarness h(small_scene(true));
        // A single sample is too little for a line or a legend text, but the cable still counts as
        // the first series. It keeps its legend row, so the spring's text stands 14 points down.
        record_link(h.app->doc.runtime.cable_tension_history[h.app->doc.scene.cables[0].id], {{0.25, 9.5}});
        record_link(h.app->doc.runtime.spring_force_history[h.app->doc.scene.springs[0].id],
                    {{0.0, 5.0}, {0.5, 5.5}, {1.0, 6.0}});
        Plot p = show_channel(h, 4);
        ASSERT_EQ(p.of(ShapeKind::Polyline).size(), 1u);
        EXPECT_EQ(p.of(ShapeKind::Polyline)[0]->stroke.color, gui::Color::rgb(245, 158, 11));
        EXPECT_EQ(p.text("Cable T (N): 9.500"), nullptr);
        ASSERT_NE(p.text("Spring Fe (N): 6.000"), nullptr);
        EXPECT_NEAR(p.text("Spring Fe (N): 6.000")->rect.top, p.top() + 14.0f, 0.01f);
        // The one cable value counts for the bounds: 9.5 + a tenth of the span 4.5.
        EXPECT_NE(p.text("9.95"), nullptr);
        // The pointer is at the right end, at t = 1.0, yet the readout gives t = 0.25, the only
        // sample the first series has.
        h.move({p.right(), p.top()});
        EXPECT_NE(plot_of(h.last()).text("t=0.25s : 9.500"), nullptr);
    }
}

TEST(Drawer, PhasePlotTracesVelocityAgainstPositionWithItsRanges) {
    AppHarness h(small_scene(false));
    const std::uint64_t id = body_id(h, "Crate");
    for (const auto& [x, vx] : {std::pair{1.0, 0.0}, std::pair{1.5, 10.0}, std::pair{2.0, 4.0}}) {
        TelemetrySample s;
        // The time only needs to increase; the phase plot is checked through x and vx alone.
        s.t = x;
        s.x = x;
        s.vx = vx;
        h.app->doc.runtime.body_samples[id].push(s);
    }
    const Plot p = show_channel(h, 5);
    // The phase plot's inner rectangle is inset by 56 and 16 points, two more on each side than
    // the time plots.
    const Rect q{p.r.left + 56.0f, p.r.top + 16.0f, p.r.right - 56.0f, p.r.bottom - 16.0f};
    // x spans 1: the least margin 0.25; vx spans 10: 12 % of it.
    const ShapeRecord* ranges = p.text("x ∈ [0.75, 2.25] m   vx ∈ [-1.20, 11.20] m/s");
    ASSERT_NE(ranges, nullptr);
    EXPECT_NEAR(ranges->rect.right, q.right - 6.0f, 0.01f);
    EXPECT_NEAR(ranges->rect.top, q.top + 4.0f, 0.01f);
    const auto polylines = p.of(ShapeKind::Polyline);
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(polylines[0]->stroke.color, gui::Color::rgb(56, 189, 248));
    const gui::Point last = polylines[0]->points.back();
    // (2.0 - 0.75) / 1.5 puts the last point about 83 % across, and (4.0 + 1.2) / 12.4 about 42 %
    // of the way up.
    EXPECT_NEAR(last.x, q.left + (2.0 - 0.75) / 1.5 * q.width(), 0.01);
    EXPECT_NEAR(last.y, q.bottom - (4.0 + 1.2) / 12.4 * q.height(), 0.01);
    const auto circles = p.of(ShapeKind::Circle);
    // The one dot marks the newest sample, at the end of the line.
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0]->points[0], last);
    EXPECT_EQ(circles[0]->radius, 4.0f);
    EXPECT_EQ(circles[0]->fill, gui::Color::rgb(251, 191, 36));
    // No axes, value labels or readout.
    EXPECT_TRUE(p.of(ShapeKind::Line).empty());
    // The single text left is the line of ranges, so the phase hint is gone too.
    EXPECT_EQ(p.of(ShapeKind::Text).size(), 1u);
}

TEST(Drawer, ValuesThatAreNotNumbersBreakTheLineAndLeaveTheAxesAlone) {
    AppHarness h(small_scene(false));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    record(h, body_id(h, "Crate"), {{0.0, 1.0}, {0.5, 2.0}, {1.0, nan}, {1.5, 3.0}, {2.0, 4.0}});
    const Plot p = show_channel(h, 1);
    // The finite values run from 1 to 4, so a tenth of the span adds 0.3 at each end: 4.30 and
    // 0.70. Had the bad value entered the bounds, neither label would appear.
    EXPECT_NE(p.text("4.30"), nullptr);
    EXPECT_NE(p.text("0.70"), nullptr);
    const auto polylines = p.of(ShapeKind::Polyline);
    // The line breaks at the third sample and leaves two pieces of two points. That sample itself
    // is in neither of them.
    ASSERT_EQ(polylines.size(), 2u);
    EXPECT_EQ(polylines[0]->points.size(), 2u);
    EXPECT_EQ(polylines[1]->points.size(), 2u);
    for (const ShapeRecord* s : polylines)
        for (const gui::Point& pt : s->points) EXPECT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y));
}

TEST(Drawer, FrameAxesAndHintsTakeTheThemesCanvasColours) {
    for (StudioTheme theme : {StudioTheme::LiquidOchre, StudioTheme::SlateDark, StudioTheme::PaperLight,
                              StudioTheme::Blueprint}) {
        SCOPED_TRACE(static_cast<int>(theme));
        GuiStartRecord start;
        start.scene = small_scene(false);
        start.theme = theme;
        // Every theme gets a fresh app with an empty history, so the hint is on screen first and
        // its colour can be checked before any samples are added.
        AppHarness h(std::move(start));
        const CanvasPalette pal = canvas_palette(theme);
        Plot p = show_channel(h, 1);
        const auto frames = p.of(ShapeKind::Rect);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]->rect, p.r);
        EXPECT_EQ(frames[0]->fill, pal.background);
        EXPECT_EQ(frames[0]->stroke, (gui::Stroke{1.0f, pal.grid_major}));
        EXPECT_EQ(frames[0]->radius, 4.0f);
        ASSERT_NE(p.text(kHint), nullptr);
        EXPECT_EQ(p.text(kHint)->fill, pal.muted);
        // Two samples replace the hint with axes and labels. From 1 to 2 the margin is 0.1, which
        // makes the upper label 2.10.
        record(h, body_id(h, "Crate"), {{0.0, 1.0}, {1.0, 2.0}});
        h.settle();
        p = plot_of(h.last());
        EXPECT_EQ(p.of(ShapeKind::Line)[0]->stroke.color, pal.axis);
        EXPECT_EQ(p.text("2.10")->fill, pal.muted);
    }
}

TEST(Drawer, ClearRestartsTheGraphsAndResetStillReturnsToTheBuiltScene) {
    AppHarness h(preset_atwood());
    // The user's own scene: a mass moved before the first step.
    h.app->doc.scene.bodies.back().pos.x += 0.5;
    // Before the first step this makes the edited scene the reset target, so the scene copied
    // below is what Reset must return to.
    sync_after_edit(h.app->doc, h.app->run);
    const Scene built = h.app->doc.scene;
    h.app->view.show_drawer = true;
    h.settle();
    h.key(gui::Key::Space);
    for (int i = 0; i < 30; ++i) h.frame();
    ASSERT_GT(h.app->doc.runtime.sim_time, 0.3);
    std::uint64_t plotted = 0;
    // Takes the first moving body, the one the drawer plots when nothing is selected.
    for (const Body& b : h.app->doc.scene.bodies)
        if (!b.is_static && plotted == 0) plotted = b.id;
    ASSERT_GT(h.app->doc.runtime.body_samples[plotted].size(), 10u);

    // Clear while playing: the clock restarts and this very frame shows empty graphs.
    h.click("Clear");
    EXPECT_TRUE(h.app->run.playing);
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
    EXPECT_TRUE(h.app->doc.runtime.body_samples.empty());
    // The stored starting energy is dropped together with the samples.
    EXPECT_FALSE(h.app->doc.runtime.e0.has_value());
    EXPECT_NE(plot_of(h.last()).text(kHint), nullptr);
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_FALSE(h.app->doc.runtime.body_samples[plotted].empty());
    // Time counts from zero again, so the first sample after the Clear lies one step of 1/60 s in.
    EXPECT_NEAR(h.app->doc.runtime.body_samples[plotted].front().t, 1.0 / 60.0, 1e-9);
    EXPECT_FALSE(h.app->shell.status.text.has_value());

    // Paused straight after a Clear the clock reads 0, yet the run is under way: neither an edit, nor Step,
    // nor Play makes the moved mid-run scene the reset target.
    h.key(gui::Key::Space);
    h.click("Clear");
    ASSERT_EQ(h.app->doc.runtime.sim_time, 0.0);
    const Scene mid_run = h.app->doc.scene;
    // The checks that follow mean something only if the run has moved the scene away from the
    // built one.
    ASSERT_NE(mid_run, built);
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    h.key(gui::Key::Delete);
    EXPECT_EQ(h.app->doc.baseline, built);
    // Brings the deleted body back, so the run goes on with all its bodies.
    undo(h.app->doc, h.app->run, h.app->tools);
    single_step(h.app->doc, h.app->run, h.app->shell.status);
    // The step moved the clock on, so it is cleared again: Play too must start from a clock at 0
    // in mid-run.
    h.click("Clear");
    // The first call starts the run and the second pauses it.
    toggle_play(h.app->doc, h.app->run);
    toggle_play(h.app->doc, h.app->run);
    EXPECT_EQ(h.app->doc.baseline, built);
    h.key(gui::Key::R, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene, built);
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);

    // After Reset edits count for the reset target again.
    h.app->doc.scene.bodies.back().pos.x -= 1.0;
    sync_after_edit(h.app->doc, h.app->run);
    // The baseline now matches the edited scene, while the same kind of edit in mid-run left it
    // alone.
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    // A file that cannot be opened gives an empty text, so the header check in the test below
    // fails instead of passing by accident.
    s << in.rdbuf();
    return s.str();
}

TEST(Drawer, ExportCsvAsksForAFileAndCancellingChangesNothing) {
    AppHarness h(preset_atwood());
    // Gives the export some history to write.
    for (int i = 0; i < 3; ++i) single_step(h.app->doc, h.app->run, h.app->shell.status);
    h.app->view.show_drawer = true;
    h.settle();
    // The dialog's answer is set before the click, because the export asks for its file while the
    // click is handled.
    h.dialogs->cancel();
    h.click("Export CSV");
    ASSERT_EQ(h.dialogs->asked.size(), 1u);
    EXPECT_EQ(h.dialogs->asked[0].title, "Export Telemetry History CSV");
    EXPECT_EQ(h.dialogs->asked[0].default_name, "telemetry.csv");
    EXPECT_FALSE(h.app->shell.status.text.has_value());

    // The process id keeps test runs at the same time out of each other's directory.
    const std::string dir = testing::TempDir() + "classic_drawer_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/run.csv";
    // Removes what an earlier run may have left, so the text read below can only come from this
    // export.
    std::filesystem::remove(path);
    h.dialogs->answer(path);
    h.frame();
    h.click("Export CSV");
    EXPECT_EQ(h.app->shell.status.text, "Exported CSV -> " + path);
    const std::string csv = read_text(path);
    // Searching back from position 0 matches only at the very start, so the header must be the
    // first line.
    EXPECT_EQ(csv.rfind("t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n", 0), 0u);
}

// --- The series builders ---------------------------------------------------------------------------

TEST(PlotSeries, OnePointPerSampleOldestFirstAfterTheBufferWrapped) {
    SampleHistory history;
    for (int i = 0; i < 1000; ++i) {
        const double k = i;
        // After the time, each field is a different multiple of the sample number, so a builder
        // that reads the wrong field gives the wrong factor: speed is 5k and acceleration 6k, for
        // instance.
        history.push({k / 60.0, k, 2 * k, 3 * k, 4 * k, 5 * k, 6 * k, 7 * k, 8 * k});
    }
    struct Builder {
        PlotPoints (*build)(const SampleHistory&);
        double factor;  // the field is this multiple of the sample number
    };
    const Builder builders[] = {{plot_series_x, 1},     {plot_series_y, 2},  {plot_series_speed, 5},
                                {plot_series_accel, 6}, {plot_series_ek, 7}, {plot_series_ep, 8}};
    for (const Builder& b : builders) {
        const PlotPoints points = b.build(history);
        // The history keeps 900 samples, so of the 1000 pushed the oldest 100 are gone.
        ASSERT_EQ(points.size(), 900u);
        for (size_t i = 0; i < points.size(); ++i) {
            // The first point left is sample 100, which shows that reading starts at the oldest
            // kept sample and not at the start of the buffer.
            const double k = static_cast<double>(i + 100);
            // Exact comparison is fine, since both sides come from the same division.
            ASSERT_EQ(points[i].first, k / 60.0);
            ASSERT_EQ(points[i].second, b.factor * k);
        }
    }
    EXPECT_TRUE(plot_series_x(SampleHistory{}).empty());
}

TEST(PlotSeries, NearestSampleByTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<TimeValue> points;
        double t;
        std::optional<TimeValue> expected;
    };
    // In the tie, 0.25 is equally far from 0.0 and 0.5, and in the next row 0.8 is 0.3 from 0.5
    // but 0.2 from 1.0. Comparisons with a NaN are false, so a search that took the first point as
    // its best without checking it would never let go of it; the last row covers that.
    const Case cases[] = {
        {"empty", {}, 1.0, std::nullopt},
        {"one point far away", {{5.0, 1.0}}, -3.0, TimeValue{5.0, 1.0}},
        {"a tie keeps the earlier", {{0.0, 1.0}, {0.5, 2.0}, {1.0, 3.0}}, 0.25, TimeValue{0.0, 1.0}},
        {"strictly nearer wins", {{0.0, 1.0}, {0.5, 2.0}, {1.0, 3.0}}, 0.8, TimeValue{1.0, 3.0}},
        {"equal times, the first of them", {{0.5, 1.0}, {0.5, 2.0}}, 0.5, TimeValue{0.5, 1.0}},
        {"a time that is not a number is never nearest",
         {{0.0, 1.0}, {nan, 2.0}, {0.9, 3.0}},
         1.0,
         TimeValue{0.9, 3.0}},
        {"not even first", {{nan, 1.0}, {3.0, 2.0}}, 0.0, TimeValue{3.0, 2.0}},
    };
    for (const Case& c : cases) {
        const std::optional<TimeValue> got = nearest_sample_by_x(c.points, c.t);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kinora::classic
