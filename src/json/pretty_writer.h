#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace kinora {

// Writes records as pretty JSON text straight into a string: two-space indent, every array element and
// object member on its own line, members in the order they are written. Before each value inside a
// container call member() or element().
class PrettyWriter {
public:
    explicit PrettyWriter(int depth = 0) : depth_(depth) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void member(std::string_view name);
    void element();

    void write_null() { scalar("null"); }
    void write_bool(bool v) { scalar(v ? "true" : "false"); }
    void write_u64(uint64_t v) { scalar(std::to_string(v)); }
    void write_i64(int64_t v) { scalar(std::to_string(v)); }
    // A value already in its JSON text form, such as a scalar of a value tree.
    void write_raw(std::string_view json) { scalar(json); }
    // Text that is not valid UTF-8 and non-finite floats are refused, since the file could not be read
    // back; the message names the record and the field ("`mass` of Body 3 is not a finite number (NaN)").
    Status write_string(std::string_view v);
    Status write_f64(double v);

    // Where the writer is, for the message above: records (with their id when they have one) and fields.
    void push_record(std::string name) { path_.push_back({std::move(name), true}); }
    void push_field(std::string_view name) { path_.push_back({std::string(name), false}); }
    void pop() { path_.pop_back(); }

    const std::string& text() const { return out_; }
    std::string take_text() { return std::move(out_); }

private:
    struct PathStep {
        std::string text;
        bool is_record;
    };

    void open(char bracket);
    void close(char bracket);
    void scalar(std::string_view text);
    void newline_indent();
    Status refuse(const std::string& what) const;

    std::string out_;
    int depth_ = 0;
    bool has_value_ = false;
    std::vector<PathStep> path_;
};

}  // namespace kinora
