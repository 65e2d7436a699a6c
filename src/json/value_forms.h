/*
 * Converts between JSON and C++ values through stateless structs that share one shape: a type T
 * and static read, write and value. Because the shape is the same, Optional and List take another
 * form as their template argument and can be nested, as in List<Optional<F64>>. Reading goes by
 * the stored JSON type and stops at the first error. A failed read leaves the target as it was,
 * except in List, which fills its target as it goes.
 */
#pragma once

// How plain values read from and write to JSON, with the reading messages every reader of our JSON gives
// ("invalid type: boolean `true`, expected f64"). Each form reads a value tree into a C++ value, writes
// that value with a PrettyWriter and turns it back into a value tree; the records and enumerations of
// scene files build on them (scene_file/record_form.h).

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "json/pretty_writer.h"
#include "model/result.h"

namespace kinora::form {

// How a reading message names the value it found.
std::string describe(const Json& v);

// For a value of the wrong kind; invalid_value is for an integer that the target type cannot hold.
inline Status invalid_type(const Json& v, std::string_view expected) {
    return make_error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}
inline Status invalid_type_text(std::string_view found, std::string_view expected) {
    return make_error("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}
inline Status invalid_value(const Json& v, std::string_view expected) {
    return make_error("invalid value: " + describe(v) + ", expected " + std::string(expected));
}
inline Status invalid_length(size_t n, std::string_view expected) {
    return make_error("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}
inline Status missing_field(std::string_view name) {
    return make_error("missing field `" + std::string(name) + "`");
}

// These compare the exact stored type, since the library's own is_number_integer() is true for
// unsigned numbers as well.
inline bool is_unsigned(const Json& v) { return v.type() == Json::value_t::number_unsigned; }
inline bool is_signed(const Json& v) { return v.type() == Json::value_t::number_integer; }
inline bool is_float(const Json& v) { return v.type() == Json::value_t::number_float; }

// ---- Plain member forms -------------------------------------------------------------------------------

struct F64 {
    using T = double;
    static Status read(const Json& v, double& out) {
        if (is_float(v)) {
            out = v.get<double>();
        } else if (is_unsigned(v)) {
            // Integers are taken too, so 3 reads as 3.0. Beyond 2^53 a double cannot hold every
            // integer, and the value is rounded.
            out = static_cast<double>(v.get<uint64_t>());
        } else if (is_signed(v)) {
            out = static_cast<double>(v.get<int64_t>());
        } else {
            return invalid_type(v, "f64");
        }
        return ok_status();
    }
    static Status write(PrettyWriter& w, double v) { return w.write_f64(v); }
    // A tree has no error to return, so a non-finite number becomes null here where write refuses
    // it. Only Optional reads null back, as none.
    static Json value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
};

template <class U>
struct Unsigned {
    using T = U;
    // Goes by the size of U alone: any size other than 8 or 4 bytes is named u8, so a new width
    // needs its own branch.
    static constexpr const char* text() {
        if constexpr (sizeof(U) == 8) return "u64";
        if constexpr (sizeof(U) == 4) return "u32";
        return "u8";
    }
    static Status read(const Json& v, U& out) {
        if (is_unsigned(v)) {
            const uint64_t x = v.get<uint64_t>();
            // Compared in 64 bits before narrowing: for U8, 256 is refused here, where the cast
            // alone would turn it into 0.
            if (x > std::numeric_limits<U>::max()) return invalid_value(v, text());
            out = static_cast<U>(x);
            return ok_status();
        }
        // A number stored as signed is refused whatever its value, but as a bad value rather than
        // a bad type: -1 is still an integer. A float such as 1.0 falls through to the type error.
        if (is_signed(v)) return invalid_value(v, text());
        return invalid_type(v, text());
    }
    static Status write(PrettyWriter& w, U v) {
        w.write_u64(v);
        return ok_status();
    }
    static Json value(U v) { return Json(static_cast<uint64_t>(v)); }
};
using U64 = Unsigned<uint64_t>;
using U32 = Unsigned<uint32_t>;
using U8 = Unsigned<uint8_t>;

struct I32 {
    using T = int32_t;
    static Status read(const Json& v, int32_t& out) {
        if (is_unsigned(v)) {
            const uint64_t x = v.get<uint64_t>();
            // The limit is widened to unsigned so that both sides compare as uint64_t: 2147483647
            // passes and 2147483648 is refused.
            if (x > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                return invalid_value(v, "i32");
            out = static_cast<int32_t>(x);
            return ok_status();
        }
        if (is_signed(v)) {
            const int64_t x = v.get<int64_t>();
            if (x < std::numeric_limits<int32_t>::min()) return invalid_value(v, "i32");
            out = static_cast<int32_t>(x);
            return ok_status();
        }
        return invalid_type(v, "i32");
    }
    static Status write(PrettyWriter& w, int32_t v) {
        w.write_i64(v);
        return ok_status();
    }
    static Json value(int32_t v) {
        // Negative numbers are stored as signed and the rest as unsigned, so 5 gets the one
        // integer type that the Unsigned forms read.
        return v < 0 ? Json(static_cast<int64_t>(v)) : Json(static_cast<uint64_t>(v));
    }
};

struct Bool {
    using T = bool;
    static Status read(const Json& v, bool& out) {
        // Nothing is converted: 0, 1 and "true" are refused.
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        out = v.get<bool>();
        return ok_status();
    }
    static Status write(PrettyWriter& w, bool v) {
        w.write_bool(v);
        return ok_status();
    }
    static Json value(bool v) { return Json(v); }
};

struct Str {
    using T = std::string;
    static Status read(const Json& v, std::string& out) {
        if (!v.is_string()) return invalid_type(v, "a string");
        out = v.get_ref<const std::string&>();
        return ok_status();
    }
    static Status write(PrettyWriter& w, const std::string& v) { return w.write_string(v); }
    static Json value(const std::string& v) { return Json(v); }
};

// null for none, else the inner form.
template <class Inner>
struct Optional {
    using T = std::optional<typename Inner::T>;
    static Status read(const Json& v, T& out) {
        if (v.is_null()) {
            out.reset();
            return ok_status();
        }
        // Read into a fresh value first, so that an inner failure leaves out unchanged.
        typename Inner::T x{};
        if (Status s = Inner::read(v, x); !s) return s;
        out = std::move(x);
        return ok_status();
    }
    static Status write(PrettyWriter& w, const T& v) {
        if (!v) {
            w.write_null();
            return ok_status();
        }
        return Inner::write(w, *v);
    }
    static Json value(const T& v) { return v ? Inner::value(*v) : Json(nullptr); }
};

template <class Elem>
struct List {
    using T = std::vector<typename Elem::T>;
    // Replaces what out held. If an element fails, out keeps the elements before it, so callers
    // must not use it after an error.
    static Status read(const Json& v, T& out) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        out.clear();
        out.reserve(v.size());
        for (const Json& e : v) {
            typename Elem::T x{};
            if (Status s = Elem::read(e, x); !s) return s;
            out.push_back(std::move(x));
        }
        return ok_status();
    }
    static Status write(PrettyWriter& w, const T& list) {
        w.begin_array();
        for (const auto& x : list) {
            // Puts the comma and the line break before each value; with no elements it is not
            // called and the list prints as [].
            w.element();
            // Returns with the bracket still open, so the writer's text is incomplete after an
            // error and must be dropped.
            if (Status s = Elem::write(w, x); !s) return s;
        }
        w.end_array();
        return ok_status();
    }
    static Json value(const T& list) {
        Json a = Json::array();
        for (const auto& x : list) a.push_back(Elem::value(x));
        return a;
    }
};

}  // namespace kinora::form
