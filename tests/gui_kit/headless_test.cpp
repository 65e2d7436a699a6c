// Headless frames of the toolkit layer, read back as a person would look at them: which widget showed
// which text where, what the painter drew, and which glyphs the draw lists use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"
#include "support/screen_colours.h"

namespace kinora::gui {
namespace {

Point center(const Rect& r) { return r.center(); }

TEST(Headless, ButtonClickIsReportedOnReleaseWithItsTextAndRect) {
    Headless ui;
    int clicks = 0;
    Rect seen;
    auto update = [&](Context& ctx) {
        panel(ctx, "top", PanelSide::Top, {.default_size = 40.0f}, [&] {
            Response r = button(ctx, "▶ Play");
            seen = r.rect;
            if (r.clicked) ++clicks;
        });
    };
    const FrameRecord& first = ui.frame(update);
    const WidgetRecord* w = first.widget(WidgetKind::Button, "▶ Play");
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->rect.width(), 10.0f);
    EXPECT_LE(w->rect.bottom, 40.0f);
    EXPECT_EQ(w->rect, seen);
    ui.click(update, center(w->rect));
    EXPECT_EQ(clicks, 1);
    // A click elsewhere does nothing.
    ui.click(update, {600.0f, 600.0f});
    EXPECT_EQ(clicks, 1);
}

TEST(Fonts, WideSymbolsMapToPrivateUseCodesAndTheRestStays) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"Δx = 1 m → ∠ 45°", "Δx = 1 m → ∠ 45°"},
        {"🔌", "\xEE\x80\x80"},                               // U+E000
        {"📈 Graph", "\xEE\x80\x81 Graph"},                   // U+E001
        {"🗑\xEF\xB8\x8F Delete", "\xEE\x80\x84 Delete"},  // variation selector dropped
        {"a💡b",
         "a\xEE\x80\x85"
         "b"},
        {"\xF0\x9F", "\xF0\x9F"},  // a cut sequence passes through
    };
    for (const Case& c : cases) EXPECT_EQ(map_text(c.in), c.out) << c.in;
    EXPECT_EQ(private_code_for(U'🔌'), std::optional<char32_t>(0xE000));
    EXPECT_EQ(private_code_for(U'A'), std::nullopt);
}

// The glyph a text draws is found by its texture coordinates in the atlas.
bool draws_glyph(const DrawnFrame& drawn, const BakedGlyph& g) {
    for (const DrawnVertex& v : drawn.vertices) {
        if (std::fabs(v.uv.x - g.uv.left) < 1e-6f && std::fabs(v.uv.y - g.uv.top) < 1e-6f) return true;
    }
    return false;
}

TEST(Fonts, EmojiLabelRendersFromItsPrivateUseGlyphNotTheReplacementCharacter) {
    Headless ui;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] { label(ctx, "🔌 Wire 📥 🗑"); });
    };
    const FrameRecord& rec = ui.frame(update);
    ASSERT_TRUE(ui.context().font_error().empty()) << ui.context().font_error();
    ASSERT_NE(rec.widget(WidgetKind::Label, "🔌 Wire 📥 🗑"), nullptr);  // the text as written

    const DrawnFrame drawn = ui.drawn();
    const AtlasCoverage atlas = ui.atlas_coverage();
    for (char32_t c : {U'🔌', U'📥', U'🗑'}) {
        const std::optional<BakedGlyph> g = ui.glyph(kBodyFont, *private_code_for(c));
        ASSERT_TRUE(g.has_value());
        EXPECT_GT(g->advance, 5.0f);
        EXPECT_TRUE(draws_glyph(drawn, *g)) << static_cast<unsigned>(c);
        // The glyph was rasterised: some pixels inside its atlas rectangle are inked.
        const int w = atlas.width, h = atlas.height;
        int inked = 0;
        for (int y = static_cast<int>(g->uv.top * h); y < static_cast<int>(g->uv.bottom * h); ++y) {
            for (int x = static_cast<int>(g->uv.left * w); x < static_cast<int>(g->uv.right * w); ++x)
                inked += atlas.alpha[static_cast<size_t>(y * w + x)] > 64;
        }
        EXPECT_GT(inked, 10);
    }
    const std::optional<BakedGlyph> replacement = ui.glyph(kBodyFont, 0xFFFD);
    ASSERT_TRUE(replacement.has_value());
    EXPECT_FALSE(draws_glyph(drawn, *replacement));
}

TEST(Fonts, SymbolsFromSymbolaAndDashesAreInEveryFace) {
    Headless ui;
    for (FontFace face : {FontFace::Proportional, FontFace::Bold, FontFace::Monospace}) {
        // ⏸ and ⧉ exist only in Symbola; — and ′ lie in the U+2010–U+205E range.
        for (char32_t c : {U'\u23F8', U'\u29C9', U'\u2014', U'\u2032', U'\u2212'}) {
            EXPECT_TRUE(ui.glyph({face, 11.0f}, c).has_value())
                << static_cast<int>(face) << " " << static_cast<unsigned>(c);
        }
    }
}

// Double-clicks a drag value into its text mode, selects all, types `text` and presses Enter.
void type_into_drag(Headless& ui, const UpdateFn& update, Point at, const std::string& text) {
    ui.frame(update, with_pointer(ui.next_input(), at));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false, true));
    ui.frame(update, with_key(ui.next_input(), Key::A, {.ctrl = true}));
    ui.frame(update, with_text(ui.next_input(), text));
    ui.frame(update, with_key(ui.next_input(), Key::Enter));
    ui.settle(update);
}

TEST(DragValue, KeepsTheOldValueWhenTheTypedResultIsNotFiniteAndClampsTheRest) {
    struct Case {
        std::string typed;
        double expected;
    };
    const Case cases[] = {{"nan", 1.5},   {"inf", 1.5},  {"-inf", 1.5},
                          {"2.25", 2.25}, {"1e9", 10.0}, {"-4", 0.0}};
    for (const Case& c : cases) {
        Headless ui;
        double mass = 1.5;
        Rect where;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] {
                where = drag_value(ctx, mass, {.speed = 0.05, .min = 0.0, .max = 10.0, .suffix = " kg"}).rect;
            });
        };
        ui.settle(update);
        type_into_drag(ui, update, center(where), c.typed);
        EXPECT_EQ(mass, c.expected) << c.typed;
    }
}

