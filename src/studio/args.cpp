/*
 * Reads typed arguments out of a command's JSON text. The constructor parses the text once; each
 * public getter then pairs a key with a reader function and goes through read or read_optional,
 * which find the member, run the reader and return its value or an error. Readers give only the
 * bare reason, and wrap adds the key and command around it, so the prefix appears once. The text
 * itself is kept beside the parsed tree because optional_selection scans it again for repeated
 * member names, which the tree no longer shows.
 */
#include "studio/args.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "json/value_forms.h"
#include "studio/snapshot.h"

namespace kinora {

// Compares the text with the name of each code from 0 up to ElectricDevice, so a kind added after
// that one is not found until the loop's bound moves.
std::optional<Selection> parse_selection_kind(const SelectionDto& dto) {
    for (uint8_t code = 0; code <= static_cast<uint8_t>(SelectionKind::ElectricDevice); ++code) {
        const auto kind = static_cast<SelectionKind>(code);
        if (dto.kind == selection_kind_name(kind)) return Selection{kind, dto.id};
    }
    return std::nullopt;
}

static std::string invalid_type(const Json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", form::describe(v), expected);
}

// Whole numbers pass too: 3 is read as 3.0.
static Result<double> read_number(const Json& v) {
    if (!v.is_number()) return make_error(invalid_type(v, "f64"));
    return v.get<double>();
}

// Whole JSON integers within [lo, hi]; fractions and exponents are not integers.
template <typename Int>
static Result<Int> read_integer(const Json& v, std::string_view expected) {
    // Tested before is_number_integer, which is true for unsigned values as well; a value above
    // the int64 maximum would not survive the signed branch. For u8, 300 exceeds 255 and is
    // reported as an invalid value, while 3.0 is stored as a float and falls through to the
    // invalid type error.
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
            return make_error(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
        }
        return static_cast<Int>(n);
    }
    if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        // The upper bound is compared as unsigned because the uint64 maximum does not fit in
        // int64. For u8, -1 is below 0 and fails on the first test.
        if (n < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
            (n >= 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<Int>::max()))) {
            return make_error(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
        }
        return static_cast<Int>(n);
    }
    return make_error(invalid_type(v, expected));
}

// Takes either an object with kind and id or the array [kind, id]. Other object members are
// ignored here, and the kind is only checked to be a string: parse_selection_kind decides whether
// it names anything.
static Result<SelectionDto> read_selection(const Json& v) {
    constexpr const char* kExpected = "struct SelectionDto";
    SelectionDto dto;
    if (v.is_array()) {
        if (v.size() != 2) {
            return make_error(
                fmt::format("invalid length {}, expected {} with 2 elements", v.size(), kExpected));
        }
        if (!v[0].is_string()) return make_error(invalid_type(v[0], "a string"));
        auto id = read_integer<uint64_t>(v[1], "u64");
        if (!id) return make_error(id.error());
        return SelectionDto{v[0].get<std::string>(), *id};
    }
    if (!v.is_object()) return make_error(invalid_type(v, kExpected));
    auto kind = v.find("kind");
    if (kind == v.end()) return make_error("missing field `kind`");
    if (!kind->is_string()) return make_error(invalid_type(*kind, "a string"));
    auto id_member = v.find("id");
    if (id_member == v.end()) return make_error("missing field `id`");
    auto id = read_integer<uint64_t>(*id_member, "u64");
    if (!id) return make_error(id.error());
    dto.kind = kind->get<std::string>();
    dto.id = *id;
    return dto;
}

// The value tree keeps only the last of repeated members, so a repeated member of an argument object is
// found on the text itself: the first name that repeats inside the object under `key`, if any.
class RepeatFinder : public nlohmann::json_sax<Json> {
public:
    explicit RepeatFinder(std::string key) : key_(std::move(key)) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        // inside_target must run before the push, since it looks at the depth of the enclosing
        // levels. For {"sel":{"id":1,"id":2}} and key sel, the outer object is pushed at depth 0
        // and is no target, the inner one is opened at depth 1 with sel pending and is, and its
        // second id is recorded.
        objects_.push_back({inside_target(), {}});
        pending_key_.clear();
        return true;
    }
    bool key(string_t& name) override {
        auto& top = objects_.back();
        // Keeps the first repeat only, and only names directly in the target: objects nested
        // deeper have their own level, which is no target.
        if (top.is_target && !repeated &&
            std::find(top.names.begin(), top.names.end(), name) != top.names.end()) {
            repeated = name;
        }
        top.names.push_back(name);
        pending_key_ = name;
        return true;
    }
    bool end_object() override {
        objects_.pop_back();
        return value();
    }
    bool start_array(std::size_t) override {
        // An array gets a level too, so an object inside it is deeper than 1 or has an array as
        // its parent and cannot be taken for the target.
        objects_.push_back({false, {}});
        objects_.back().is_array = true;
        return true;
    }
    bool end_array() override {
        objects_.pop_back();
        return value();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<std::string> repeated;

private:
    struct Level {
        bool is_target = false;
        std::vector<std::string> names;
        bool is_array = false;
    };
    // An object opened right after the top-level member `key_`.
    bool inside_target() const {
        return objects_.size() == 1 && !objects_[0].is_array && pending_key_ == key_;
    }
    bool value() {
        pending_key_.clear();
        return true;
    }

    std::string key_;
    std::string pending_key_;
    std::vector<Level> objects_;
};

