#include "model/text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kinora {
namespace {

TEST(TextUtil, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode_space("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode_space("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(trim_unicode_space("   "), "");
    EXPECT_EQ(ascii_lower("ÄBc-Ω"), "Äbc-Ω");
}

TEST(TextUtil, DecimalFloats) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"3", true, 3},       {"-2.5", true, -2.5},      {"+4", true, 4},
        {"1e3", true, 1000},  {".5", true, 0.5},         {"5.", true, 5},
        {"1E-2", true, 0.01}, {"0x10", false, 0},        {"", false, 0},
        {" 1", false, 0},     {"1 ", false, 0},          {"--1", false, 0},
        {"+-1", false, 0},    {"1e", false, 0},          {"abc", false, 0},
        {"1,5", false, 0},    {"1e999", true, INFINITY},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(parse_decimal_float(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v = 0;
    EXPECT_TRUE(parse_decimal_float("inf", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(parse_decimal_float("-infinity", v));
    EXPECT_TRUE(std::isinf(v) && v < 0);
    EXPECT_TRUE(parse_decimal_float("NaN", v));
    EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace kinora
