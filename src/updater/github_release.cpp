/*
 * Turns the JSON text of a release into a GithubRelease, placing each error at a line and column.
 * The whole text is parsed once for syntax, and only then does a cursor walk it, which is why the
 * walker can step over commas and colons without checking them. Tables of fields say which members
 * are known, which are required and how each is read; their callbacks go back into the same reader
 * and move the same cursor, also for the nested assets. The first failure ends the walk.
 */
#include "updater/github_release.h"

#include <functional>

#include "json/json_text.h"
#include "json/value_forms.h"

namespace kinora {
namespace {

// The shared JSON reader checks the syntax and gives each value; this walker adds what a value tree
// cannot tell: where a member stands in the text and whether a name came twice.
class ReleaseReader {
public:
    // Holds a view, not a copy: the text must outlive the reader and must already have passed the
    // syntax check.
    explicit ReleaseReader(std::string_view text) : text_(text) {}

    // One row of a record's table. The position of a row matters as well: in the array form,
    // element n is read by row n, so reordering rows changes what is accepted.
    template <class R>
    struct Field {
        const char* name;
        // When an optional member is absent, the output keeps its default value.
        bool required;
        std::function<Status(ReleaseReader&, R&)> read;
    };

    // The first character picks the object or the array form. Any other value is consumed whole,
    // so that the type error can point at its last byte.
    template <class R>
    Status read_record(R& out, const std::vector<Field<R>>& fields, const std::string& type_text,
                       const std::string& length_text) {
        skip_blanks();
        if (peek() == '{') return read_object(out, fields);
        if (peek() == '[') return read_array(out, fields, length_text);
        size_t last = 0;
        const Json v = take_value(last);
        return located(form::invalid_type(v, type_text), last);
    }

    // Reads the value at the cursor with one of the shared member forms.
    template <class Form, class T>
    Status read_member(T& out) {
        size_t last = 0;
        const Json v = take_value(last);
        return located(Form::read(v, out), last);
    }

    // Elements are appended as they are read, so a failure leaves the earlier ones in `out`;
    // read_github_release then drops the whole release.
    Status read_assets(std::vector<GithubAsset>& out) {
        skip_blanks();
        if (peek() != '[') {
            size_t last = 0;
            const Json v = take_value(last);
            return located(form::invalid_type(v, "a sequence"), last);
        }
        ++pos_;
        for (bool first = true;; first = false) {
            skip_blanks();
            if (peek() == ']') {
                ++pos_;
                return ok_status();
            }
            if (!first) {
                ++pos_;  // ','
                skip_blanks();
            }
            GithubAsset asset;
            if (Status s = read_record(asset, asset_fields(), "struct GithubAsset",
                                       "struct GithubAsset with 3 elements");
                !s)
                return s;
            out.push_back(std::move(asset));
        }
    }

    static const std::vector<Field<GithubAsset>>& asset_fields() {
        static const std::vector<Field<GithubAsset>> fields = {
            {"name", true, [](ReleaseReader& r, GithubAsset& a) { return r.read_member<form::Str>(a.name); }},
            {"browser_download_url", true,
             [](ReleaseReader& r, GithubAsset& a) {
                 return r.read_member<form::Str>(a.browser_download_url);
             }},
            {"size", true, [](ReleaseReader& r, GithubAsset& a) { return r.read_member<form::U64>(a.size); }},
        };
        return fields;
    }

private:
    unsigned char peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0; }

    void skip_blanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    void skip_string() {
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        ++pos_;
    }

    // The text is known to be valid JSON, so a value ends at its matching bracket or the next delimiter.
    void skip_value() {
        if (peek() == '"') return skip_string();
        if (peek() == '{' || peek() == '[') {
            // One counter serves both kinds of bracket, since the syntax check has already proved
            // that they match: [{"a":"]"}] goes 1, 2, 1, 0. Strings are skipped whole, so the
            // bracket inside the quotes is not counted.
            int depth = 0;
            do {
                if (peek() == '"') {
                    skip_string();
                    continue;
                }
                if (peek() == '{' || peek() == '[') ++depth;
                if (peek() == '}' || peek() == ']') --depth;
                ++pos_;
            } while (depth > 0 && pos_ < text_.size());
            return;
        }
        // A number, true, false or null has no closing mark of its own; it runs up to the
        // delimiter, which stays for the caller to consume.
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']' &&
               text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\n' && text_[pos_] != '\r')
            ++pos_;
    }