static std::optional<std::string> repeated_member(std::string_view text, const char* key) {
    RepeatFinder finder(key);
    Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json, false);
    return finder.repeated;
}

CommandArgs::CommandArgs(std::string_view command, std::string_view args_json)
    : command_(command), text_(args_json) {
    // A failed parse leaves payload_ empty, which required reports as a bytes payload.
    auto parsed = parse_json_text(args_json);
    if (parsed) payload_ = std::move(*parsed);
}

Error CommandArgs::wrap(const char* key, const std::string& reason) const {
    return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

// The pointer returned points into payload_, so it is good only while this object lives. A member
// that is present but null is returned as found, and the reader decides on it.
Result<const Json*> CommandArgs::required(const char* key) const {
    if (!payload_) {
        return wrap(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                             command_, key));
    }
    if (payload_->is_object()) {
        auto member = payload_->find(key);
        if (member != payload_->end()) return &*member;
    }
    return wrap(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<const Json*> CommandArgs::optional(const char* key) const {
    // Even an optional key fails on a bytes payload; required builds that error.
    if (!payload_) return required(key);
    if (!payload_->is_object()) return static_cast<const Json*>(nullptr);
    auto member = payload_->find(key);
    if (member == payload_->end() || member->is_null()) return static_cast<const Json*>(nullptr);
    return &*member;
}

template <typename T, typename Reader>
Result<T> CommandArgs::read(const char* key, Reader reader) const {
    auto member = required(key);
    // Already wrapped by required, so it is passed on as it is; wrapping again would repeat the
    // prefix.
    if (!member) return make_error(member.error());
    Result<T> value = reader(**member);
    if (!value) return wrap(key, value.error());
    return value;
}

template <typename T, typename Reader>
Result<std::optional<T>> CommandArgs::read_optional(const char* key, Reader reader) const {
    auto member = optional(key);
    if (!member) return make_error(member.error());
    // Absent and null both end as success with an empty optional, while a present value of the
    // wrong type is an error.
    if (!*member) return std::optional<T>();
    Result<T> value = reader(**member);
    if (!value) return wrap(key, value.error());
    return std::optional<T>(std::move(*value));
}

static Result<bool> read_bool(const Json& v) {
    if (!v.is_boolean()) return make_error(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

static Result<std::string> read_text(const Json& v) {
    if (!v.is_string()) return make_error(invalid_type(v, "a string"));
    return v.get<std::string>();
}

static Result<std::vector<Vec2>> read_points(const Json& v) {
    if (!v.is_array()) return make_error(invalid_type(v, "a sequence"));
    std::vector<Vec2> points;
    // One bad point fails the whole list; an empty array gives an empty list.
    for (const auto& item : v) {
        if (!item.is_array()) return make_error(invalid_type(item, "a tuple of size 2"));
        if (item.size() != 2) {
            return make_error(fmt::format("invalid length {}, expected a tuple of size 2", item.size()));
        }
        auto x = read_number(item[0]);
        if (!x) return make_error(x.error());
        auto y = read_number(item[1]);
        if (!y) return make_error(y.error());
        points.push_back({*x, *y});
    }
    return points;
}

Result<double> CommandArgs::number(const char* key) const { return read<double>(key, read_number); }
Result<bool> CommandArgs::boolean(const char* key) const { return read<bool>(key, read_bool); }
Result<std::string> CommandArgs::text(const char* key) const { return read<std::string>(key, read_text); }
Result<uint8_t> CommandArgs::u8(const char* key) const {
    return read<uint8_t>(key, [](const Json& v) { return read_integer<uint8_t>(v, "u8"); });
}
Result<uint32_t> CommandArgs::u32(const char* key) const {
    return read<uint32_t>(key, [](const Json& v) { return read_integer<uint32_t>(v, "u32"); });
}
Result<int32_t> CommandArgs::i32(const char* key) const {
    return read<int32_t>(key, [](const Json& v) { return read_integer<int32_t>(v, "i32"); });
}
Result<uint64_t> CommandArgs::u64(const char* key) const {
    return read<uint64_t>(key, [](const Json& v) { return read_integer<uint64_t>(v, "u64"); });
}
// Same range as u64; only the type named in the error differs.
Result<uint64_t> CommandArgs::word(const char* key) const {
    return read<uint64_t>(key, [](const Json& v) { return read_integer<uint64_t>(v, "usize"); });
}
Result<std::vector<Vec2>> CommandArgs::points(const char* key) const {
    return read<std::vector<Vec2>>(key, read_points);
}
Result<Json> CommandArgs::value(const char* key) const {
    return read<Json>(key, [](const Json& v) -> Result<Json> { return v; });
}

Result<std::optional<double>> CommandArgs::optional_number(const char* key) const {
    return read_optional<double>(key, read_number);
}
Result<std::optional<uint32_t>> CommandArgs::optional_u32(const char* key) const {
    return read_optional<uint32_t>(key, [](const Json& v) { return read_integer<uint32_t>(v, "u32"); });
}
Result<std::optional<SelectionDto>> CommandArgs::optional_selection(const char* key) const {
    auto dto = read_optional<SelectionDto>(key, read_selection);
    if (dto && *dto) {
        // Runs only once a selection was read, so type and missing-field errors come first. A
        // selection in array form has no member names to repeat.
        if (auto name = repeated_member(text_, key))
            return wrap(key, fmt::format("duplicate field `{}`", *name));
    }
    return dto;
}

}  // namespace kinora
