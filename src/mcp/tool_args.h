#pragma once

// How the agent tools read their arguments: one JSON object whose members are looked up by exact name.
// A value in the place of the object that is not an object reads like an empty one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/field_ranges.h"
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
// The counted whole number of the argument its range row names, clamped into the row's range, or the default.
uint32_t counted_in_range(const Json& args, const FieldRange& range, uint32_t fallback);

// The record's kAgentArgument rows read from the arguments of the same names, in list order: a number
// clamped into the agent's range of the field where it has one, a flag or a text when it has that type.
// An argument absent (or a flag or text of another type) keeps the record's value; the tool reads the
// compound ones (anchors, waypoints) itself. A number that fails stays in `numbers` for the tool's check.
template <class R>
void read_arguments(const Json& args, NumberArgs& numbers, R& record) {
    for_each_field<R>([&](auto at) {
        using At = decltype(at);
        if constexpr (At::row.used_by(kAgentArgument)) {
            auto& member = record.*At::member;
            if constexpr (At::row.kind == FieldKind::Number) {
                if (const std::optional<double> v = numbers.get(At::row.key)) {
                    if constexpr (has_field_range(FrontEnd::Agent, field_name<At::member>)) {
                        member = agent_range(field_name<At::member>).clamp(*v);
                    } else {
                        member = *v;
                    }
                }
            } else if constexpr (At::row.kind == FieldKind::Flag) {
                if (const std::optional<bool> v = optional_bool(args, At::row.key)) member = *v;
            } else if constexpr (At::row.kind == FieldKind::Text) {
                if (std::optional<std::string> v = optional_text(args, At::row.key)) member = std::move(*v);
            }
        }
    });
}

// `[x, y]` or `{x, y}`.
Result<Vec2> parse_vertex(const Json& value);
// An existing body by id (which wins) or by label: exact case-insensitive match first, then containment.
Result<uint64_t> find_body_arg(const std::vector<Body>& bodies, const Json& args, std::string_view id_key,
                               std::string_view label_key);
Result<Anchor> parse_anchor(const std::vector<Body>& bodies, const Json& value);

// A material of the table by its name, trimmed and lowered first.
Result<Material> parse_material(std::string_view text);

}  // namespace kinora
