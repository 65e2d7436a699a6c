/*
 * Builds JSON by appending to one string, with a single flag deciding where commas go. Each key
 * and value first calls separate(); a finished value or a closed bracket sets the flag, a key or
 * an opened bracket clears it. Nesting is not checked: callers must pair begin and end calls and
 * write a key before each value inside an object.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_text.h"
#include "model/vec2.h"

namespace kinora {

// Compact JSON straight into one text buffer, members in the order written: the page's records are
// built once per frame, so no value tree is made in between. Non-finite floats are written as null.
class JsonOut {
public:
    explicit JsonOut(std::size_t reserve = 128) { text_.reserve(reserve); }

    JsonOut& begin_object() { return open('{'); }
    JsonOut& end_object() { return close('}'); }
    JsonOut& begin_array() { return open('['); }
    JsonOut& end_array() { return close(']'); }
    // The cleared flag keeps a comma from following the colon: key("a").u64(1).key("b") gives
    // "a":1,"b":.
    JsonOut& key(std::string_view name) {
        separate();
        append_json_string(text_, name);
        text_ += ':';
        comma_ = false;
        return *this;
    }
    JsonOut& f64(double v) { return raw(format_json_float(v)); }
    JsonOut& u64(uint64_t v) { return raw(std::to_string(v)); }
    JsonOut& i64(int64_t v) { return raw(std::to_string(v)); }
    JsonOut& boolean(bool v) { return raw(v ? "true" : "false"); }
    JsonOut& null() { return raw("null"); }
    JsonOut& str(std::string_view v) {
        separate();
        append_json_string(text_, v);
        comma_ = true;
        return *this;
    }
    JsonOut& point(Vec2 p) { return begin_array().f64(p.x).f64(p.y).end_array(); }
    JsonOut& color(const std::array<uint8_t, 3>& c) {
        return begin_array().u64(c[0]).u64(c[1]).u64(c[2]).end_array();
    }
    template <typename Points>
    JsonOut& points(const Points& list) {
        begin_array();
        for (const auto& p : list) point(p);
        return end_array();
    }
    // An already written JSON value.
    JsonOut& raw(std::string_view json) {
        separate();
        text_ += json;
        comma_ = true;
        return *this;
    }

    const std::string& text() const { return text_; }
    // Moves the buffer out and leaves comma_ as it was, so a writer serves for one document.
    std::string take() { return std::move(text_); }

private:
    void separate() {
        if (comma_) text_ += ',';
    }
    JsonOut& open(char c) {
        separate();
        text_ += c;
        comma_ = false;
        return *this;
    }
    // Needs no separate(), and sets the flag even for an empty container, so that [] followed by 1
    // becomes [],1.
    JsonOut& close(char c) {
        text_ += c;
        comma_ = true;
        return *this;
    }

    std::string text_;
    bool comma_ = false;
};

}  // namespace kinora
