// Rows that wrap at a width of their own (also inside boxes that size themselves to their content), the
// gaps a spacing scope sets, text fields that fill the rest of their row, and hit areas for widgets that
// paint themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"

namespace kinora::gui {
namespace {

TEST(WrappedRows, BreakAtTheirOwnWidthInsideAnAreaThatFitsItsContent) {
    Headless ui;
    std::vector<Rect> items;
    Rect area_rect;
    auto update = [&](Context& ctx) {
        items.clear();
        central_panel(ctx, FrameStyle{}, [&] {
            area_rect = area(ctx, "floating", {20, 20}, {}, [&] {
                spacing_scope(ctx, {4.0f, 4.0f}, [&] {
                    horizontal_wrapped(ctx, 300.0f, [&] {
                        for (int i = 0; i < 12; ++i)
                            items.push_back(button(ctx, "Item " + std::to_string(i)).rect);
                    });
                });
            });
        });
    };
    ui.settle(update, 4);
    ASSERT_EQ(items.size(), 12u);
    const float left = items[0].left;
    int lines = 1;
    for (std::size_t i = 1; i < items.size(); ++i) {
        EXPECT_LE(items[i].right, left + 300.5f) << i;
        if (items[i].top > items[i - 1].top) {
            ++lines;
            EXPECT_EQ(items[i].left, left);
            EXPECT_NEAR(items[i].top - items[i - 1].bottom, 4.0f, 0.01f);  // the scope's row gap
        } else {
            EXPECT_NEAR(items[i].left - items[i - 1].right, 4.0f, 0.01f);  // and its item gap
        }
    }
    EXPECT_GE(lines, 2);
    // The area grows to the rows' width, not beyond the limit.
    EXPECT_GT(area_rect.width(), 200.0f);
    EXPECT_LE(area_rect.width(), 300.0f + 2 * 8.0f + 1.0f);

    // With room for everything the row stays one line.
    std::vector<Rect> wide;
    ui.settle(
        [&](Context& ctx) {
            wide.clear();
            central_panel(ctx, FrameStyle{}, [&] {
                horizontal_wrapped(ctx, 2000.0f, [&] {
                    for (int i = 0; i < 5; ++i) wide.push_back(button(ctx, "Item").rect);
                });
            });
        },
        2);
    for (const Rect& r : wide) EXPECT_EQ(r.top, wide[0].top);
}

TEST(WrappedRows, ACaptionOnAFramedLineSitsOnTheTextLineOfTheButtonsBesideIt) {
    Headless ui;
    Style style;
    style.spacing.button_padding = {9.0f, 5.0f};
    ui.context().set_style(ThemePreference::Dark, style);
    Rect caption, framed, plain, plain_button;
    auto update = [&](Context& ctx) {
        central_panel(ctx, FrameStyle{}, [&] {
            horizontal_wrapped(ctx, 600.0f, [&] {
                caption = label(ctx, RichText("Mode:").as_weak().with_size(11.0f).on_framed_line()).rect;
                framed = button(ctx, "Belt Circuit").rect;
            });
            horizontal_wrapped(ctx, 600.0f, [&] {
                plain = label(ctx, RichText("Mode:").as_weak().with_size(11.0f)).rect;
                plain_button = button(ctx, "Belt Circuit").rect;
            });
        });
    };
    ui.settle(update, 2);
    // Moved down by the frame's padding, the 11-point caption sits about the middle of a 23-point
    // button; a plain label starts at the top of the line.
    EXPECT_NEAR(caption.top - framed.top, 5.0f, 0.01f);
    EXPECT_NEAR(plain.top, plain_button.top, 0.01f);
    EXPECT_NEAR(caption.center().y, framed.center().y, 1.5f);
}

// A selectable is as tall as a button and holds its text on the same line, wherever it stands in the row:
// after a caption or a button it sits as high as they do, and the row grows no taller.
TEST(WrappedRows, SelectablesAfterACaptionOrAButtonStayOnTheirLine) {
    Headless ui;
    Style style;
    style.spacing.button_padding = {9.0f, 5.0f};
    ui.context().set_style(ThemePreference::Dark, style);
    std::vector<Rect> row;
    Rect below;
    auto update = [&](Context& ctx) {
        row.clear();
        central_panel(ctx, FrameStyle{}, [&] {
            horizontal_wrapped(ctx, 600.0f, [&] {
                row.push_back(label(ctx, RichText("Mode:").as_weak().with_size(11.0f).on_framed_line()).rect);
                row.push_back(selectable_label(ctx, true, "Wire Pin").rect);
                row.push_back(button(ctx, "Open").rect);
                row.push_back(selectable_label(ctx, false, "Dynamo").rect);
            });
            below = button(ctx, "Below").rect;
        });
    };
    ui.settle(update, 2);
    ASSERT_EQ(row.size(), 4u);
    // A selectable's box takes in the row gap, 1 px above and 2 px below here: its middle is 0.5 px lower.
    for (std::size_t i = 1; i < row.size(); ++i)
        EXPECT_NEAR(row[i].center().y, row[2].center().y, 0.51f) << i;
    EXPECT_NEAR(row[0].center().y, row[2].center().y, 1.5f);
    EXPECT_NEAR(below.top - row[2].bottom, style.spacing.item_spacing.y, 0.01f);
}

TEST(Rows, ATextFieldWithoutAWidthFillsTheRestOfItsRow) {
    Headless ui;
    Rect caption, field, alone, after_two, second_caption;
    std::string title = "Atwood machine", note = "", other = "";
    auto update = [&](Context& ctx) {
        // The panel's content ends 8 points (its margin) inside its right edge at 300.
        panel(ctx, "side", PanelSide::Left, {.exact_size = 300.0f}, [&] {
            horizontal(ctx, [&] {
                caption = label(ctx, "Title").rect;
                field = text_field(ctx, title, {.id = std::string("title")}).rect;
            });
            alone = text_field(ctx, note, {.id = std::string("note")}).rect;
            horizontal(ctx, [&] {
                label(ctx, "Port");
                second_caption = button(ctx, "Name:").rect;
                after_two = text_field(ctx, other, {.id = std::string("other")}).rect;
            });
        });
        central_panel(ctx, std::nullopt, [] {});
    };
    ui.settle(update);
    const float right = 300.0f - 8.0f;
    EXPECT_NEAR(field.left, caption.right + 8.0f, 0.5f);  // on the caption's line, one item gap after it
    EXPECT_NEAR(field.top, caption.top, 3.0f);
    EXPECT_NEAR(field.right, right, 0.5f);
    EXPECT_NEAR(alone.left, 8.0f, 0.5f);
    EXPECT_NEAR(alone.right, right, 0.5f);
    EXPECT_NEAR(after_two.left, second_caption.right + 8.0f, 0.5f);
    EXPECT_NEAR(after_two.right, right, 0.5f);

    // Clicking the end of the field's box reaches it: it is drawn where it is laid out.
    ui.click(update, {field.right - 4.0f, field.center().y});
    EXPECT_TRUE(ui.context().wants_keyboard());
}

TEST(HitArea, ReactsLikeAButtonAndIsRecordedWithItsText) {
    Headless ui;
    int clicks = 0;
    Rect seen;
    auto update = [&](Context& ctx) {
        central_panel(ctx, FrameStyle{}, [&] {
            const Response r = hit_area(ctx, "glyph button", {50, 42}, "Block");
            seen = r.rect;
            if (r.clicked) ++clicks;
        });
    };
    const FrameRecord& rec = ui.frame(update);
    const WidgetRecord* w = rec.widget(WidgetKind::Button, "Block");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rect.size(), (Point{50, 42}));
    EXPECT_NE(w->id.find("glyph button"), std::string::npos);
    EXPECT_TRUE(rec.shapes.empty());  // it draws nothing itself
    ui.frame(update, with_pointer(ui.next_input(), seen.center()));
    EXPECT_TRUE(ui.frame(update).widget(WidgetKind::Button, "Block")->hovered);
    ui.click(update, seen.center());
    EXPECT_EQ(clicks, 1);
    ui.click(update, seen.max() + Point{5, 5});
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace kinora::gui
