// The JSON texts of value trees: the compact form, and the pretty form through the one pretty writer.
#include <string>

#include "json/json_text.h"
#include "json/pretty_writer.h"

namespace kinora {
namespace {

// Both the compact and the pretty form end here, so a scalar has the same text in each. Signed and
// unsigned integers are read through their own 64-bit types, because a value above the int64_t
// maximum fits only the unsigned one. Kinds without a case become null.
void append_scalar(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<uint64_t>());
            break;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<int64_t>());
            break;
        case Json::value_t::number_float:
            out += format_json_float(v.get<double>());
            break;
        case Json::value_t::string:
            append_json_string(out, v.get_ref<const std::string&>());
            break;
        default:
            out += "null";
            break;
    }
}

// Recurses once per nesting level and puts the comma before each item but the first, so an empty
// array or object gives just its brackets.
void append_compact(std::string& out, const Json& v) {
    if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            append_compact(out, e);
        }
        out += ']';
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v.items()) {
            if (!first) out += ',';
            first = false;
            append_json_string(out, k);
            out += ':';
            append_compact(out, e);
        }
        out += '}';
    } else {
        append_scalar(out, v);
    }
}

// The writer must be told of each element or member before its value is written, and each begin
// needs its matching end after the last child.
void write_pretty(PrettyWriter& w, const Json& v) {
    if (v.is_array()) {
        w.begin_array();
        for (const Json& e : v) {
            w.element();
            write_pretty(w, e);
        }
        w.end_array();
    } else if (v.is_object()) {
        w.begin_object();
        for (const auto& [key, e] : v.items()) {
            w.member(key);
            write_pretty(w, e);
        }
        w.end_object();
    } else {
        std::string text;
        append_scalar(text, v);
        w.write_raw(text);
    }
}

}  // namespace

// Bytes that need no escape are copied in whole runs; `run` marks the first byte not yet written.
// Bytes from 0x80 up pass through unchanged and unchecked, so the output is valid UTF-8 only if
// the input is.
void append_json_string(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned type, bytes from 0x80 up could be negative, fall below 0x20 and be
        // escaped as control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    // Writes what follows the last escape, or the whole text if nothing was escaped.
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

std::string json_to_compact_text(const Json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

std::string json_to_pretty_text(const Json& value) {
    PrettyWriter w;
    write_pretty(w, value);
    return w.take_text();
}

}  // namespace kinora
