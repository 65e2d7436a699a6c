/*
 * Pins down the JSON text layer in both directions: which texts parse_json_text accepts, what it
 * reports for the rest, and how values are written back. Faults go through parse_error and are
 * compared as whole messages, position included, while accepted texts are unwrapped from the
 * result only after an ok check. FloatForms closes the loop by parsing what format_json_float
 * wrote, and PrintsValueTrees feeds one parsed tree to both the compact and the pretty printer.
 */
#include "json/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kinora {
namespace {

// An accepted text yields "<parsed>", which matches none of the expected messages, so input that
// wrongly parses shows up as a plain mismatch.
std::string parse_error(std::string_view text) {
    auto r = parse_json_text(text);
    return r.ok() ? "<parsed>" : r.error();
}

TEST(JsonText, SyntaxErrorsNameTheFaultAndItsPlace) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
        {"[trve]", "expected ident at line 1 column 4"},
        {"nul!", "expected ident at line 1 column 4"},
        {"[1, @]", "expected value at line 1 column 5"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"-x", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-2e308", "number out of range at line 1 column 6"},
        {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\\udbff\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[1, 2,]", "trailing comma at line 1 column 7"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"[]\n\n  ]", "trailing characters at line 3 column 3"},
        {"\"\\u00", "unexpected end of hex escape at line 1 column 5"},
        {"\"\\ud800", "unexpected end of hex escape at line 1 column 7"},
        {"[\"é\", x]", "expected value at line 1 column 7"},  // columns count characters
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// The limit counts open containers, arrays and objects alike, and strikes at the opening bracket
// of the 128th, before the parser can notice that the text is unclosed.
TEST(JsonText, NestingIsLimitedTo127) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_json_text(ok).ok());
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Each `{"a":` is five characters long, so the 128th brace stands at column 127 * 5 + 1 = 636.
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
    // A very deep text fails at the limit instead of exhausting the stack.
    EXPECT_EQ(parse_error(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonText, NumbersKeepTheirKind) {
    auto r = parse_json_text(
        "[0, 18446744073709551615, 18446744073709551616, -1, -9223372036854775808, -9223372036854775809, "
        "-0, 1.0, 2e3, 1E-2, 1e-400, -1e-400]");
    ASSERT_TRUE(r.ok()) << r.error();
    const Json& a = *r;
    using T = Json::value_t;
    // One kind per array element, in order. Plain integers are unsigned up to 2^64 - 1 and signed
    // from -1 down to -2^63; one step past either end they become floats instead of failing. -0 is
    // a float too, since an integer could not hold its sign.
    const T kinds[] = {T::number_unsigned, T::number_unsigned, T::number_float, T::number_integer,
                       T::number_integer,  T::number_float,    T::number_float, T::number_float,
                       T::number_float,    T::number_float,    T::number_float, T::number_float};
    for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(a[i].type(), kinds[i]) << i;
    EXPECT_EQ(a[1].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(a[2].get<double>(), 18446744073709551616.0);
    EXPECT_EQ(a[4].get<int64_t>(), std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(std::signbit(a[6].get<double>()));
    EXPECT_EQ(a[8].get<double>(), 2000.0);
    // 1e-400 is too small for a double and becomes zero rather than an error, unlike 1e400; its
    // negative twin keeps the sign.
    EXPECT_EQ(a[10].get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(a[11].get<double>()));
}

TEST(JsonText, StringsAndMembers) {
    auto r = parse_json_text(
        " {\"b\": 1, \"a\": \"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\", \"b\": 2, \"\": null}\r\n");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["a"].get<std::string>(), "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ((*r)["b"].get<uint64_t>(), 2u);  // the last of a repeated name wins
    // Four members were written, but the two named b count once.
    EXPECT_EQ(r->size(), 3u);
    EXPECT_EQ(r->begin().key(), "");  // members sorted by name
    auto nul = parse_json_text("\"a\\u0000b\"");
    ASSERT_TRUE(nul.ok());
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_EQ(nul->get<std::string>(), std::string("a\0b", 3));
}

// Plain notation still holds at 0.00001 and 1e15, while 1e-6 and 1e16 already take an exponent.
// Whole values keep a ".0", without which they would read back as integers.
TEST(JsonText, FloatForms) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {9.81, "9.81"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {2.5e20, "2.5e+20"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
        // NaN and the infinities are written as null, which does not read back as a number.
        if (!std::isfinite(c.value)) continue;
        auto back = parse_json_text(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        ASSERT_TRUE(back->is_number_float()) << c.text;
        const double d = back->get<double>();
        EXPECT_EQ(d, c.value) << c.text;
        // -0.0 == 0.0 holds, so comparing the values alone would miss a lost sign.
        EXPECT_EQ(std::signbit(d), std::signbit(c.value)) << c.text;
    }
}

TEST(JsonText, StringEscapes) {
    std::string out;
    append_json_string(out, "q\"b\\/\b\t\n\f\r\x1b\x7f\xC3\xA9");
    EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u001b\x7f\xC3\xA9\"");
}

TEST(JsonText, PrintsValueTrees) {
    auto v = parse_json_text(
        "{\"b\": [1, -2, 3.0, 1e16], \"a\": {\"x\": null, \"y\": true}, \"c\": [], \"d\": {}}");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(json_to_compact_text(*v),
              "{\"a\":{\"x\":null,\"y\":true},\"b\":[1,-2,3.0,1e+16],\"c\":[],\"d\":{}}");
    EXPECT_EQ(
        json_to_pretty_text(*v),
        "{\n  \"a\": {\n    \"x\": null,\n    \"y\": true\n  },\n  \"b\": [\n    1,\n    -2,\n    3.0,\n"
        "    1e+16\n  ],\n  \"c\": [],\n  \"d\": {}\n}");
}

}  // namespace
}  // namespace kinora
