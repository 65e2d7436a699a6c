/*
 * Builds indented JSON by appending to one string, with the flag has_value_ in place of a stack of
 * containers. Opening a bracket clears the flag and each finished value sets it, so element()
 * knows whether a comma is due. The path_ stack plays no part in the layout and is read only to
 * word a refusal.
 */
#include "json/pretty_writer.h"

#include <cmath>

#include "json/json_text.h"
#include "model/text.h"

namespace kinora {

void PrettyWriter::newline_indent() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
}

void PrettyWriter::open(char bracket) {
    out_ += bracket;
    ++depth_;
    has_value_ = false;
}

// The depth drops first so that the bracket lines up with the line that opened it. An empty
// container skips the line break and prints as []; once closed, it counts as a value of its
// parent.
void PrettyWriter::close(char bracket) {
    --depth_;
    if (has_value_) newline_indent();
    out_ += bracket;
    has_value_ = true;
}

void PrettyWriter::element() {
    if (has_value_) out_ += ',';
    newline_indent();
}

void PrettyWriter::member(std::string_view name) {
    element();
    append_json_string(out_, name);
    out_ += ": ";
}

void PrettyWriter::scalar(std::string_view text) {
    out_ += text;
    has_value_ = true;
}

Status PrettyWriter::write_string(std::string_view v) {
    if (!is_utf8_text(v)) return refuse("is not valid UTF-8 text");
    append_json_string(out_, v);
    has_value_ = true;
    return ok_status();
}

Status PrettyWriter::write_f64(double v) {
    if (std::isfinite(v)) {
        scalar(format_json_float(v));
        return ok_status();
    }
    return refuse(std::string("is not a finite number (") +
                  (std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf")) + ")");
}

// Names the innermost record, the fields below it, and the outer records that carry an id.
Status PrettyWriter::refuse(const std::string& what) const {
    // path_.size() stands for no record found: the field name then starts at step 0 and the place
    // is the scene.
    size_t innermost = path_.size();
    for (size_t i = path_.size(); i-- > 0;) {
        if (path_[i].is_record) {
            innermost = i;
            break;
        }
    }
    std::string field;
    for (size_t i = innermost == path_.size() ? 0 : innermost + 1; i < path_.size(); ++i) {
        if (!field.empty()) field += '.';
        field += path_[i].text;
    }
    std::string where = innermost < path_.size() ? path_[innermost].text : "the scene";
    for (size_t i = innermost; i-- > 0;) {
        if (path_[i].is_record && path_[i].text.find(' ') != std::string::npos)
            where += " in " + path_[i].text;
    }
    return make_error("`" + field + "` of " + where + " " + what);
}

}  // namespace kinora
