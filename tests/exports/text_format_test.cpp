/*
 * Checks the text helpers used for reports: the fmt placeholders of Num and Text, and the handling
 * of raw bytes as UTF-8. Num prints plain decimals without an exponent, Text pads by characters
 * instead of bytes, and display_text and terminal_text put U+FFFD where a byte or a control
 * character cannot be shown. The tests share no state.
 */
#include "exports/text_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/text.h"

namespace kinora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TextFormat, NumberPlaceholders) {
    struct Case {
        std::string got;
        std::string want;
    };
    // A fixed precision rounds the stored binary value, and an exact tie such as 2.5 goes to the
    // even digit, 2. Without a precision the value is written in short form, with no exponent even
    // at 1e21 or 1e-7. NaN takes no plus sign.
    const Case cases[] = {
        {fmt::format("{:.3}", Num{2.0}), "2.000"},
        {fmt::format("{:.3}", Num{0.0005}), "0.001"},  // correctly rounded: 0.0005 is just above
        {fmt::format("{:.2}", Num{2.675}), "2.67"},    // 2.675 is stored just below
        {fmt::format("{:.1}", Num{-0.04}), "-0.0"},
        {fmt::format("{:.3}", Num{-0.0}), "-0.000"},
        {fmt::format("{:+.3}", Num{0.0}), "+0.000"},
        {fmt::format("{:+.3}", Num{-0.0}), "-0.000"},
        {fmt::format("{:+.3}", Num{1.5}), "+1.500"},
        {fmt::format("{:.3}", Num{1e20}), "100000000000000000000.000"},
        {fmt::format("{:.0}", Num{2.5}), "2"},
        {fmt::format("{:.4}", Num{kNaN}), "NaN"},
        {fmt::format("{:+.3}", Num{kNaN}), "NaN"},
        {fmt::format("{:.4}", Num{kInf}), "inf"},
        {fmt::format("{:.4}", Num{-kInf}), "-inf"},
        {fmt::format("{:>8.2}", Num{3.14159}), "    3.14"},
        {fmt::format("{:>5.1}", Num{0.5}), "  0.5"},
        {fmt::format("{:>3.2}", Num{1234.5}), "1234.50"},  // wider than its column: written whole
        {fmt::format("{}", Num{2.0}), "2"},
        {fmt::format("{}", Num{-2.5}), "-2.5"},
        {fmt::format("{}", Num{0.1}), "0.1"},
        {fmt::format("{}", Num{1e21}), "1000000000000000000000"},
        {fmt::format("{}", Num{1e-7}), "0.0000001"},
        {fmt::format("{}", Num{kNaN}), "NaN"},
        {fmt::format("{}", Num{-kInf}), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TextFormat, WidthsCountCharacters) {
    // The text has 8 characters in 10 bytes. Counted in bytes it would already overfill the width
    // of 9 and get no blank.
    EXPECT_EQ(fmt::format("[{:>9}]", Text{"ρ(kg/m²)"}), "[ ρ(kg/m²)]");
    EXPECT_EQ(fmt::format("[{:<6}]", Text{"30°"}), "[30°   ]");
    EXPECT_EQ(fmt::format("[{:<3}]", Text{"Wagon"}), "[Wagon]");
    EXPECT_EQ(fmt::format("[{}]", Text{"x"}), "[x]");
    EXPECT_EQ(char_count("ρ²°a"), 4u);
}

TEST(TextFormat, InvalidUtf8IsShownWithReplacementCharacters) {
    EXPECT_TRUE(is_utf8_text("plain ρ ° 🙂"));
    // In order: a byte UTF-8 never uses, an overlong slash, a surrogate, a sequence cut short and
    // a code point above U+10FFFF.
    const std::string bad[] = {"a\xFFz", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"};
    for (const std::string& b : bad) EXPECT_FALSE(is_utf8_text(b)) << b;
    EXPECT_EQ(display_text("out\xFF.csv"), "out\xEF\xBF\xBD.csv");
    // Both bytes of the cut sequence get a replacement character of their own.
    EXPECT_EQ(display_text("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextFormat, TerminalTextReplacesControlCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    // The newline stays, and U+00A0 stays because it lies just past the control block that holds
    // U+009B. The NUL case passes its length, as the literal would otherwise end at the NUL. The
    // CSI literal is split since the hex escape would take in the digits 31.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ρ °\n", "plain ρ °\n"},
        {"\x1b[2J", r + "[2J"},
        {"a\tb\rc\x07", "a" + r + "b" + r + "c" + r},
        {std::string("nul\0", 4), "nul" + r},
        {"del\x7f", "del" + r},
        {"csi\xC2\x9B"
         "31m",
         "csi" + r + "31m"},
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"bad\xFF", "bad" + r},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace kinora