    // Leaves the cursor one past the value and sets `last` to the value's final byte, the place
    // where errors about it are reported.
    Json take_value(size_t& last) {
        skip_blanks();
        const size_t start = pos_;
        skip_value();
        last = pos_ - 1;
        Result<Json> v = parse_json_text(text_.substr(start, pos_ - start));
        return v ? std::move(v.value()) : Json();
    }

    // Adds the line and column of the byte at `at` (columns count characters, from 1).
    Status located(Status s, size_t at) const {
        // Success passes straight through, so callers can wrap each read without testing it first.
        if (s) return s;
        // The byte at `at` is itself counted. UTF-8 continuation bytes, those of the form
        // 10xxxxxx, are not, so a two-byte letter moves the column by one.
        size_t line = 1, column = 0;
        for (size_t i = 0; i <= at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        return make_error(s.error() + " at line " + std::to_string(line) + " column " +
                          std::to_string(column));
    }

    template <class R>
    Status read_object(R& out, const std::vector<Field<R>>& fields) {
        ++pos_;
        // Indexed like `fields`; it serves both the duplicate test and the search for missing
        // members at the end.
        std::vector<bool> seen(fields.size(), false);
        for (bool first = true;; first = false) {
            skip_blanks();
            if (peek() == '}') break;
            if (!first) {
                ++pos_;  // ','
                skip_blanks();
            }
            size_t key_last = 0;
            // The key goes through the JSON parser, so a name written with escapes matches its
            // plain form.
            const Json key = take_value(key_last);
            skip_blanks();
            ++pos_;  // ':'
            size_t i = 0;
            while (i < fields.size() && key.get_ref<const std::string&>() != fields[i].name) ++i;
            // An unknown member is stepped over without being recorded, so repeating one is no
            // error.
            if (i == fields.size()) {
                skip_blanks();
                skip_value();
                continue;
            }
            if (seen[i])
                return located(make_error("duplicate field `" + std::string(fields[i].name) + "`"), key_last);
            seen[i] = true;
            if (Status s = fields[i].read(*this, out); !s) return s;
        }
        // Absence is certain only at the closing brace, so the error points there: {"name":"x"}
        // reports tag_name missing at column 12. The increment moves the cursor past the brace for
        // an enclosing array.
        const size_t close = pos_++;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) return located(form::missing_field(fields[i].name), close);
        }
        return ok_status();
    }

    template <class R>
    Status read_array(R& out, const std::vector<Field<R>>& fields, const std::string& length_text) {
        ++pos_;
        size_t n = 0;
        for (;; ++n) {
            skip_blanks();
            if (peek() == ']') break;
            if (n > 0) {
                ++pos_;  // ','
                skip_blanks();
            }
            // A surplus element is refused before it is read, with the error at its first byte.
            if (n >= fields.size()) return located(make_error("trailing characters"), pos_);
            if (Status s = fields[n].read(*this, out); !s) return s;
        }
        const size_t close = pos_++;
        // Elements fill the rows in order, so the rows from n onwards got nothing. That fails only
        // if one of them is required: the release ["v1"] passes because just its first row is,
        // while [] is refused with length 0.
        for (size_t i = n; i < fields.size(); ++i) {
            if (fields[i].required) return located(form::invalid_length(n, length_text), close);
        }
        return ok_status();
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// The table is built on first use and shared afterwards. Its row order is also the element order
// of the array form.
const std::vector<ReleaseReader::Field<GithubRelease>>& release_fields() {
    using R = GithubRelease;
    static const std::vector<ReleaseReader::Field<R>> fields = {
        {"tag_name", true, [](ReleaseReader& r, R& x) { return r.read_member<form::Str>(x.tag_name); }},
        {"name", false, [](ReleaseReader& r, R& x) { return r.read_member<form::Str>(x.name); }},
        {"body", false, [](ReleaseReader& r, R& x) { return r.read_member<form::Str>(x.body); }},
        {"html_url", false, [](ReleaseReader& r, R& x) { return r.read_member<form::Str>(x.html_url); }},
        {"assets", false, [](ReleaseReader& r, R& x) { return r.read_assets(x.assets); }},
    };
    return fields;
}

}  // namespace

Result<GithubRelease> read_github_release(std::string_view text) {
    if (Result<Json> syntax = parse_json_text(text); !syntax) return make_error(syntax.error());
    ReleaseReader reader(text);
    GithubRelease release;
    if (Status s = reader.read_record(release, release_fields(), "struct GithubRelease",
                                      "struct GithubRelease with 5 elements");
        !s)
        return make_error(s.error());
    return release;
}

}  // namespace kinora
