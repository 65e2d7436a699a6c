// Texts fitted to a width in the fonts the window draws with: cut after a whole word with "…", or broken
// into lines at blanks, measured as the toolkit measures them.
#include "app/text_fit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kinora::classic {
namespace {

const gui::FontSpec kFont{gui::FontFace::Proportional, 13.0f};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ElideToWidth, WholeWhenItFitsElseWholeWordsAndAnEllipsis) {
    gui::Headless ui;
    const gui::Context& ctx = ui.context();
    const auto width = [&](const std::string& t) { return ctx.text_size(t, kFont).x; };
    const std::string name = "Archimedes Buoyancy & Dynamometer";
    EXPECT_EQ(elide_to_width(ctx, name, kFont, width(name)), name);
    EXPECT_EQ(elide_to_width(ctx, name, kFont, 1000.0f), name);
    struct Case {
        float room;
        std::string want;
    };
    const Case cases[] = {
        {width("Archimedes Buoyancy & Dynamometer") - 1.0f, "Archimedes Buoyancy &…"},
        {width("Archimedes Buoyancy &…"), "Archimedes Buoyancy &…"},
        {width("Archimedes Buoyancy &…") - 1.0f, "Archimedes Buoyancy…"},
        {width("Archimedes…"), "Archimedes…"},
        // Not even the first word: its whole characters.
        {width("Archi…"), "Archi…"},
        {1.0f, "…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        const std::string got = elide_to_width(ctx, name, kFont, c.room);
        EXPECT_EQ(got, c.want);
        if (c.room > width("…")) {
            EXPECT_LE(width(got), c.room);
        }
    }
    // Whole words that would leave most of the room empty: the next word is cut instead.
    const std::string heading = "Body: Counterweight of the car";
    const std::string cut = elide_to_width(ctx, heading, kFont, width("Body: Counterwe…"));
    EXPECT_EQ(cut, "Body: Counterwe…");
    // Characters of more than one byte are never split.
    EXPECT_EQ(elide_to_width(ctx, "ρρρρρρρρ", kFont, width("ρρ…")), "ρρ…");
}

TEST(WrapToWidth, LinesNoWiderThanTheRoomBrokenAtBlanks) {
    gui::Headless ui;
    const gui::Context& ctx = ui.context();
    const auto width = [&](const std::string& t) { return ctx.text_size(t, kFont).x; };
    const std::string label = "Non-cons. Work W_nc = E − E0";
    EXPECT_EQ(wrap_to_width(ctx, label, kFont, width(label)), label);
    EXPECT_EQ(wrap_to_width(ctx, label, kFont, width("Non-cons. Work")), "Non-cons. Work\nW_nc = E − E0");
    for (const float room : {60.0f, 90.0f, 140.0f}) {
        SCOPED_TRACE(room);
        const std::vector<std::string> lines = lines_of(wrap_to_width(ctx, label, kFont, room));
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_FALSE(line.empty());
            // A line wider than the room holds one word alone.
            if (width(line) > room) {
                EXPECT_EQ(line.find(' '), std::string::npos) << line;
            }
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, label) << "a word lost or split";
    }
    // A word wider than the room keeps a line of its own.
    EXPECT_EQ(wrap_to_width(ctx, "a Σ(½mv²+½Iω²) b", kFont, width("a b")), "a\nΣ(½mv²+½Iω²)\nb");
}

}  // namespace
}  // namespace kinora::classic
