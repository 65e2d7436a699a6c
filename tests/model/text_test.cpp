#include "model/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kinora {
namespace {

TEST(TextUtil, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode_space("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode_space("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(trim_unicode_space("\xC2\x85x\xE2\x80\xA8"), "x");  // next line, line separator
    EXPECT_EQ(trim_unicode_space("   "), "");
    EXPECT_EQ(ascii_lower("ÄBc-Ω"), "Äbc-Ω");
    // Malformed bytes are never space: an overlong space, a cut no-break space, a stray continuation byte.
    EXPECT_EQ(trim_unicode_space("\xC0\xA0x"), "\xC0\xA0x");
    EXPECT_EQ(trim_unicode_space(" x\xC2"), "x\xC2");
    EXPECT_EQ(trim_unicode_space("\xA0x "), "\xA0x");
}

// Code points and lengths from the UTF-8 encoding table; `bad` is the first byte that breaks the rule.
TEST(TextUtil, DecodesUtf8Sequences) {
    struct Case {
        const char* bytes;
        char32_t cp;
        std::size_t len;
        std::size_t bad;
    };
    const Case cases[] = {
        {"A", U'A', 1, 0},
        {"\xC3\xA9", 0xE9, 2, 0},              // é
        {"\xE2\x82\xAC", 0x20AC, 3, 0},        // €
        {"\xF0\x9F\x99\x82", 0x1F642, 4, 0},   // 🙂
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 0},  // the last code point
        {"\x80", 0, 0, 0},                     // continuation byte first
        {"\xC1\xBF", 0, 0, 0},                 // overlong two-byte lead
        {"\xF5\x80\x80\x80", 0, 0, 0},         // lead past U+10FFFF
        {"\xC3", 0, 0, 1},                     // cut short
        {"\xE2\x28\xA1", 0, 0, 1},             // second byte not a continuation
        {"\xF0\x9F\x99", 0, 0, 3},             // cut short at the last byte
        {"\xE0\x80\x80", 0, 0, 2},             // overlong three-byte form
        {"\xED\xA0\x80", 0, 0, 2},             // surrogate U+D800
        {"\xF4\x90\x80\x80", 0, 0, 3},         // U+110000
    };
    for (const Case& c : cases) {
        const Utf8Char got = decode_utf8(c.bytes, 0);
        EXPECT_EQ(got.len, c.len) << c.bytes;
        EXPECT_EQ(got.bad, c.bad) << c.bytes;
        if (c.len != 0) {
            EXPECT_EQ(got.cp, c.cp) << c.bytes;
        }
        EXPECT_EQ(is_utf8_text(c.bytes), c.len != 0) << c.bytes;
    }
    EXPECT_EQ(decode_utf8("ab\xC3\xA9", 2).cp, 0xE9u);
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

// Numbers beyond the range of a double round as the C library's reader does: to zero or a subnormal
// when tiny, to infinity when huge, whatever the way they are written.
TEST(TextUtil, DecimalFloatsAtTheEdgesOfTheRange) {
    const std::string zeros400(400, '0');
    const std::string cases[] = {
        "0." + zeros400 + "1",
        "-0." + zeros400 + "1",
        "0." + std::string(320, '0') + "1",
        "0." + std::string(307, '0') + "2225",
        "0.00001e-400",
        "1000e-330",
        "2e-324",
        "1" + zeros400,
        "1" + zeros400 + ".5e-300",
        "0." + zeros400 + "1e500",
        "1e-99999999999999999999",
    };
    for (const std::string& text : cases) {
        double v = 1.0;
        ASSERT_TRUE(parse_decimal_float(text, v)) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(v, expected) << text;
        EXPECT_EQ(std::signbit(v), std::signbit(expected)) << text;
    }
}

}  // namespace
}  // namespace kinora