// A field in text mode shows what is typed and leaves its value alone until the edit ends: Enter, Tab
// and a click elsewhere apply the text, Escape restores the value exactly as it was (not as its text
// showed it). Every frame in between, a rule reading the value sees the old one.
TEST(TypedFields, ApplyWhenTheEditEndsAndEscapeRestores) {
    enum class Field { Drag, Slider, Text };
    enum class End { Enter, Tab, ClickElsewhere, Escape };
    struct Case {
        Field field;
        End end;
        bool applied;
    };
    const Case cases[] = {
        {Field::Drag, End::Enter, true},
        {Field::Drag, End::Tab, true},
        {Field::Drag, End::ClickElsewhere, true},
        {Field::Drag, End::Escape, false},
        {Field::Slider, End::Enter, true},
        {Field::Slider, End::Tab, true},
        {Field::Slider, End::ClickElsewhere, true},
        {Field::Slider, End::Escape, false},
        {Field::Text, End::Enter, true},
        {Field::Text, End::Tab, true},
        {Field::Text, End::ClickElsewhere, true},
        {Field::Text, End::Escape, false},
    };
    for (const Case& c : cases) {
        const char* fields[] = {"drag value", "slider", "text field"};
        const char* ends[] = {"Enter", "Tab", "a click elsewhere", "Escape"};
        const std::string what =
            std::string(fields[static_cast<int>(c.field)]) + ", " + ends[static_cast<int>(c.end)];
        Headless ui;
        const double original = 1.2345678;  // more digits than any of the fields shows
        double number = original;
        std::string name = "Box";
        double next = 0.0;
        Rect field, elsewhere;
        int early = 0;  // frames in which the value changed before the edit ended
        bool ended = false;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] {
                if (c.field == Field::Drag) {
                    field = drag_value(ctx, number, {.speed = 0.1, .id = std::string("number")}).rect;
                } else if (c.field == Field::Slider) {
                    field = slider(ctx, number, {.min = 0.0, .max = 10.0, .id = std::string("number")}).rect;
                } else {
                    field = text_field(ctx, name, {.width = 200.0f}).rect;
                }
                drag_value(ctx, next, {.speed = 0.1, .id = std::string("next")});
                add_space(ctx, 40.0f);
                elsewhere = button(ctx, "Elsewhere").rect;
            });
            if (!ended && (number != original || name != "Box")) ++early;
        };
        ui.settle(update);
        const Point at = field.center();
        ui.frame(update, with_pointer(ui.next_input(), at));
        if (c.field == Field::Drag) {
            ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
            ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
            ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true, true));
            ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false, true));
        } else {
            FrameInput in = ui.next_input();
            in.modifiers.ctrl = c.field == Field::Slider;
            ui.frame(update, with_button(in, PointerButton::Primary, true));
            ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
        }
        ui.frame(update, with_key(ui.next_input(), Key::A, {.ctrl = true}));
        const std::string typed = c.field == Field::Text ? "Crate" : "7.5";
        for (char ch : typed) ui.frame(update, with_text(ui.next_input(), std::string(1, ch)));
        ui.settle(update);
        ASSERT_TRUE(ui.context().wants_keyboard()) << what;
        if (c.field == Field::Text) {
            EXPECT_NE(ui.frame(update).widget(WidgetKind::TextField, "Crate"), nullptr) << what;
        }
        ended = true;
        switch (c.end) {
            case End::Enter:
                ui.frame(update, with_key(ui.next_input(), Key::Enter));
                break;
            case End::Tab:
                ui.frame(update, with_key(ui.next_input(), Key::Tab));
                break;
            case End::ClickElsewhere:
                ui.click(update, elsewhere.center());
                break;
            case End::Escape:
                ui.frame(update, with_key(ui.next_input(), Key::Escape));
                break;
        }
        ui.settle(update);
        EXPECT_EQ(early, 0) << what;
        if (c.field == Field::Text) {
            EXPECT_EQ(name, c.applied ? "Crate" : "Box") << what;
        } else {
            EXPECT_EQ(number, c.applied ? 7.5 : original) << what;
        }
        // Tab hands the keyboard to the next field; the other endings leave it with nobody.
        EXPECT_EQ(ui.context().wants_keyboard(), c.end == End::Tab) << what;
    }
}

// The keyboard is a field's from the frame after it went into text mode to the frame its edit ended in,
// and Tab hands it on without a frame in which it is nobody's: single-key shortcuts, which ask at the
// start of each frame, never take a key meant for a field nor miss one typed after the edit.
TEST(TypedFields, TheKeyboardIsTheFieldsExactlyWhileItIsTyping) {
    Headless ui;
    double a = 1.0, b = 2.0;
    Rect ra;
    std::vector<bool> at_start;
    auto update = [&](Context& ctx) {
        at_start.push_back(ctx.wants_keyboard());
        central_panel(ctx, std::nullopt, [&] {
            ra = drag_value(ctx, a, {.speed = 0.1, .id = std::string("a")}).rect;
            drag_value(ctx, b, {.speed = 0.1, .id = std::string("b")});
        });
    };
    ui.settle(update);
    auto frame = [&](FrameInput in) {
        at_start.clear();
        ui.frame(update, in);
        return at_start.at(0);
    };
    frame(with_pointer(ui.next_input(), ra.center()));
    EXPECT_FALSE(frame(with_button(ui.next_input(), PointerButton::Primary, true)));
    frame(with_button(ui.next_input(), PointerButton::Primary, false));
    EXPECT_FALSE(frame(with_button(ui.next_input(), PointerButton::Primary, true, true)));  // into text mode
    EXPECT_TRUE(frame(with_button(ui.next_input(), PointerButton::Primary, false, true)));
    EXPECT_TRUE(frame(with_text(ui.next_input(), "5")));
    EXPECT_TRUE(frame(with_key(ui.next_input(), Key::Tab)));
    EXPECT_TRUE(frame(ui.next_input())) << "the frame Tab hands the keyboard on in";
    EXPECT_EQ(a, 5.0);
    EXPECT_TRUE(frame(with_text(ui.next_input(), "7")));
    EXPECT_TRUE(frame(with_key(ui.next_input(), Key::Enter)));
    EXPECT_FALSE(frame(ui.next_input())) << "the frame after Enter";
    EXPECT_EQ(b, 7.0);
}

// Dear ImGui's own text inputs (the colour picker's hex field) have the keyboard while they are active;
// a drag value dragged after it was typed into does not, though Dear ImGui's text state still names it.
// Where the last frame drew the glyph of `c`: the box of the vertices that sample its atlas rectangle.
std::optional<Rect> drawn_glyph_box(const Headless& ui, const FontSpec& font, char32_t c) {
    const std::optional<BakedGlyph> g = ui.glyph(font, c);
    if (!g) return std::nullopt;
    std::optional<Rect> box;
    for (const DrawnVertex& v : ui.drawn().vertices) {
        if (v.colour.a == 0 || v.uv.x < g->uv.left || v.uv.x > g->uv.right || v.uv.y < g->uv.top ||
            v.uv.y > g->uv.bottom)
            continue;
        if (!box) box = Rect{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
        box = Rect{std::min(box->left, v.pos.x), std::min(box->top, v.pos.y), std::max(box->right, v.pos.x),
                   std::max(box->bottom, v.pos.y)};
    }
    return box;
}

TEST(TypedFields, DearImGuisOwnTextInputsHaveTheKeyboardAndADraggedFieldHasNot) {
    Headless ui;
    Color swatch = Color::rgb(255, 136, 0);
    double a = 1.0;
    Rect ra, rs;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            ra = drag_value(ctx, a, {.speed = 0.1, .id = std::string("a")}).rect;
            rs = color_button(ctx, "swatch", swatch).rect;
        });
    };
    ui.settle(update);
    // The swatch opens the picker; its hex field reads "#FF8800", and only it draws a '#'.
    ui.click(update, rs.center());
    ui.settle(update);
    const std::optional<Rect> hash = drawn_glyph_box(ui, kBodyFont, '#');
    ASSERT_TRUE(hash.has_value());
    ui.click(update, hash->center());
    ui.frame(update);
    EXPECT_TRUE(ui.context().wants_keyboard());
    ui.frame(update, with_key(ui.next_input(), Key::Enter));
    ui.frame(update);
    EXPECT_FALSE(ui.context().wants_keyboard());
    // A click on the empty panel closes the picker.
    ui.click(update, {900.0f, 700.0f});
    ui.settle(update);
    ASSERT_FALSE(drawn_glyph_box(ui, kBodyFont, '#').has_value());

    type_into_drag(ui, update, ra.center(), "2");
    ASSERT_EQ(a, 2.0);
    const Point p = ra.center();
    ui.frame(update, with_pointer(ui.next_input(), p));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
    for (int i = 1; i <= 4; ++i) {
        ui.frame(update, with_pointer(ui.next_input(), {p.x + 5.0f * i, p.y}));
        EXPECT_FALSE(ui.context().wants_keyboard()) << "while dragging, frame " << i;
    }
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
    EXPECT_GT(a, 2.0);
}

// Frames slower than a double click: the window system's click count puts the field into text mode,
// where Dear ImGui's own clock (a quarter of a second a frame) would see two single clicks.
TEST(TypedFields, ADoubleClickTypesIntoAFieldWhenFramesAreSlow) {
    Headless ui;
    double mass = 1.0;
    Rect where;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] { where = drag_value(ctx, mass, {.speed = 0.1}).rect; });
    };
    ui.settle(update);
    auto slow = [&](FrameInput in) {
        in.dt = 0.25f;
        ui.frame(update, in);
    };
    slow(with_pointer(ui.next_input(), where.center()));
    slow(with_button(ui.next_input(), PointerButton::Primary, true));
    slow(with_button(ui.next_input(), PointerButton::Primary, false));
    slow(with_button(ui.next_input(), PointerButton::Primary, true, true));
    slow(with_button(ui.next_input(), PointerButton::Primary, false, true));
    EXPECT_TRUE(ui.context().wants_keyboard());
    slow(with_key(ui.next_input(), Key::A, {.ctrl = true}));
    slow(with_text(ui.next_input(), "3"));
    slow(with_key(ui.next_input(), Key::Enter));
    ui.settle(update);
    EXPECT_EQ(mass, 3.0);
}

