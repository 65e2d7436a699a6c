/*
 * Words a JSON value for a reading message by its stored type: scalars show their content, arrays
 * and objects only their kind.
 */
#include "json/value_forms.h"

namespace kinora::form {

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_float:
            // Keeps the .0 of a whole float, so 3.0 and the integer 3 read differently in a
            // message.
            return "floating point `" + format_json_float(v.get<double>()) + "`";
        case Json::value_t::string: {
            std::string s = "string ";
            append_json_string(s, v.get_ref<const std::string&>());
            return s;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        // The library's other types, binary and discarded, land here.
        default:
            return "value";
    }
}

}  // namespace kinora::form
