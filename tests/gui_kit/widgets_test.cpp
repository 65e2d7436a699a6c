// Widgets as drawn: what a person sees of them in the frame's draw lists.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gui_kit/contrast.h"
#include "gui_kit/gui_kit.h"

namespace kinora::gui {
namespace {

struct Box {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    void add(ImVec2 p) {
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
            const FrameRecord& rec = ui.frame(update);
            const WidgetRecord* w = rec.widget(WidgetKind::Slider, "Gain");
            ASSERT_NE(w, nullptr);
            const ImGuiStyle& style = ImGui::GetStyle();
            const ImU32 grab_colour = ImGui::GetColorU32(ImGuiCol_SliderGrab);
            ImFont* font = ui.context().font(kBodyFont);
            // The digits' glyph quads that show (not drawn see-through), and the knob's fill.
            Box digits, knob;
            std::vector<ImU32> digit_colours;
            int shown_glyph_vertices = 0;
            for (int l = 0; l < ui.draw_data()->CmdListsCount; ++l) {
                for (const ImDrawVert& vert : ui.draw_data()->CmdLists[l]->VtxBuffer) {
                    if (vert.col == grab_colour) knob.add(vert.pos);
                    if ((vert.col >> IM_COL32_A_SHIFT) == 0) continue;
                    for (char c : std::string("0123456789.")) {
                        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                        if (vert.uv.x >= g->U0 && vert.uv.x <= g->U1 && vert.uv.y >= g->V0 &&
                            vert.uv.y <= g->V1 && g->U1 > g->U0) {
                            digits.add(vert.pos);
                            digit_colours.push_back(vert.col);
                            ++shown_glyph_vertices;
                            break;
                        }
                    }
                }
            }
            const std::string what = std::to_string(value) + (dark ? " dark" : " light");
            ASSERT_FALSE(digits.empty()) << what;
            ASSERT_FALSE(knob.empty()) << what;
            EXPECT_EQ(shown_glyph_vertices, 4 * 4) << what << ": the value shows once (\"0.50\")";
            EXPECT_TRUE(digits.right <= knob.left || digits.left >= knob.right)
                << what << ": digits " << digits.left << "–" << digits.right << ", knob " << knob.left << "–"
                << knob.right;
            EXPECT_GE(digits.left, w->rect.left) << what;
            EXPECT_LE(digits.right, w->rect.left + 180.0f) << what;
            // Readable on the frame's fill.
            const ImVec4 f = style.Colors[ImGuiCol_FrameBg];
            const Color fill = Color::from_unmultiplied(static_cast<std::uint8_t>(f.x * 255.0f + 0.5f),
                                                        static_cast<std::uint8_t>(f.y * 255.0f + 0.5f),
                                                        static_cast<std::uint8_t>(f.z * 255.0f + 0.5f),
                                                        static_cast<std::uint8_t>(f.w * 255.0f + 0.5f));
            for (ImU32 col : digit_colours) {
                const Color c = Color::rgb(col & 0xFF, (col >> 8) & 0xFF, (col >> 16) & 0xFF);
                EXPECT_GE(contrast_ratio(c, composite(fill, ui.context().style().visuals.window_fill)), 4.5)
                    << what;
            }
        }
    }
}

}  // namespace
}  // namespace kinora::gui