// A value shows the decimals it needs, at least those of its speed (or the field's own) and at most six;
// a field in text mode starts from that text, so Enter on it keeps the value.
TEST(DragValue, ShowsAsManyDecimalsAsTheValueNeeds) {
    struct Case {
        double value;
        DragOptions options;
        const char* shown;
    };
    const Case cases[] = {
        {0.01, {.speed = 0.1, .suffix = " kg"}, "0.01 kg"},
        {2.5, {.speed = 0.1}, "2.5"},
        {1.5, {.speed = 0.05}, "1.50"},
        {0.125, {.speed = 0.01}, "0.125"},
        {1.0 / 3.0, {.speed = 0.1}, "0.333333"},
        {12.0, {.speed = 1.0}, "12"},
        {0.5, {.speed = 1.0, .decimals = 3}, "0.500"},
        {-0.0625, {.speed = 0.1}, "-0.0625"},
    };
    for (const Case& c : cases) {
        Headless ui;
        double v = c.value;
        Rect where;
        DragOptions options = c.options;
        options.min = -100.0;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] { where = drag_value(ctx, v, options).rect; });
        };
        EXPECT_NE(ui.settle(update).widget(WidgetKind::DragValue, c.shown), nullptr) << c.shown;
        type_into_drag(ui, update, center(where), "");  // Enter on the text the field starts from
        EXPECT_DOUBLE_EQ(v, c.value) << c.shown;
    }
}

// A value that rounds to zero at the decimals shown reads as 0, never "-0.0"; a field for small values
// (a density) shows a value too small for its decimals with two significant digits. Nothing is written
// while nobody touches the field.
TEST(DragValue, ANegativeZeroReadsZeroAndASmallValueItsDigits) {
    struct Case {
        double value;
        DragOptions options;
        const char* shown;
    };
    const Case cases[] = {
        {-1e-12, {.speed = 0.1}, "0.0"},
        {-3e-8, {.speed = 0.1}, "0.000000"},
        {-0.04, {.speed = 0.1}, "-0.04"},
        {3.5e-11, {.speed = 0.05}, "0.00"},
        {3.5e-11, {.speed = 0.05, .small_values = true}, "0.000000000035"},
        {-2.5e-7, {.speed = 0.1, .small_values = true}, "-0.00000025"},
        {2.5, {.speed = 0.05, .small_values = true}, "2.50"},
    };
    for (const Case& c : cases) {
        Headless ui;
        double v = c.value;
        DragOptions options = c.options;
        options.min = -100.0;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] { drag_value(ctx, v, options); });
        };
        EXPECT_NE(ui.settle(update).widget(WidgetKind::DragValue, c.shown), nullptr) << c.shown;
        EXPECT_EQ(v, c.value) << c.shown;
    }
}

// A field is as wide as its text needs, never narrower than usual: a value with many digits is shown whole.
// A value outside the field's range (from a file) shows and stays as it is until the user gives another.
TEST(DragValue, AFieldHoldsItsWholeTextAndAValueOutsideItsRangeAsItIs) {
    struct Case {
        double value;
        DragOptions options;
        const char* shown;
    };
    const Case cases[] = {
        {2.5, {.speed = 0.1, .min = 0.01, .max = 10.0}, "2.5"},
        {3.5e-11,
         {.speed = 0.1, .min = 0.01, .max = 10.0, .small_values = true, .suffix = " kg"},
         "0.000000000035 kg"},
        {12345.678, {.speed = 0.001, .min = 0.0, .max = 100.0}, "12345.678"},
    };
    float usual = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Headless ui;
        double v = c.value;
        Rect where;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] { where = drag_value(ctx, v, c.options).rect; });
        };
        const WidgetRecord* field = ui.settle(update).widget(WidgetKind::DragValue, c.shown);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(v, c.value);
        const float text = ui.context().text_size(c.shown, kBodyFont).x;
        EXPECT_GE(field->rect.width(), text + 2.0f * ui.context().style().spacing.button_padding.x);
        if (usual == 0.0f) usual = field->rect.width();
        EXPECT_GE(field->rect.width(), usual);
    }
}

TEST(DragValue, DraggingMovesBySpeedPerPointAndShowsTheSuffix) {
    Headless ui;
    double x = 1.0;
    Rect where;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt,
                      [&] { where = drag_value(ctx, x, {.speed = 0.1, .suffix = " m"}).rect; });
    };
    const FrameRecord& rec = ui.settle(update);
    ASSERT_NE(rec.widget(WidgetKind::DragValue, "1.0 m"), nullptr);
    const Point p = center(where);
    ui.frame(update, with_pointer(ui.next_input(), p));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
    // Dear ImGui starts a drag after a few points; move well past that in steps.
    for (int i = 1; i <= 10; ++i) ui.frame(update, with_pointer(ui.next_input(), {p.x + 4.0f * i, p.y}));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
    EXPECT_GT(x, 1.5);
    EXPECT_LT(x, 5.1);
}

TEST(Painter, ShapesAreClippedToTheirRectangleAndRecorded) {
    Headless ui;
    const Rect clip{100.0f, 100.0f, 300.0f, 200.0f};
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            Painter p(ctx, clip);
            p.circle({100.0f, 100.0f}, 50.0f, Color::rgb(255, 0, 0), {2.0f, Color::white()});
            const Point tri[] = {
                {150.0f, 120.0f}, {250.0f, 120.0f}, {200.0f, 180.0f}};  // clockwise on screen
            const Point tri_ccw[] = {{150.0f, 120.0f}, {200.0f, 180.0f}, {250.0f, 120.0f}};
            p.convex_polygon(tri, Color::rgb(0, 255, 0));
            p.convex_polygon(tri_ccw, Color::rgb(0, 0, 255));
            p.text({200.0f, 150.0f}, kCenterCenter, "A\nlonger", {FontFace::Proportional, 10.5f},
                   Color::white());
        });
    };
    const FrameRecord& rec = ui.frame(update);
    ASSERT_EQ(rec.shapes.size(), 4u);
    for (const ShapeRecord& s : rec.shapes) EXPECT_EQ(s.clip, clip);
    const ShapeRecord* text = rec.text("A\nlonger");
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->rect.height(), 21.0f, 1e-3f);
    EXPECT_NEAR(text->rect.center().x, 200.0f, 1e-3f);
    EXPECT_NEAR(text->rect.center().y, 150.0f, 1e-3f);
    // Every draw command of the painter's shapes carries the clip rectangle.
    bool found = false;
    for (const DrawnTriangle& t : ui.drawn().triangles) found = found || t.clip == clip;
    EXPECT_TRUE(found);
}

TEST(Painter, OppositeWindingsFillTheSameTriangle) {
    // Dear ImGui's anti-aliased convex fill shrinks a counter-clockwise polygon; ours turns it round, so
    // both windings give the same vertices.
    auto vertices_of = [](bool ccw) {
        Headless ui;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] {
                Painter p(ctx, {0, 0, 500, 500});
                const Point cw[] = {{10, 10}, {110, 10}, {60, 90}};
                const Point other[] = {{10, 10}, {60, 90}, {110, 10}};
                p.convex_polygon(ccw ? other : cw, Color::rgb(0, 255, 0));
            });
        };
        ui.frame(update);
        float min_x = 1e9f, max_x = -1e9f;
        for (const DrawnVertex& v : ui.drawn().vertices) {
            if (v.colour.r == 0 && v.colour.g == 255 && v.colour.b == 0) {
                min_x = std::min(min_x, v.pos.x);
                max_x = std::max(max_x, v.pos.x);
            }
        }
        return std::pair{min_x, max_x};
    };
    const auto a = vertices_of(false), b = vertices_of(true);
    EXPECT_FLOAT_EQ(a.first, b.first);
    EXPECT_FLOAT_EQ(a.second, b.second);
    EXPECT_LT(a.first, 10.0f);  // the fringe lies outside the outline
}

