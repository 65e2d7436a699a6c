#pragma once

// How the agent tools read their arguments: one JSON object whose members are looked up by exact name.
// A value in the place of the object that is not an object reads like an empty one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "model/material.h"
#include "model/result.h"
#include "model/scene.h"

namespace kinora {

// The member of that name, or null when it is absent (or `args` is not an object).
const Json* find_arg(const Json& args, std::string_view name);

// Absent or null: no value. A number: that number. Anything else: an error naming the argument.
Result<std::optional<double>> get_number_arg(const Json& args, std::string_view name);
// An unsigned integer literal, else "Missing required integer `{}`".
Result<uint64_t> get_integer_arg(const Json& args, std::string_view name);
// A string, unchanged, else "Missing required string `{}`".
Result<std::string> get_string_arg(const Json& args, std::string_view name);

// Reads number arguments one after the other and keeps the first failure: after it, every read answers
// "not given", and the tool returns error() at its next check.
class NumberArgs {
public:
    explicit NumberArgs(const Json& args) : args_(args) {}
    std::optional<double> get(std::string_view name);
    double get_or(std::string_view name, double fallback) { return get(name).value_or(fallback); }
    bool failed() const { return error_.has_value(); }
    Error error() const { return make_error(error_.value_or("")); }

private:
    const Json& args_;
    std::optional<std::string> error_;
};

// Optional values that never fail: anything of another type counts as not given.
std::optional<std::string> optional_text(const Json& args, std::string_view name);
std::optional<bool> optional_bool(const Json& args, std::string_view name);
std::optional<uint64_t> counted_whole(const Json& args, std::string_view name);
// A counted whole number clamped into [lo, hi], or the default.
uint32_t counted_in_range(const Json& args, std::string_view name, uint32_t fallback, uint32_t lo,
                          uint32_t hi);

// `[x, y]` or `{x, y}`.
Result<Vec2> parse_vertex(const Json& value);
// An existing body by id (which wins) or by label: exact case-insensitive match first, then containment.
Result<uint64_t> find_body_arg(const std::vector<Body>& bodies, const Json& args, std::string_view id_key,
                               std::string_view label_key);
Result<Anchor> parse_anchor(const std::vector<Body>& bodies, const Json& value);

// A material of the table by its name, trimmed and lowered first.
Result<Material> parse_material(std::string_view text);

}  // namespace kinora
