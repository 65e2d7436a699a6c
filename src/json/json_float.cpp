// The float form of every JSON text the system writes.
#include <charconv>
#include <cmath>
#include <string_view>

#include "json/json_text.h"

namespace kinora {

// Takes the shortest digits that read back as the same double from std::to_chars, then lays them
// out again itself. JSON has no NaN or infinity, so those become null.
std::string format_json_float(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    // sci looks like "-d.ddde-XX": split into sign, digits and the exponent of the first digit.
    std::string out;
    size_t i = 0;
    if (sci[0] == '-') {
        out += '-';
        i = 1;
    }
    std::string digits;
    for (; i < sci.size() && sci[i] != 'e'; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    int exponent = 0;
    // std::from_chars accepts a minus but no plus, so a plus is stepped over first.
    std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int n = static_cast<int>(digits.size());
    // Exponents from -5 to 15 are written out plainly: 0.000015 has digits 15 and exponent -5, so
    // four zeros follow "0.". 123 has exponent 2 and three digits, so it gets ".0" and still reads
    // back as a float. 1e16 falls outside and becomes 1e+16.
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent < n - 1) {
            out.append(digits, 0, static_cast<size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<size_t>(exponent + 1));
        } else {
            out += digits;
            out.append(static_cast<size_t>(exponent - n + 1), '0');
            out += ".0";
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent > 0 ? "e+" : "e-";
        out += std::to_string(exponent > 0 ? exponent : -exponent);
    }
    return out;
}

}  // namespace kinora