// Text of a size that is not baked is drawn from the next larger baked size, scaled down: a glyph one
// texel across (the "." of 11 px DejaVu Sans, drawn at 10.5) turns into a quad under a pixel wide, and a
// quad that covers no pixel centre is not rasterised at all: "Gt=14.7N" showed as "Gt=14 7N". Each
// character's quad must cover a pixel centre across and down.
TEST(Painter, EveryCharacterOfAScaledDownTextCoversAPixelCentre) {
    Headless ui({1000.0f, 200.0f});
    std::string ascii;
    for (char c = '!'; c <= '~'; ++c) ascii += c;
    struct Case {
        FontSpec font;
        std::string text;
    };
    const Case cases[] = {
        {{FontFace::Proportional, 10.5f}, "Gt=14.7N"},  // the force labels, from 11 px
        {{FontFace::Proportional, 10.5f}, ascii},
        {{FontFace::Proportional, 9.5f}, ascii},  // the pins' tags, from 10 px
        {{FontFace::Monospace, 10.5f}, ascii},    // the drawer's legends, from 11 px
        {{FontFace::Bold, 12.0f}, ascii},         // from 13 px
    };
    for (const Case& c : cases) {
        // Only the text has this colour. Dear ImGui starts a text on a whole pixel, so where does not matter.
        ui.frame([&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] {
                Painter(ctx, ctx.screen_rect())
                    .text({20.0f, 60.0f}, kLeftTop, c.text, c.font, Color::rgb(7, 201, 99));
            });
        });
        std::vector<DrawnVertex> corners;
        for (const DrawnVertex& v : ui.drawn().vertices)
            if (v.colour == UnmultipliedRgba{7, 201, 99, 255}) corners.push_back(v);
        // One quad of four corners per character.
        ASSERT_EQ(corners.size(), 4 * c.text.size()) << c.text;
        for (size_t q = 0; q < corners.size(); q += 4) {
            const Point min = corners[q].pos, max = corners[q + 2].pos;
            // A pixel centre k + 0.5 with min <= k + 0.5 < max.
            auto covers = [](float lo, float hi) { return std::ceil(lo - 0.5f) + 0.5f < hi; };
            EXPECT_TRUE(covers(min.x, max.x) && covers(min.y, max.y))
                << c.font.size << " pt: '" << c.text[q / 4] << "' at " << min.x << ".." << max.x << " x "
                << min.y << ".." << max.y;
        }
    }
}

TEST(Colors, UnmultipliedColoursAreStoredPremultipliedHalvesUp) {
    struct Case {
        Color in;
        Color stored;
    };
    const Case cases[] = {
        {Color::from_unmultiplied(21, 12, 16, 228), {19, 11, 14, 228}},
        {Color::from_unmultiplied(15, 21, 31, 224), {13, 18, 27, 224}},
        {Color::from_unmultiplied(255, 255, 255, 232), {232, 232, 232, 232}},
        {Color::from_unmultiplied(10, 25, 48, 226), {9, 22, 43, 226}},
        {Color::rgb(1, 2, 3), {1, 2, 3, 255}},
        {Color::from_unmultiplied(255, 0, 0, 0), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.in, c.stored);
    EXPECT_EQ(unmultiply(Color{19, 11, 14, 228}), (UnmultipliedRgba{21, 12, 16, 228}));
}

TEST(Panels, TakeTheirSpaceInOrderAndTheCentralPanelGetsTheRest) {
    Headless ui({1000.0f, 600.0f});
    Rect top, bottom, left, right, central;
    auto update = [&](Context& ctx) {
        top = panel(ctx, "toolbar", PanelSide::Top, {.default_size = 40.0f}, [] {});
        bottom = panel(ctx, "status", PanelSide::Bottom, {.default_size = 24.0f}, [] {});
        left = panel(ctx, "tools", PanelSide::Left, {.default_size = 50.0f}, [] {});
        right =
            panel(ctx, "side", PanelSide::Right,
                  {.default_size = 300.0f, .min_size = 200.0f, .max_size = 500.0f, .resizable = true}, [] {});
        central = central_panel(ctx, std::nullopt, [] {});
    };
    ui.frame(update);
    EXPECT_EQ(top, (Rect{0, 0, 1000, 40}));
    EXPECT_EQ(bottom, (Rect{0, 576, 1000, 600}));
    EXPECT_EQ(left, (Rect{0, 40, 50, 576}));
    EXPECT_EQ(right, (Rect{700, 40, 1000, 576}));
    EXPECT_EQ(central, (Rect{50, 40, 700, 576}));

    // Dragging the side panel's splitter 60 points to the left widens it, within its limits.
    const Point grip{right.left + 2.0f, 300.0f};
    ui.frame(update, with_pointer(ui.next_input(), grip));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
    for (int i = 1; i <= 6; ++i)
        ui.frame(update, with_pointer(ui.next_input(), {grip.x - 10.0f * i, grip.y}));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
    ui.frame(update);
    EXPECT_NEAR(right.width(), 360.0f, 0.5f);
    EXPECT_NEAR(central.right, 640.0f, 0.5f);
    const Point grip2{right.left + 2.0f, 300.0f};
    ui.frame(update, with_pointer(ui.next_input(), grip2));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
    for (int i = 1; i <= 30; ++i)
        ui.frame(update, with_pointer(ui.next_input(), {grip2.x - 20.0f * i, grip2.y}));
    ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
    ui.frame(update);
    EXPECT_NEAR(right.width(), 500.0f, 0.5f);
}

// A fitted panel is as high as its rows and its margins: when a row is added or taken away it follows on
// the next frame, which it asks for, and then asks for no more.
TEST(Panels, AFittedPanelIsAsHighAsItsContent) {
    Headless ui({800.0f, 400.0f});
    int rows = 1;
    Rect bar, first, last;
    auto update = [&](Context& ctx) {
        bar = fitted_panel(ctx, "bar", PanelSide::Top, {.inner_margin = {8.0f, 8.0f, 5.0f, 7.0f}}, [&] {
            for (int i = 0; i < rows; ++i) {
                const Rect r = label(ctx, "Row " + std::to_string(i)).rect;
                if (i == 0) first = r;
                last = r;
            }
        });
        central_panel(ctx, std::nullopt, [] {});
    };
    for (int n : {1, 3, 2}) {
        rows = n;
        ui.frame(update);
        EXPECT_EQ(ui.context().repaint_due_in(), std::optional<double>(0.0)) << n << " rows";
        ui.settle(update);
        EXPECT_FALSE(ui.context().repaint_due_in().has_value()) << n << " rows";
        EXPECT_NEAR(first.top - bar.top, 5.0f, 0.5f) << n << " rows";
        EXPECT_NEAR(bar.bottom - last.bottom, 7.0f, 0.5f) << n << " rows";
    }
}

// In a window the motion before a press comes in the same frame as the press when the pointer moved fast.
// Only a press on the splitter takes it, and the edge then follows the pointer from the press: a long
// move that ends on the splitter with a click must not throw the edge across by the length of the move.
TEST(Panels, TheSplitterTakesOnlyAPressOnItAndCountsFromThere) {
    Headless ui({1000.0f, 600.0f});
    Rect side;
    int canvas_presses = 0;
    auto update = [&](Context& ctx) {
        side = panel(ctx, "side", PanelSide::Right,
                     {.default_size = 300.0f, .min_size = 200.0f, .max_size = 500.0f, .resizable = true},
                     [&] { label(ctx, "Inspector"); });
        central_panel(ctx, std::nullopt, [&] {
            if (canvas_region(ctx, "canvas", {0.0f, 0.0f, side.left, 600.0f}).pressed) ++canvas_presses;
        });
    };
    const float edge = 700.0f;
    struct Case {
        const char* what;
        Point rest;   // where the pointer was seen last
        Point press;  // reached, and pressed at, within one frame
        float drag;   // then dragged along x over four frames
        float width;  // the side panel's width afterwards
        int canvas_presses;
    };
    const Case cases[] = {
        {"resting on the splitter, a press on the canvas", {edge + 2, 300}, {400, 300}, -40, 300, 1},
        {"from the canvas across the splitter into the panel", {400, 300}, {edge + 100, 300}, -40, 300, 0},
        {"from the panel across the splitter onto the canvas", {edge + 100, 300}, {600, 300}, 40, 300, 1},
        {"a long move that ends on the splitter, pressed there", {400, 300}, {edge + 2, 320}, 0, 300, 0},
        {"the same, then dragged 40 to the left", {400, 300}, {edge + 2, 320}, -40, 340, 0},
    };
    for (const Case& c : cases) {
        canvas_presses = 0;
        ui.frame(update, with_pointer(ui.next_input(), c.rest));
        ui.frame(update, with_pointer(ui.next_input(), c.rest));
        ui.frame(update, with_button(with_pointer(ui.next_input(), c.press), PointerButton::Primary, true));
        for (int i = 1; i <= 4; ++i)
            ui.frame(update, with_pointer(ui.next_input(), {c.press.x + c.drag * i / 4.0f, c.press.y}));
        ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
        ui.frame(update);
        EXPECT_NEAR(side.width(), c.width, 0.5f) << c.what;
        EXPECT_EQ(canvas_presses, c.canvas_presses) << c.what;
        // Back to 300 for the next case.
        const Point grip{side.left + 2.0f, 300.0f};
        ui.frame(update, with_pointer(ui.next_input(), grip));
        ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
        ui.frame(update, with_pointer(ui.next_input(), {grip.x + side.width() - 300.0f, grip.y}));
        ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
        ui.frame(update);
        ASSERT_NEAR(side.width(), 300.0f, 0.5f) << "after " << c.what;
    }
}

// The splitter's grip lies on both sides of the edge and above both panels: a press just outside the
// drawer's top edge, over the canvas, or on the edge's line where the drawer's first row has a tab, drags
// the drawer; the canvas and the tab see nothing of it.
TEST(Panels, TheGripStraddlesTheEdgeAndTakesThePressFromBothNeighbours) {
    Headless ui({1000.0f, 600.0f});
    Rect drawer;
    int canvas_presses = 0, tab_clicks = 0;
    auto update = [&](Context& ctx) {
        drawer =
            panel(ctx, "drawer", PanelSide::Bottom,
                  {.default_size = 200.0f, .min_size = 100.0f, .max_size = 450.0f, .resizable = true}, [&] {
                      if (selectable_label(ctx, false, "A tab under the edge").clicked) ++tab_clicks;
                  });
        central_panel(ctx, std::nullopt, [&] {
            if (canvas_region(ctx, "canvas", {0.0f, 0.0f, 1000.0f, drawer.top}).pressed) ++canvas_presses;
        });
    };
    ui.frame(update);
    const WidgetRecord* tab = ui.frame(update).widget(WidgetKind::Selectable, "A tab under the edge");
    ASSERT_NE(tab, nullptr);
    const float tab_x = tab->rect.center().x;
    for (float dy : {-2.0f, 1.0f, 3.0f}) {
        SCOPED_TRACE(dy);
        const float top = drawer.top;
        const Point grip{tab_x, top + dy};
        ui.frame(update, with_pointer(ui.next_input(), grip));
        ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
        for (int i = 1; i <= 4; ++i)
            ui.frame(update, with_pointer(ui.next_input(), grip - Point{0, 10.0f * i}));
        ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, false));
        ui.frame(update);
        EXPECT_NEAR(drawer.top, top - 40.0f, 0.5f);
        EXPECT_EQ(canvas_presses, 0);
        EXPECT_EQ(tab_clicks, 0);
    }
    // Further off the edge each neighbour has its own.
    ui.click(update, {tab_x, drawer.top - 6.0f});
    EXPECT_EQ(canvas_presses, 1);
    const Rect moved = ui.frame(update).widget(WidgetKind::Selectable, "A tab under the edge")->rect;
    ui.click(update, {tab_x, moved.bottom - 3.0f});
    EXPECT_EQ(tab_clicks, 1);
}

