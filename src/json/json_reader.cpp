/*
 * Parses JSON text by recursive descent into a value tree, or gives an error message with line and
 * column. One cursor moves forward through the text: the value reader picks a branch from the
 * first byte, and arrays and objects call it again for their children. Each step returns false on
 * a fault after storing the message, and callers pass that false straight up, so the first fault
 * ends the read. A reader serves one text, since its cursor, depth and message are not reset.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/json_text.h"
#include "model/text.h"

namespace kinora {
namespace {

// Reads a whole text into a value tree in one pass; every step is linear in the text read.
class TextReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader.
    explicit TextReader(std::string_view text) : text_(text) {}

    // The text must hold exactly one value with blanks around it. On a fault the partly built root
    // is dropped and only the message is returned.
    Result<Json> run() {
        Json root;
        skip_blanks();
        if (!read_value(root)) return make_error(error_);
        skip_blanks();
        if (pos_ < text_.size()) {
            fail("trailing characters", pos_);
            return make_error(error_);
        }
        return root;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Needs at_end() to be false, as there is no bounds check here. Unsigned, so that bytes from
    // 0x80 up compare as large values.
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    void skip_blanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // `at` is the offending byte, or the text's end for a text that stops too early.
    bool fail(const char* message, size_t at) {
        // Line and column are worked out only here, by scanning from the start, so the normal path
        // need not track them. This runs once per text, because a fault ends the read.
        size_t line = 1, line_start = 0;
        for (size_t i = 0; i < at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        // Counts the offending byte itself, so columns start at 1: in "[1,x" the x is at offset 3
        // and is reported as column 4.
        const size_t last = at < text_.size() ? at + 1 : text_.size();
        size_t column = 0;
        for (size_t i = line_start; i < last; ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character of
            // several bytes counts as one column.
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;  // count characters
        }
        error_ =
            std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column);
        return false;
    }

    // Expects the cursor on the first byte of the value, blanks already skipped, and leaves it
    // just past the value on success.
    bool read_value(Json& out) {
        if (at_end()) return fail("EOF while parsing a value", pos_);
        switch (peek()) {
            case '"': {
                std::string s;
                if (!read_string(s)) return false;
                out = std::move(s);
                return true;
            }
            case '[':
                return read_array(out);
            case '{':
                return read_object(out);
            case 't':
                return read_ident("true", Json(true), out);
            case 'f':
                return read_ident("false", Json(false), out);
            case 'n':
                return read_ident("null", Json(nullptr), out);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return read_number(out);
                return fail("expected value", pos_);
        }
    }

    // Compares byte by byte so that the message points at the first wrong one. Whatever follows
    // the word is left to the caller: in "truex" the x is refused as trailing characters.
    bool read_ident(const char* word, Json value, Json& out) {
        const size_t n = std::strlen(word);
        for (size_t i = 0; i < n; ++i) {
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (text_[pos_] != word[i]) return fail("expected ident", pos_);
            ++pos_;
        }
        out = std::move(value);
        return true;
    }

    // Bounds the recursion between the value, array and object readers, so deeply nested input
    // gives an error instead of exhausting the stack. A depth equal to the limit still passes.
    // Each successful enter is paired with a leave; a fault skips it, as the read then ends.
    bool enter(size_t at) {
        if (++depth_ > kJsonMaxDepth) return fail("recursion limit exceeded", at);
        return true;
    }

    // Past the closing bracket of the list or object `enter` opened.
    bool leave() {
        ++pos_;
        --depth_;
        return true;
    }

    // After an element of a list or object that `close` ends: its end (`done`), or a comma and the next
    // element, never the end straight after the comma. False on a fault.
    bool after_element(char close, const char* eof, const char* expected, bool& done) {
        skip_blanks();
        if (at_end()) return fail(eof, pos_);
        if (peek() == close) {
            done = true;
            return leave();
        }
        if (peek() != ',') return fail(expected, pos_);
        ++pos_;
        skip_blanks();
        // When the text ends right after the comma this still returns true, and the next read
        // reports the early end.
        if (!at_end() && peek() == close) return fail("trailing comma", pos_);
        return true;
    }

    // Starts on the opening bracket. The empty array is handled before the loop, because the loop
    // demands a value first.
    bool read_array(Json& out) {
        if (!enter(pos_)) return false;
        ++pos_;
        out = Json::array();
        skip_blanks();
        if (at_end()) return fail("EOF while parsing a list", pos_);
        if (peek() == ']') return leave();
        for (bool done = false; !done;) {
            Json element;
            if (!read_value(element)) return false;
            out.get_ref<Json::array_t&>().push_back(std::move(element));
            if (!after_element(']', "EOF while parsing a list", "expected `,` or `]`", done)) return false;
        }
        return true;
    }

    bool read_object(Json& out) {
        if (!enter(pos_)) return false;
        ++pos_;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        skip_blanks();
        if (at_end()) return fail("EOF while parsing an object", pos_);
        if (peek() == '}') return leave();
        for (bool done = false; !done;) {
            // Needed on later rounds, when the text stops after a comma: peek() must not run at
            // the end.
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() != '"') return fail("key must be a string", pos_);
            std::string key;
            if (!read_string(key)) return false;
            skip_blanks();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() != ':') return fail("expected `:`", pos_);
            ++pos_;
            skip_blanks();
            Json value;
            if (!read_value(value)) return false;
            members.insert_or_assign(std::move(key), std::move(value));  // the last of a repeated name wins
            if (!after_element('}', "EOF while parsing an object", "expected `,` or `}`", done)) return false;
        }
        return true;
    }

    static int hex_digit(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\u".
    bool read_hex4(unsigned& unit) {
        // Builds the number digit by digit: 00e9 gives 0, 0, 14, 233. On a bad digit the cursor
        // stays on it, so the message points there.
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("unexpected end of hex escape", pos_);
            const int d = hex_digit(peek());
            if (d < 0) return fail("invalid escape", pos_);
            unit = unit * 16 + static_cast<unsigned>(d);
            ++pos_;
        }
        return true;
    }

    // Splits the code point into groups of six bits behind a lead byte that tells the length: 0xE9
    // becomes 0xC3 0xA9. The caller has already refused or combined surrogates, so none is encoded
    // here.
    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Code points above 0xFFFF come as two escapes, a high surrogate then a low one; either alone
    // is refused. Here the cursor is already past the "u".
    bool read_unicode_escape(std::string& out) {
        unsigned unit = 0;
        if (!read_hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("invalid unicode code point", pos_ - 1);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (at_end()) return fail("unexpected end of hex escape", pos_);
            if (text_[pos_] != '\\') return fail("lone leading surrogate in hex escape", pos_);
            if (pos_ + 1 >= text_.size()) return fail("unexpected end of hex escape", text_.size());
            if (text_[pos_ + 1] != 'u') return fail("lone leading surrogate in hex escape", pos_ + 1);
            pos_ += 2;
            unsigned low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", pos_ - 1);
            // Each surrogate carries ten bits: D83D gives 0x3D and DE00 gives 0x200, so 0x10000 +
            // 0xF400 + 0x200 makes 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // Checks one UTF-8 sequence starting at a byte >= 0x80 and copies it.
    bool copy_utf8(std::string& out) {
        const Utf8Char c = decode_utf8(text_, pos_);
        // A length of zero marks a bad sequence, and `bad` is the offset from its start to the
        // byte to report.
        if (c.len == 0) return fail("invalid unicode code point", pos_ + c.bad);
        out.append(text_.data() + pos_, c.len);
        pos_ += c.len;
        return true;
    }

    bool read_string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            // Plain ASCII is copied a run at a time; a quote, backslash, control byte or byte from
            // 0x80 up ends the run and is handled below, after which a new run starts.
            const size_t run = pos_;
            while (pos_ < text_.size()) {
                const unsigned char c = peek();
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.data() + run, pos_ - run);
            if (at_end()) return fail("EOF while parsing a string", pos_);
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
            if (c >= 0x80) {
                if (!copy_utf8(out)) return false;
                continue;
            }
            ++pos_;  // backslash
            if (at_end()) return fail("EOF while parsing a string", pos_);
            // The cursor moves past the escape letter here, which is why an unknown one is
            // reported at pos_ - 1.
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!read_unicode_escape(out)) return false;
                    break;
                default:
                    return fail("invalid escape", pos_ - 1);
            }
        }
    }

    bool is_digit_at(size_t i) const { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; }

    // Checks the JSON grammar by hand before converting, since std::from_chars would also take
    // forms JSON forbids, such as 01. Integers that fit 64 bits stay exact; everything else
    // becomes a double.
    bool read_number(Json& out) {
        const size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        if (at_end()) return fail("EOF while parsing a value", pos_);
        if (!is_digit_at(pos_)) return fail("invalid number", pos_);
        const size_t int_start = pos_;
        if (text_[pos_] == '0') {
            ++pos_;
            if (is_digit_at(pos_)) return fail("invalid number", pos_);
        } else {
            while (is_digit_at(pos_)) ++pos_;
        }
        const size_t int_end = pos_;
        bool is_float = false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!is_digit_at(pos_)) return fail("invalid number", pos_);
            while (is_digit_at(pos_)) ++pos_;
        }
        long long exponent = 0;
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            bool exp_negative = false;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                exp_negative = text_[pos_] == '-';
                ++pos_;
            }
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!is_digit_at(pos_)) return fail("invalid number", pos_);
            while (is_digit_at(pos_)) {
                // Stops growing after ten digits at most, so a very long exponent cannot overflow,
                // while its remaining digits are still consumed.
                if (exponent < 1000000000) exponent = exponent * 10 + (text_[pos_] - '0');
                ++pos_;
            }
            if (exp_negative) exponent = -exponent;
        }
        if (!is_float) {
            uint64_t magnitude = 0;
            bool fits = true;
            for (size_t i = int_start; i < int_end; ++i) {
                const uint64_t d = static_cast<uint64_t>(text_[i] - '0');
                // Tests before multiplying, so the sum cannot wrap: 18446744073709551615 passes,
                // and with a last digit of 6 it fails and is read as a double.
                if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + d;
            }
            if (fits && !negative) {
                out = Json(magnitude);
                return true;
            }
            // Allows 2^63, the magnitude of the smallest int64_t. Zero is left out so that -0 goes
            // on to the double path and keeps its sign.
            if (fits && negative && magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
                out = Json(static_cast<int64_t>(0 - magnitude));
                return true;
            }
        }
        double value = 0.0;
        const char* first = text_.data() + start + (negative ? 1 : 0);
        const char* last = text_.data() + pos_;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        // This code does not tell overflow from underflow, and `value` is left unchanged, so the
        // digits must decide.
        if (ec == std::errc::result_out_of_range) {
            // Too large, or so small that it rounds to zero: find the decimal exponent of the first digit.
            long long lead = -1;
            long long int_digits = static_cast<long long>(int_end - int_start);
            for (size_t i = int_start; i < int_end; ++i) {
                if (text_[i] != '0') {
                    // For 123 the first digit stands for hundreds, so lead is 2.
                    lead = int_digits - 1 - static_cast<long long>(i - int_start);
                    break;
                }
            }
            if (lead < 0 && int_end < text_.size() && text_[int_end] == '.') {
                for (size_t i = int_end + 1; is_digit_at(i); ++i) {
                    if (text_[i] != '0') {
                        // For 0.001 the first nonzero digit is the third after the point, so lead
                        // is -3.
                        lead = -static_cast<long long>(i - int_end);
                        break;
                    }
                }
            }
            // A positive sum means too large: 1e400 gives 0 + 400 and fails. 0.001e-400 gives -403
            // and becomes zero.
            if (lead + exponent > 0) return fail("number out of range", pos_ - 1);
            value = 0.0;
        } else if (ec != std::errc() || ptr != last) {
            return fail("invalid number", pos_ - 1);
        }
        // The sign was kept out of the conversion and is put back here, so -0 gives negative zero.
        out = Json(negative ? -value : value);
        return true;
    }

    std::string_view text_;
    // The next unread byte; it does not pass the end of the text.
    size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;
};

}  // namespace

// The tree holds its own copies of the strings, so the text may go away once this returns.
Result<Json> parse_json_text(std::string_view text) { return TextReader(text).run(); }

}  // namespace kinora
