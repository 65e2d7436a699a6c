// Widgets as drawn: what a person sees of them in the frame's draw lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_kit/contrast.h"
#include "gui_kit/gui_kit.h"
#include "support/screen_colours.h"

namespace kinora::gui {
namespace {

// Draws a slider and a selectable headlessly on both themes and judges them by the vertices and
// colours of the finished frame. The slider test sorts the vertices into digits, known by their
// place in the font texture, and knob, known by its colour, gathers the extent of each in a Box
// and checks that the two stay apart. The selectable test puts the pointer on a chosen tab,
// samples its fill and measures white against it.
struct Box {
    // Starts inside out, so the first point sets all four sides and a box that got none still has
    // left > right.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    void add(Point p) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    bool empty() const { return left > right; }
};

TEST(Widgets, SliderShowsItsValueBesideTheKnobNeverUnderIt) {
    const std::vector<double> values = {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0};
    for (const bool dark : {true, false}) {
        Headless ui;
        ui.context().set_theme_preference(dark ? ThemePreference::Dark : ThemePreference::Light);
        for (double value : values) {
            double v = value;
            auto update = [&](Context& ctx) {
                central_panel(ctx, std::nullopt, [&] {
                    slider(ctx, v, {.min = 0.0, .max = 1.0, .decimals = 2, .text = "Gain", .width = 180.0f});
                });
            };
            ui.frame(update);
            // `rec` and the later ui.drawn() both belong to this second frame; another call to
            // frame would replace the record `w` points into.
            const FrameRecord& rec = ui.frame(update);
            const WidgetRecord* w = rec.widget(WidgetKind::Slider, "Gain");
            ASSERT_NE(w, nullptr);
            // The knob is drawn in the inactive foreground, the frame in the inactive fill.
            const Visuals& visuals = ui.context().style().visuals;
            const UnmultipliedRgba grab_colour = unmultiply(visuals.inactive.fg_stroke.color);
            // The digits' glyph quads that show (not drawn see-through), and the knob's fill.
            Box digits, knob;
            std::vector<UnmultipliedRgba> digit_colours;
            int shown_glyph_vertices = 0;
            std::vector<Rect> digit_glyphs;
            for (char c : std::string("0123456789.")) digit_glyphs.push_back(ui.glyph(kBodyFont, c)->uv);
            const DrawnFrame drawn = ui.drawn();
            for (const DrawnVertex& vert : drawn.vertices) {
                // Colour alone marks the knob: digits drawn in exactly this colour would stretch
                // its box over themselves and fail the overlap check.
                if (vert.colour == grab_colour) knob.add(vert.pos);
                if (vert.colour.a == 0) continue;
                for (const Rect& g : digit_glyphs) {
                    // Inclusive bounds, because the corners of a quad lie right on its glyph's
                    // edges; a glyph without width is passed over.
                    if (vert.uv.x >= g.left && vert.uv.x <= g.right && vert.uv.y >= g.top &&
                        vert.uv.y <= g.bottom && g.right > g.left) {
                        digits.add(vert.pos);
                        digit_colours.push_back(vert.colour);
                        ++shown_glyph_vertices;
                        break;
                    }
                }
            }
            const std::string what = std::to_string(value) + (dark ? " dark" : " light");
            ASSERT_FALSE(digits.empty()) << what;
            ASSERT_FALSE(knob.empty()) << what;
            // Four characters of four corners make 16; a second visible copy of the value would
            // make 32.
            EXPECT_EQ(shown_glyph_vertices, 4 * 4) << what << ": the value shows once (\"0.50\")";
            EXPECT_TRUE(digits.right <= knob.left || digits.left >= knob.right)
                << what << ": digits " << digits.left << "–" << digits.right << ", knob " << knob.left << "–"
                << knob.right;
            EXPECT_GE(digits.left, w->rect.left) << what;
            EXPECT_LE(digits.right, w->rect.left + 180.0f) << what;
            // Readable on the frame's fill.
            const UnmultipliedRgba f = unmultiply(visuals.inactive.fill);
            // The fill may be see-through, so it is laid over the window fill before measuring;
            // the digits count as opaque. 4.5 is the WCAG AA minimum for normal text.
            const Color fill = Color::from_unmultiplied(f.r, f.g, f.b, f.a);
            for (UnmultipliedRgba col : digit_colours) {
                const Color c = Color::rgb(col.r, col.g, col.b);
                EXPECT_GE(contrast_ratio(c, composite(fill, ui.context().style().visuals.window_fill)), 4.5)
                    << what;
            }
        }
    }
}

// A chosen tab under the pointer: on the light theme its white text would not read on the pale hover fill,
// so it keeps its selection fill; on a dark theme the hover fill reads and shows as usual.
TEST(Widgets, AChosenSelectableUnderThePointerKeepsAFillItsTextReadsOn) {
    for (const bool dark : {true, false}) {
        Headless ui;
        Style style{dark ? Visuals::dark() : Visuals::light(), {}};
        // White on this blue has a contrast of about 5.2, so the selection fill itself passes the
        // 4.5 asked below.
        style.visuals.selection_fill = Color::rgb(37, 99, 235);
        style.visuals.selection_stroke.color = Color::white();
        const ThemePreference which = dark ? ThemePreference::Dark : ThemePreference::Light;
        ui.context().set_style(which, style);
        ui.context().set_theme_preference(which);
        std::optional<Rect> tab;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt,
                          [&] { tab = selectable_label(ctx, true, "Physics Studio").rect; });
        };
        ui.settle(update);
        ASSERT_TRUE(tab.has_value());
        ui.frame(update, with_pointer(ui.next_input(), tab->center()));
        // The second frame with the pointer in place is the one sampled, so a hover that shows one
        // frame late is included.
        ui.frame(update, with_pointer(ui.next_input(), tab->center()));
        const std::optional<UnmultipliedRgba> fill =
            test::colour_at(ui.drawn(), {tab->left + 2.0f, tab->center().y});
        ASSERT_TRUE(fill.has_value()) << (dark ? "dark" : "light");
        const Color under = Color::rgb(fill->r, fill->g, fill->b);
        EXPECT_GE(contrast_ratio(Color::white(), under), 4.5) << (dark ? "dark" : "light");
        // Checked both ways: light must show exactly the selection fill, dark must show something
        // else, so keeping the selection fill on both themes would fail.
        EXPECT_EQ(under == style.visuals.selection_fill, !dark) << (dark ? "dark" : "light");
    }
}

}  // namespace
}  // namespace kinora::gui