// Panels that find no room, a window of a point or none, items sized zero or not finite: nothing of zero
// size reaches Dear ImGui, which would stop the program.
TEST(Panels, NothingOfZeroOrUnboundedSizeReachesDearImGui) {
    for (const Point screen : {Point{1000, 600}, Point{300, 200}, Point{40, 30}, Point{1, 1}, Point{0, 0}}) {
        SCOPED_TRACE(screen.x);
        Headless ui(screen);
        auto update = [&](Context& ctx) {
            panel(ctx, "top", PanelSide::Top, {.default_size = 80.0f}, [&] { label(ctx, "toolbar"); });
            panel(ctx, "tools", PanelSide::Left, {.exact_size = 64.0f}, [&] {
                hit_area(ctx, "zero", {0.0f, 0.0f});
                hit_area(ctx, "nan", {std::nanf(""), 22.0f});
                hit_area(ctx, "huge", {INFINITY, -5.0f});
            });
            panel(ctx, "side", PanelSide::Right, {.default_size = 2000.0f, .resizable = true},
                  [&] { label(ctx, "everything"); });
            panel(ctx, "drawer", PanelSide::Bottom, {.default_size = 150.0f, .resizable = true},
                  [&] { label(ctx, "nothing left"); });
            central_panel(ctx, std::nullopt, [&] { canvas_region(ctx, "canvas", cursor_rect(ctx)); });
        };
        ui.settle(update, 3);
        ui.click(update, {screen.x * 0.5f, screen.y * 0.5f});
    }
}

// Dear ImGui's own checks stop the test program: a fault that reaches one fails the test that made it.
TEST(PanelsDeathTest, DearImGuisChecksAbortTheTestProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Headless ui;
            ui.refused_item_frame();
        },
        "size_arg");
}

TEST(Rows, RightAlignedRowEndsAtTheRightEdgeAndWrappedRowsBreak) {
    Headless ui({800.0f, 400.0f});
    std::vector<Rect> wrapped;
    Rect last_right;
    auto update = [&](Context& ctx) {
        wrapped.clear();
        panel(ctx, "bar", PanelSide::Top,
              {.default_size = 40.0f, .frame = FrameStyle{.inner_margin = Margin::same(0)}}, [&] {
                  horizontal(ctx, [&] {
                      button(ctx, "Left");
                      right_aligned(ctx, "end", [&] {
                          button(ctx, "A");
                          last_right = button(ctx, "Right end").rect;
                      });
                  });
              });
        central_panel(ctx, FrameStyle{.inner_margin = Margin::same(0)}, [&] {
            set_min_width(ctx, 0);
            horizontal_wrapped(ctx, [&] {
                for (int i = 0; i < 20; ++i)
                    wrapped.push_back(button(ctx, "Button " + std::to_string(i)).rect);
            });
        });
    };
    ui.settle(update);
    EXPECT_NEAR(last_right.right, 800.0f, 1.0f);
    // Twenty buttons of about 65 points do not fit in 800: the row breaks, and no button passes the edge.
    ASSERT_EQ(wrapped.size(), 20u);
    EXPECT_GT(wrapped.back().top, wrapped.front().top);
    for (const Rect& r : wrapped) EXPECT_LE(r.right, 800.5f);
    int lines = 1;
    for (size_t i = 1; i < wrapped.size(); ++i) {
        if (wrapped[i].top > wrapped[i - 1].top) {
            ++lines;
            EXPECT_EQ(wrapped[i].left, wrapped[0].left);
        }
    }
    EXPECT_EQ(lines, 2);
    EXPECT_GT(wrapped[10].right, 600.0f);  // the first line is filled before it breaks
}

