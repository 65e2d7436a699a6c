/*
 * Builds the range messages from a row's own numbers, so text and bounds agree.
 */
#include "editor/field_ranges.h"

#include <charconv>

namespace kinora {

std::string range_number(double v) {
    // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of
    // room.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string above_floor_text(const FieldRange& row) {
    return "`" + std::string(row.field.key) + "` must be > " + range_number(row.floor);
}

std::string within_text(const FieldRange& row) {
    // The brackets mirror within(): min itself is refused, max is accepted.
    std::string text = "`" + std::string(row.field.key) + "` must be in (" + range_number(row.min) + ", " +
                       range_number(row.max) + "]";
    if (!row.unit.empty()) text += " " + std::string(row.unit);
    return text;
}

}  // namespace kinora
