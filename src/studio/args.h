#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "model/result.h"
#include "model/selection.h"
#include "model/vec2.h"

namespace kinora {

// The page's form of a selection.
struct SelectionDto {
    std::string kind;
    uint64_t id = 0;
};

// The kind named exactly (case-sensitive) with the record's id; none for any other text.
std::optional<Selection> parse_selection_kind(const SelectionDto& dto);

// A command's argument object, read key by key. Every failure comes back already wrapped as
// "invalid args `{key}` for command `{command}`: {reason}".
class CommandArgs {
public:
    // Text that is not JSON counts as a raw bytes payload.
    CommandArgs(std::string_view command, std::string_view args_json);

    Result<double> number(const char* key) const;
    Result<bool> boolean(const char* key) const;
    Result<std::string> text(const char* key) const;
    Result<uint8_t> u8(const char* key) const;
    Result<uint32_t> u32(const char* key) const;
    Result<int32_t> i32(const char* key) const;
    Result<uint64_t> u64(const char* key) const;
    Result<uint64_t> word(const char* key) const;
    Result<std::vector<Vec2>> points(const char* key) const;
    Result<Json> value(const char* key) const;

    Result<std::optional<double>> optional_number(const char* key) const;
    Result<std::optional<uint32_t>> optional_u32(const char* key) const;
    Result<std::optional<SelectionDto>> optional_selection(const char* key) const;

private:
    // The member for a required key, or the wrapped failure.
    Result<const Json*> required(const char* key) const;
    // The member for an optional key: none when absent or null, or when the payload is no object.
    Result<const Json*> optional(const char* key) const;
    template <typename T, typename Reader>
    Result<T> read(const char* key, Reader reader) const;
    template <typename T, typename Reader>
    Result<std::optional<T>> read_optional(const char* key, Reader reader) const;
    Error wrap(const char* key, const std::string& reason) const;

    std::string command_;
    std::string text_;
    std::optional<Json> payload_;  // none for a bytes payload
};

}  // namespace kinora