TEST(Grid, CellsFillRowsInOrder) {
    Headless ui;
    std::vector<Rect> cells;
    auto update = [&](Context& ctx) {
        cells.clear();
        central_panel(ctx, std::nullopt, [&] {
            grid(ctx, "props", {.columns = 2, .striped = true}, [&] {
                for (int row = 0; row < 3; ++row) {
                    cells.push_back(label(ctx, "Name " + std::to_string(row)).rect);
                    cells.push_back(label(ctx, "Value " + std::to_string(row)).rect);
                    end_row(ctx);
                }
            });
        });
    };
    ui.settle(update);
    ASSERT_EQ(cells.size(), 6u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FLOAT_EQ(cells[row * 2].top, cells[row * 2 + 1].top);
        EXPECT_LT(cells[row * 2].right, cells[row * 2 + 1].left);
        if (row > 0) {
            EXPECT_GT(cells[row * 2].top, cells[row * 2 - 2].top);
        }
        EXPECT_FLOAT_EQ(cells[row * 2].left, cells[0].left);
    }
}

TEST(ScrollArea, IsNoHigherThanItsMaximumAndShrinksToShortContent) {
    Headless ui;
    int rows = 50;
    Rect after;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            const float top = cursor_rect(ctx).top;
            scroll_area(ctx, "list", {.max_height = 120.0f}, [&] {
                for (int i = 0; i < rows; ++i) label(ctx, "Row " + std::to_string(i));
            });
            after = cursor_rect(ctx);
            after.bottom = top;  // remember where the area began
        });
    };
    ui.settle(update);
    const float spacing = ui.context().style().spacing.item_spacing.y;
    EXPECT_NEAR(after.top - after.bottom, 120.0f + spacing, 1.0f);
    rows = 2;
    ui.settle(update);
    EXPECT_LT(after.top - after.bottom, 60.0f);
}

// The wheel over a list inside a scrolling page: the list scrolls while it can, and at either end the
// wheel moves the page. A panel itself never scrolls, though its content runs past its bottom.
TEST(ScrollArea, ANestedListPassesTheWheelOnAtItsEnds) {
    Headless ui;
    Rect page_first, list_first, list_area, tabs;
    auto update = [&](Context& ctx) {
        panel(ctx, "side", PanelSide::Right, {.default_size = 300.0f}, [&] {
            tabs = label(ctx, "Tabs").rect;
            scroll_area(ctx, "page", {.max_height = 400.0f}, [&] {
                page_first = label(ctx, "Page 0").rect;
                for (int i = 1; i < 5; ++i) label(ctx, "Page " + std::to_string(i));
                list_area.top = cursor_rect(ctx).top;
                scroll_area(ctx, "list", {.max_height = 120.0f}, [&] {
                    list_first = label(ctx, "List 0").rect;
                    for (int i = 1; i < 12; ++i) label(ctx, "List " + std::to_string(i));
                });
                list_area.bottom = cursor_rect(ctx).top;
                list_area.left = page_first.left;
                list_area.right = page_first.left + 100.0f;
                for (int i = 5; i < 60; ++i) label(ctx, "Page " + std::to_string(i));
            });
            for (int i = 0; i < 40; ++i) label(ctx, "Below " + std::to_string(i));
        });
        central_panel(ctx, std::nullopt, [] {});
    };
    // The page's offset, and the list's offset within the page, read from where their first rows are.
    auto page = [&] { return page_first.top; };
    auto list = [&] { return list_first.top - list_area.top; };
    auto wheel = [&](Point at, float notches) {
        ui.frame(update, with_wheel(with_pointer(ui.next_input(), at), {0.0f, 50.0f * notches}));
        ui.settle(update);
    };
    ui.settle(update);
    const float tabs_top = tabs.top, page_top = page(), list_top = list();

    wheel(list_area.center(), -1.0f);
    EXPECT_EQ(page(), page_top) << "the list scrolls first";
    EXPECT_LT(list(), list_top);
    for (int i = 0; i < 4; ++i) wheel(list_area.center(), -1.0f);
    EXPECT_LT(page(), page_top) << "at its bottom the list passes the wheel to the page";
    for (int i = 0; i < 30; ++i) wheel({list_area.center().x, 300.0f}, -1.0f);
    EXPECT_EQ(tabs.top, tabs_top) << "the panel does not scroll";

    // A fresh start: the page a notch down (the list still at its top and in sight), then the wheel up
    // over the list moves the page, not the list.
    ui = Headless();
    ui.settle(update);
    wheel(page_first.center(), -1.0f);
    ASSERT_LT(page(), page_top);
    ASSERT_GT(list_area.center().y, tabs.bottom);
    wheel(list_area.center(), 1.0f);
    EXPECT_EQ(page(), page_top) << "at its top the list passes the wheel to the page";
    EXPECT_EQ(list(), list_top);
}

// An area that shows something else (another selection) starts again at its top; one that shows the same
// keeps where it was scrolled to.
TEST(ScrollArea, StartsAtTheTopWhenItShowsSomethingElse) {
    Headless ui;
    std::string shows = "a";
    Rect first;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            scroll_area(ctx, "list", {.max_height = 200.0f, .shows = shows}, [&] {
                first = label(ctx, "Row 0 of " + shows).rect;
                for (int i = 1; i < 50; ++i) label(ctx, "Row " + std::to_string(i));
            });
        });
    };
    ui.settle(update);
    const float top = first.top;
    for (int i = 0; i < 3; ++i) {
        ui.frame(update, with_wheel(with_pointer(ui.next_input(), first.center()), {0.0f, -50.0f}));
        ui.settle(update);
    }
    ASSERT_LT(first.top, top);
    const float scrolled = first.top;
    ui.settle(update);
    EXPECT_EQ(first.top, scrolled);
    shows = "b";
    ui.frame(update);
    EXPECT_EQ(first.top, top) << "in the first frame it shows the other";
    shows = "a";
    ui.frame(update);
    EXPECT_EQ(first.top, top) << "no memory of the earlier offset";
}

TEST(Widgets, HyperlinkOpensItsUrlAndSpinnerAsksForFrames) {
    Headless ui;
    Rect link;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            link = hyperlink(ctx, "Release notes", "https://example.invalid/notes").rect;
            spinner(ctx);
        });
    };
    ui.frame(update);
    EXPECT_EQ(ui.context().repaint_due_in(), std::optional<double>(0.0));
    ui.click(update, link.center());
    ASSERT_EQ(ui.context().opened_urls().size(), 1u);
    EXPECT_EQ(ui.context().opened_urls()[0], "https://example.invalid/notes");
}

TEST(Context, DelayedRepaintIsDueAfterItsTime) {
    Headless ui;
    auto update = [&](Context& ctx) { ctx.request_repaint_after(0.5); };
    ui.frame(update);
    ASSERT_TRUE(ui.context().repaint_due_in().has_value());
    EXPECT_NEAR(*ui.context().repaint_due_in(), 0.5, 1e-9);
    ui.frame([](Context&) {});
    EXPECT_NEAR(*ui.context().repaint_due_in(), 0.5 - 1.0 / 60.0, 1e-6);
    auto nothing = [](Context&) {};
    for (int i = 0; i < 40; ++i) ui.frame(nothing);
    EXPECT_FALSE(ui.context().repaint_due_in().has_value());
}

