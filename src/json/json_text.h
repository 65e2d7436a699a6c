#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

using Json = nlohmann::json;

// Nesting deeper than this many arrays and objects is refused while reading.
inline constexpr int kJsonMaxDepth = 127;

// Parses one JSON value surrounded by optional blanks. Integers without fraction or exponent stay
// unsigned or signed 64-bit integers when they fit; every other number, "-0" included, becomes a float.
// A repeated member name keeps its last value. Errors read like "expected value at line 1 column 3".
Result<Json> parse_json_text(std::string_view text);

// The shortest digits that read back to the same value: fixed notation for decimal exponents -5..15
// (whole values keep ".0"), else scientific with a signed exponent ("1e+16", "5e-324"); "null" when not
// finite.
std::string format_json_float(double value);

// A JSON string literal: quotes, backslashes and control characters escaped, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);

// Prints a value tree with the float form above: compact (no blanks) or pretty (two-space indent).
std::string json_to_compact_text(const Json& value);
std::string json_to_pretty_text(const Json& value);

}  // namespace kinora