// A frame that follows a continuous one is given the time measured since it (at most 0.25 s); one after
// the window slept until input is given a display frame's time: a pause is never counted as frame time.
TEST(Context, TheFrameTimeCountsNoIdleWait) {
    struct Case {
        double since_last;
        bool follows_at_once;
        float dt;
    };
    const Case cases[] = {
        {0.02, true, 0.02f},          {3.0, true, 0.25f},         {3.0, false, 1.0f / 60.0f},
        {0.004, false, 1.0f / 60.0f}, {-1.0, true, 1.0f / 60.0f}, {std::nan(""), true, 1.0f / 60.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(stable_frame_dt(c.since_last, c.follows_at_once, 1.0 / 60.0), c.dt)
            << c.since_last << " " << c.follows_at_once;
}

TEST(Windows, CloseButtonClearsTheOpenFlag) {
    Headless ui;
    bool open = true;
    std::optional<Rect> r;
    auto update = [&](Context& ctx) {
        r = window(ctx, "Keyboard Shortcuts", &open, {.default_pos = Point{200, 200}},
                   [&] { label(ctx, "Space"); });
    };
    ui.settle(update);
    ASSERT_TRUE(r.has_value());
    // The close button sits at the right end of the title bar.
    // A line of the body text and the frame padding above and below it.
    const float title_h = ui.context().text_size("Keyboard Shortcuts", kBodyFont).y +
                          2.0f * ui.context().style().spacing.button_padding.y;
    ui.click(update, {r->right - title_h * 0.5f - 2.0f, r->top + title_h * 0.5f});
    ui.frame(update);
    EXPECT_FALSE(open);
    EXPECT_FALSE(r.has_value());
}

// A modal window takes the clicks from the buttons behind it while it is open, and gives them back once
// its body has answered.
TEST(Windows, AModalWindowTakesTheInputUntilAnswered) {
    Headless ui;
    bool asking = true;
    int behind = 0, answered = 0;
    Rect behind_rect{}, answer_rect{};
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            const Response r = button(ctx, "Behind");
            behind_rect = r.rect;
            behind += r.clicked;
        });
        modal_window(ctx, "Question", asking, {.default_pos = Point{600, 400}, .pivot = kCenterCenter}, [&] {
            const Response r = button(ctx, "Answer");
            answer_rect = r.rect;
            if (r.clicked) {
                ++answered;
                asking = false;
            }
        });
    };
    ui.settle(update);
    ASSERT_NE(ui.frame(update).widget(WidgetKind::Window, "Question"), nullptr);
    ui.click(update, behind_rect.center());
    EXPECT_EQ(behind, 0);
    ui.click(update, answer_rect.center());
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(asking);
    ui.settle(update);
    EXPECT_EQ(ui.frame(update).widget(WidgetKind::Window, "Question"), nullptr);
    ui.click(update, behind_rect.center());
    EXPECT_EQ(behind, 1);
}

// What reads the frame's input itself (keys, a canvas's presses, the wheel, touch) reads nothing while a
// modal window is open, from the frame after it opened until the frame after it was answered; its own body
// reads everything.
TEST(Windows, AModalWindowWithholdsTheRawInputFromEverythingBehindIt) {
    Headless ui;
    bool asking = false;
    std::vector<Key> behind, inside;
    int presses_behind = 0;
    bool wheel_behind = false, touch_behind = false, pointer_behind = false;
    auto update = [&](Context& ctx) {
        const FrameInput& in = ctx.input();
        for (const KeyEvent& e : in.keys)
            if (e.pressed) behind.push_back(e.key);
        presses_behind += static_cast<int>(in.buttons.size());
        wheel_behind = wheel_behind || in.wheel.y != 0.0f;
        touch_behind = touch_behind || !in.touches.empty();
        pointer_behind = in.pointer.has_value();
        modal_window(ctx, "Question", asking, {.default_pos = Point{600, 400}, .pivot = kCenterCenter}, [&] {
            for (const KeyEvent& e : ctx.input().keys) {
                if (!e.pressed) continue;
                inside.push_back(e.key);
                if (e.key == Key::Escape) asking = false;
            }
        });
    };
    ui.settle(update);
    ui.frame(update, with_key(ui.next_input(), Key::A));
    EXPECT_EQ(behind, std::vector<Key>{Key::A}) << "no question yet";
    asking = true;
    ui.settle(update);
    EXPECT_TRUE(ui.context().modal_open());
    behind.clear();
    presses_behind = 0;
    wheel_behind = touch_behind = false;
    ui.frame(update, with_key(ui.next_input(), Key::Delete));
    ui.frame(update, with_key(ui.next_input(), Key::Space));
    ui.click(update, {100.0f, 100.0f});
    FrameInput wheel = with_pointer(ui.next_input(), {100.0f, 100.0f});
    wheel.wheel = {0.0f, 120.0f};
    ui.frame(update, wheel);
    FrameInput touch = ui.next_input();
    touch.touches.push_back({1, TouchPhase::Start, {50.0f, 50.0f}, 1.0f});
    ui.frame(update, touch);
    EXPECT_TRUE(behind.empty());
    EXPECT_EQ(presses_behind, 0);
    EXPECT_FALSE(wheel_behind);
    EXPECT_FALSE(touch_behind);
    EXPECT_FALSE(pointer_behind);
    EXPECT_EQ(inside, (std::vector<Key>{Key::Delete, Key::Space}));
    // Answered with Escape: the next frame's keys reach everything again.
    ui.frame(update, with_key(ui.next_input(), Key::Escape));
    EXPECT_FALSE(asking);
    ui.settle(update);
    EXPECT_FALSE(ui.context().modal_open());
    ui.frame(update, with_key(ui.next_input(), Key::B));
    EXPECT_EQ(behind, std::vector<Key>{Key::B});
}

// The window manager's close closes after its frame, unless the update keeps the window open to ask first;
// the update's own request always closes.
TEST(Context, AWindowManagersCloseCanBeKeptOpen) {
    Headless ui;
    bool keep = false, close = false;
    auto update = [&](Context& ctx) {
        if (ctx.close_asked() && keep) ctx.keep_open();
        if (close) ctx.request_close();
    };
    FrameInput in = ui.next_input();
    in.close_requested = true;
    keep = true;
    ui.frame(update, in);
    EXPECT_TRUE(ui.context().close_asked());
    EXPECT_FALSE(ui.context().close_requested());
    ui.frame(update);
    EXPECT_FALSE(ui.context().close_asked());
    EXPECT_FALSE(ui.context().close_requested());
    close = true;
    ui.frame(update);
    EXPECT_TRUE(ui.context().close_requested());
    Headless plain;
    FrameInput asked = plain.next_input();
    asked.close_requested = true;
    plain.frame([](Context&) {}, asked);
    EXPECT_TRUE(plain.context().close_requested());
}

TEST(Style, TheStoredStyleOfTheCurrentPreferenceIsInUse) {
    Headless ui;
    Style light{Visuals::light(), {}};
    light.visuals.panel_fill = Color::rgb(245, 247, 250);
    ui.context().set_style(ThemePreference::Light, light);
    EXPECT_TRUE(ui.context().dark_mode());
    ui.context().set_theme_preference(ThemePreference::Light);
    EXPECT_FALSE(ui.context().dark_mode());
    EXPECT_EQ(ui.context().style(), light);
    std::optional<Rect> shown;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [] {});
        shown =
            window(ctx, "Styled", nullptr, {.default_pos = Point{200, 200}}, [&] { label(ctx, "Inside"); });
    };
    ui.settle(update);
    ASSERT_TRUE(shown.has_value());
    // The window's fill, under its last row.
    const std::optional<UnmultipliedRgba> bg =
        test::colour_at(ui.drawn(), {shown->center().x, shown->bottom - 3.0f});
    ASSERT_TRUE(bg.has_value());
    EXPECT_NEAR(bg->r, light.visuals.window_fill.r, 0.5f);
}

}  // namespace
}  // namespace kinora::gui

namespace kinora::gui {
namespace {

TEST(Widgets, ComboBoxChoiceSetsTheValueAndClosesTheList) {
    Headless ui;
    int speed = 3;
    const char* names[] = {"0.1x", "0.25x", "0.5x", "1x", "2x", "4x"};
    Rect box;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            box = combo_box(ctx, "speed", names[speed], {.width = 90.0f}, [&] {
                      for (int i = 0; i < 6; ++i) {
                          if (selectable_label(ctx, i == speed, names[i]).clicked) speed = i;
                      }
                  }).rect;
        });
    };
    const FrameRecord& closed = ui.settle(update);
    ASSERT_NE(closed.widget(WidgetKind::ComboBox, "1x"), nullptr);
    EXPECT_TRUE(closed.widgets_of(WidgetKind::Selectable).empty());
    const FrameRecord& open = ui.click(update, box.center());
    const FrameRecord& shown = ui.frame(update);
    (void)open;
    const WidgetRecord* four = shown.widget(WidgetKind::Selectable, "4x");
    ASSERT_NE(four, nullptr);
    EXPECT_TRUE(shown.widget(WidgetKind::Selectable, "1x")->selected);
    ui.click(update, four->rect.center());
    EXPECT_EQ(speed, 5);
    EXPECT_TRUE(ui.settle(update).widgets_of(WidgetKind::Selectable).empty());
}

TEST(Widgets, TextFieldTakesTypedTextAndHoldsTheKeyboard) {
    Headless ui;
    std::string name = "Box";
    Rect field;
    bool keyboard = false;
    auto update = [&](Context& ctx) {
        keyboard = ctx.wants_keyboard();
        central_panel(ctx, std::nullopt, [&] { field = text_field(ctx, name, {.width = 200.0f}).rect; });
    };
    ui.settle(update);
    ui.click(update, field.center());
    ui.frame(update, with_key(ui.next_input(), Key::End));
    ui.frame(update, with_text(ui.next_input(), " 2 ⚡"));
    ui.settle(update);
    EXPECT_EQ(name, "Box") << "applied when the edit ends";
    EXPECT_TRUE(keyboard);
    EXPECT_NE(ui.frame(update).widget(WidgetKind::TextField, "Box 2 ⚡"), nullptr);
    ui.frame(update, with_key(ui.next_input(), Key::Enter));
    ui.settle(update);
    EXPECT_EQ(name, "Box 2 ⚡");
    EXPECT_FALSE(keyboard);
}

constexpr Modifiers kCtrlHeld{.ctrl = true};

// Shortcuts whose key events all came within one frame: the frame's own modifiers are those after Ctrl
// was let go, the key events carry Ctrl.
TEST(Widgets, TextFieldShortcutsTakeTheModifiersOfTheirKeyEvents) {
    struct Case {
        const char* what;
        std::string typed_before;
        std::vector<Key> keys;  // one frame each, with Ctrl held (End without)
        std::string typed_after;
        std::string expected;
    };
    const Case cases[] = {
        {"select all, then type over it", "", {Key::A}, "new", "new"},
        {"select all and cut", "", {Key::A, Key::X}, "", ""},
        {"select all, copy, and paste at the end", "", {Key::A, Key::C, Key::End, Key::V}, "", "BoxBox"},
        {"undo the typing", "1", {Key::Z}, "", "Box"},
    };
    for (const Case& c : cases) {
        Headless ui;
        std::string name = "Box";
        Rect field;
        auto update = [&](Context& ctx) {
            central_panel(ctx, std::nullopt, [&] { field = text_field(ctx, name, {.width = 200.0f}).rect; });
        };
        ui.settle(update);
        ui.click(update, field.center());
        ui.frame(update, with_text(ui.next_input(), c.typed_before));
        ui.settle(update);
        for (Key k : c.keys) {
            FrameInput in = ui.next_input();
            const Modifiers mods = k == Key::End ? Modifiers{} : kCtrlHeld;
            in.keys.push_back({k, true, false, mods});
            in.keys.push_back({k, false, false, mods});
            ui.frame(update, in);
            ui.settle(update, 2);
        }
        if (!c.typed_after.empty()) ui.frame(update, with_text(ui.next_input(), c.typed_after));
        ui.frame(update, with_key(ui.next_input(), Key::Enter));
        ui.settle(update);
        EXPECT_EQ(name, c.expected) << c.what;
    }
}

// The colours of the draw lists' vertices inside `r` (fills, outlines and glyphs), opaque ones only.
std::vector<Color> opaque_colors_inside(const DrawnFrame& drawn, const Rect& r) {
    std::vector<Color> out;
    for (const DrawnVertex& v : drawn.vertices) {
        if (v.pos.x < r.left || v.pos.x > r.right || v.pos.y < r.top || v.pos.y > r.bottom) continue;
        if (v.colour.a != 255) continue;
        out.push_back(Color::rgb(v.colour.r, v.colour.g, v.colour.b));
    }
    return out;
}

bool has_color(const std::vector<Color>& colors, Color want) {
    for (const Color& c : colors) {
        if (std::abs(c.r - want.r) <= 1 && std::abs(c.g - want.g) <= 1 && std::abs(c.b - want.b) <= 1)
            return true;
    }
    return false;
}

// Hovered, a button of its own colour turns 15 % lighter (towards white); pressed, 15 % darker.
TEST(Widgets, AButtonOfItsOwnColourKeepsItWhenHoveredAndPressed) {
    Headless ui;
    const Color green = Color::rgb(22, 163, 74);
    const Color lighter = Color::rgb(57, 177, 101);  // each channel + 0.15 × (255 − channel)
    const Color darker = Color::rgb(19, 139, 63);    // each channel × 0.85
    Rect play;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] { play = button(ctx, "▶ Play", {.fill = green}).rect; });
    };
    ui.settle(update);
    const Visuals& theme = ui.context().style().visuals;
    struct Step {
        const char* what;
        Color expected;
        Color theme_colour;  // what the theme would draw in this state
    };
    const Step steps[] = {
        {"resting", green, theme.inactive.weak_fill},
        {"hovered", lighter, theme.hovered.weak_fill},
        {"pressed", darker, theme.active.weak_fill},
    };
    for (const Step& step : steps) {
        const std::string what = step.what;
        if (what == "hovered") ui.frame(update, with_pointer(ui.next_input(), play.center()));
        if (what == "pressed") ui.frame(update, with_button(ui.next_input(), PointerButton::Primary, true));
        const std::vector<Color> colors = opaque_colors_inside(ui.drawn(), play);
        EXPECT_TRUE(has_color(colors, step.expected)) << step.what;
        EXPECT_FALSE(has_color(colors, step.theme_colour)) << step.what;
    }
}

TEST(Layout, FrameDrawsItsFillUnderTheContentWithItsMargins) {
    Headless ui;
    Rect outer, content;
    auto update = [&](Context& ctx) {
        central_panel(ctx, FrameStyle{.inner_margin = Margin::same(0)}, [&] {
            outer = frame(ctx,
                          {.fill = Color::rgb(10, 200, 10),
                           .stroke = {1.0f, Color::white()},
                           .rounding = 6.0f,
                           .inner_margin = Margin::symmetric(10.0f, 4.0f),
                           .outer_margin = Margin::same(3.0f)},
                          [&] { content = label(ctx, "Inside").rect; });
        });
    };
    ui.settle(update);
    EXPECT_NEAR(content.left - outer.left, 13.0f, 0.01f);
    EXPECT_NEAR(content.top - outer.top, 7.0f, 0.01f);
    EXPECT_NEAR(outer.right - content.right, 13.0f, 0.01f);
    EXPECT_NEAR(outer.bottom - content.bottom, 7.0f, 0.01f);
    // The fill's vertices come before the text's in the merged draw list: the text lies on top.
    const UnmultipliedRgba green{10, 200, 10, 255};
    int first_fill = -1, first_text = -1;
    const DrawnFrame drawn = ui.drawn();
    for (int i = 0; i < static_cast<int>(drawn.triangles.size()) * 3; ++i) {
        const DrawnVertex& v =
            drawn.triangles[static_cast<size_t>(i / 3)].corners[static_cast<size_t>(i % 3)];
        if (v.colour == green && first_fill < 0) first_fill = i;
        if (v.pos.x >= content.left && v.pos.x <= content.right && v.pos.y >= content.top &&
            v.pos.y <= content.bottom && v.colour != green && first_text < 0 && first_fill >= 0) {
            first_text = i;
        }
    }
    EXPECT_GE(first_fill, 0);
    EXPECT_GT(first_text, first_fill);
}

TEST(Widgets, TooltipIsRecordedWhileHovered) {
    Headless ui;
    Rect b;
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt,
                      [&] { b = button(ctx, "⧉ Copy").on_hover_text(ctx, "Duplicate body (Ctrl+D)").rect; });
    };
    ui.settle(update);
    EXPECT_EQ(ui.frame(update).widget(WidgetKind::Tooltip, "Duplicate body (Ctrl+D)"), nullptr);
    ui.frame(update, with_pointer(ui.next_input(), b.center()));
    EXPECT_NE(ui.frame(update).widget(WidgetKind::Tooltip, "Duplicate body (Ctrl+D)"), nullptr);
}

}  // namespace
}  // namespace kinora::gui
