/*
 * Turns a list of argument words into typed values for a tree of commands, or into an exit that
 * carries help, version or error text. Words are read once, left to right; a subcommand's name
 * closes the parent's matches and hands every remaining word to that subcommand, whose matches
 * hang from the parent's. A value is converted before it is stored under its argument's id, and
 * defaults are filled in only after the command's own words are done. The first error or help
 * request ends the parse, and the matches gathered so far are dropped. Help and usage text are
 * built from the same specs that drive the parsing.
 */
#include "cli/arg_parser.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "exports/text_format.h"
#include "model/text.h"

namespace kinora {

namespace {

// Exit status of every usage error; help and version exits use 0.
constexpr int kUsageStatus = 2;

// The root is recognised by address, not by name, so callers must pass the same object for both
// parameters; a copy of the root would print its name twice.
std::string full_name(const CommandSpec& root, const CommandSpec& command) {
    return &root == &command ? root.name : root.name + " " + command.name;
}

// Gives "[FILE]" for a positional, "--all" for a flag and "--top <N>" for an option with a value.
// Errors use this form even when the user typed the short name.
std::string arg_display(const ArgSpec& a) {
    if (a.positional()) return "[" + a.value_name + "]";
    std::string s = "--" + a.long_name;
    if (a.kind != ValueKind::Flag) s += " <" + a.value_name + ">";
    return s;
}

// Accepts digits only, so signs, spaces and an empty string fail, while leading zeros pass ("007"
// gives 7). `out` is written only on success.
bool parse_u32(const std::string& s, uint32_t& out) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    uint64_t v = 0;
    for (const char c : s) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps `v` within 32 bits before the next multiplication, so
        // the 64-bit sum cannot wrap however long the input is. "4294967296" stands at 429496729
        // after nine digits and is refused at the tenth.
        if (v > std::numeric_limits<uint32_t>::max()) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Converts one raw value to the argument's type; an empty optional means it does not convert.
std::optional<ArgValue> convert(const ArgSpec& a, const std::string& raw, std::string& why) {
    switch (a.kind) {
        case ValueKind::Path:
            return ArgValue(raw);
        case ValueKind::Text:
        case ValueKind::RepeatText:
            if (!is_utf8_text(raw)) {
                why = "invalid UTF-8 was detected";
                return std::nullopt;
            }
            return ArgValue(raw);
        case ValueKind::Float: {
            double v = 0.0;
            if (!parse_decimal_float(raw, v)) {
                why = "invalid float literal";
                return std::nullopt;
            }
            // Infinity, not-a-number and what overflows to infinity ("1e999").
            if (a.finite_only && !std::isfinite(v)) {
                why = "expected a finite number";
                return std::nullopt;
            }
            // The limit is inclusive and there is no matching lower bound.
            if (a.max_float && v > *a.max_float) {
                why = "expected a number no greater than " + format_shortest(*a.max_float);
                return std::nullopt;
            }
            return ArgValue(v);
        }
        case ValueKind::U32: {
            uint32_t v = 0;
            if (!parse_u32(raw, v)) {
                why = "expected a whole number from 0 to 4294967295";
                return std::nullopt;
            }
            return ArgValue(v);
        }
        // The raw text is ignored: a flag's presence is its value, and callers pass an empty
        // string.
        case ValueKind::Flag:
            return ArgValue(true);
    }
    // Each case above returns, so this serves only a kind without a case, and `why` is then left
    // empty.
    return std::nullopt;
}

// Holds references to the specs and the words, so both must outlive it. Its only position is the
// index handed from method to method; methods that take `i` by reference may advance it past a
// value word.
class Parser {
public:
    Parser(const CommandSpec& root, const std::vector<std::string>& args) : root_(root), args_(args) {}

    ParseOutcome run() {
        ArgMatches top;
        if (auto exit = parse_command(root_, 0, top)) return *exit;
        return top;
    }

private:
    const CommandSpec& root_;
    const std::vector<std::string>& args_;

    // Specs are tried in order, each by its name and then its aliases, so the first match wins if
    // two specs share a name. Aliases parse like the real name but do not appear in the help.
    static const ArgSpec* find_long(const CommandSpec& c, std::string_view name) {
        for (const ArgSpec& a : c.args) {
            if (a.positional()) continue;
            if (a.long_name == name) return &a;
            for (const std::string& alias : a.hidden_aliases) {
                if (alias == name) return &a;
            }
        }
        return nullptr;
    }
    static const ArgSpec* find_short(const CommandSpec& c, char name) {
        for (const ArgSpec& a : c.args) {
            // A spec without a short name holds '\0' here, so the second test stops a NUL
            // character inside a word from matching it.
            if (a.short_name == name && name != '\0') return &a;
        }
        return nullptr;
    }
    static const ArgSpec* find_positional(const CommandSpec& c) {
        for (const ArgSpec& a : c.args) {
            if (a.positional()) return &a;
        }
        return nullptr;
    }
    static const CommandSpec* find_sub(const CommandSpec& c, std::string_view name) {
        for (const CommandSpec& s : c.subcommands) {
            if (s.name == name) return &s;
        }
        return nullptr;
    }

    ParserExit error(const CommandSpec& c, const std::string& message) const {
        return usage_error(root_, c, message);
    }

    // Stores one value; a second occurrence of a single-valued argument is a usage error.
    std::optional<ParserExit> store(const CommandSpec& c, const ArgSpec& a, const std::string& raw,
                                    ArgMatches& m) const {
        // Filled by convert only on failure, to finish the error message below.
        std::string why;
        const std::optional<ArgValue> v = convert(a, raw, why);
        if (!v) {
            return error(c, "invalid value '" + display_text(raw) + "' for '" + arg_display(a) + "': " + why);
        }
        if (a.kind == ValueKind::RepeatText) {
            auto it = m.values.find(a.id);
            // The list is created at the first occurrence, and later ones append to it in
            // command-line order. std::get throws if the id already holds another type, so ids
            // must be unique within a command.
            if (it == m.values.end()) it = m.values.emplace(a.id, std::vector<std::string>{}).first;
            std::get<std::vector<std::string>>(it->second).push_back(raw);
            return std::nullopt;
        }
        // emplace leaves an existing entry alone and reports false, which is how a repeat is
        // caught. This covers flags too: "-v -v" is an error.
        if (!m.values.emplace(a.id, *v).second) {
            return error(c, "the argument '" + arg_display(a) + "' cannot be used multiple times");
        }
        return std::nullopt;
    }

    // One command's words from `start` on; a subcommand's name hands the rest of the words to it.
    std::optional<ParserExit> parse_command(const CommandSpec& c, std::size_t start, ArgMatches& m) const {
        const ArgSpec* positional = find_positional(c);
        bool only_positionals = false;
        for (std::size_t i = start; i < args_.size(); ++i) {
            const std::string& word = args_[i];
            // The first "--" is dropped and makes all later words positional, even "-x", a
            // subcommand's name or another "--".
            if (!only_positionals && word == "--") {
                only_positionals = true;
                continue;
            }
            if (only_positionals || !is_option_word(word)) {
                if (!only_positionals) {
                    if (const CommandSpec* sub = find_sub(c, word)) {
                        // The parent is completed before the subcommand starts, so its required
                        // arguments must come before the subcommand's name. Options after the name
                        // are looked up in the subcommand alone.
                        if (auto exit = finish(c, m)) return exit;
                        m.subcommand = sub->name;
                        m.sub = std::make_shared<ArgMatches>();
                        return parse_command(*sub, i + 1, *m.sub);
                    }
                    // Tried after find_sub, so a declared subcommand called "help" takes
                    // precedence. In a command without subcommands "help" is an ordinary word.
                    if (!c.subcommands.empty() && word == "help") return help_command(c, i + 1);
                }
                // Only the command's first positional receives words, and only one; a second word
                // falls through to the error.
                if (positional && !m.values.count(positional->id)) {
                    if (auto exit = store(c, *positional, word, m)) return exit;
                    continue;
                }
                return error(c, "unexpected argument '" + display_text(word) + "' found");
            }
            // Reading word[1] is valid because is_option_word has required at least two
            // characters.
            std::optional<ParserExit> exit =
                word[1] == '-' ? parse_long_option(c, i, m) : parse_short_options(c, i, m);
            if (exit) return exit;
        }
        return finish(c, m);
    }

    // A lone "-" is not an option, so it can be a positional value.
    static bool is_option_word(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

    // A value given as the next word, which must not look like an option; `i` moves past it.
    std::optional<ParserExit> next_word_value(const CommandSpec& c, const ArgSpec& a, std::size_t& i,
                                              std::string& value) const {
        // The word is refused on its leading '-' alone, so a negative number needs the attached
        // form, "--name=-5". An empty word is accepted as a value.
        if (i + 1 < args_.size() && !(args_[i + 1].size() > 0 && args_[i + 1][0] == '-')) {
            value = args_[++i];
            return std::nullopt;
        }
        return error(c, "a value is required for '" + arg_display(a) + "' but none was supplied");
    }

    // "--name", "--name=value" or "--name value" at args_[i]; `i` moves past a value word.
    std::optional<ParserExit> parse_long_option(const CommandSpec& c, std::size_t& i, ArgMatches& m) const {
        const std::string& word = args_[i];
        const std::size_t eq = word.find('=');
        // The length drops the two dashes: in "--top=5" the '=' is at index 5, so three characters
        // from index 2 give "top".
        const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        // Returns before finish runs, so help works even when required arguments are missing. An
        // error in an earlier word still comes first.
        if (name == "help") return ParserExit{0, format_help(root_, c), ""};
        if (name == "version" && !c.version.empty())
            return ParserExit{0, c.name + " " + c.version + "\n", ""};
        const ArgSpec* a = find_long(c, name);
        if (!a) return error(c, "unexpected argument '" + display_text(word.substr(0, eq)) + "' found");
        if (a->kind == ValueKind::Flag) {
            if (eq != std::string::npos) {
                return error(c, "unexpected value '" + display_text(word.substr(eq + 1)) + "' for '" +
                                    arg_display(*a) + "' found; no more were expected");
            }
            return store(c, *a, "", m);
        }
        std::string value;
        if (eq != std::string::npos) {
            // Splits at the first '=' only: "--name=a=b" gives "a=b", and "--name=" gives an empty
            // value, which still goes through conversion.
            value = word.substr(eq + 1);
        } else if (auto exit = next_word_value(c, *a, i, value)) {
            return exit;
        }
        return store(c, *a, value, m);
    }

    // Short options at args_[i]: flags may be clustered; a value may be attached ("-t2", "-t=2") or be
    // the next word, and ends the cluster.
    std::optional<ParserExit> parse_short_options(const CommandSpec& c, std::size_t& i, ArgMatches& m) const {
        const std::string& word = args_[i];
        for (std::size_t k = 1; k < word.size(); ++k) {
            const char ch = word[k];
            // Checked ahead of the specs, so a spec that declares 'h' as its short name is never
            // reached by it.
            if (ch == 'h') return ParserExit{0, format_help(root_, c), ""};
            if (ch == 'V' && !c.version.empty()) return ParserExit{0, c.name + " " + c.version + "\n", ""};
            const ArgSpec* a = find_short(c, ch);
            if (!a) return error(c, "unexpected argument '-" + display_text(std::string(1, ch)) + "' found");
            if (a->kind == ValueKind::Flag) {
                if (auto exit = store(c, *a, "", m)) return exit;
                continue;
            }
            std::string value;
            if (k + 1 < word.size()) {
                // For "-t=2" k is 1 and the '=' is skipped, giving "2"; "-t2" gives the same. In
                // "-vt2", with `v` a flag, `v` is stored first and `t` then takes "2".
                value = word.substr(word[k + 1] == '=' ? k + 2 : k + 1);
            } else if (auto exit = next_word_value(c, *a, i, value)) {
                return exit;
            }
            return store(c, *a, value, m);
        }
        return std::nullopt;
    }

    // Required arguments, defaults and flags once the command's words are read.
    std::optional<ParserExit> finish(const CommandSpec& c, ArgMatches& m) const {
        for (const ArgSpec& a : c.args) {
            // Checked before any default is filled in, so a default does not satisfy a required
            // argument. Only the first missing one is reported.
            if (a.required && !m.values.count(a.id)) {
                return error(c, "the following required arguments were not provided:\n  " + arg_display(a));
            }
        }
        for (const ArgSpec& a : c.args) {
            // Given values are never overwritten. After this loop every flag and repeatable
            // argument has an entry, false or an empty list if unused, while other arguments
            // without a default stay absent.
            if (m.values.count(a.id)) continue;
            if (a.kind == ValueKind::Flag) {
                m.values.emplace(a.id, false);
            } else if (a.kind == ValueKind::RepeatText) {
                m.values.emplace(a.id, std::vector<std::string>{});
            } else if (a.default_text) {
                std::string why;
                // A default passes the same conversion as typed input; one that does not convert
                // leaves the argument absent instead of raising an error.
                if (auto v = convert(a, *a.default_text, why)) m.values.emplace(a.id, *v);
            }
        }
        return std::nullopt;
    }

    // Looks up one word among this command's direct subcommands and ignores any words after it.
    // With no word it prints this command's own help.
    ParserExit help_command(const CommandSpec& c, std::size_t next) const {
        if (next >= args_.size()) return ParserExit{0, format_help(root_, c), ""};
        const CommandSpec* sub = find_sub(c, args_[next]);
        if (!sub) return error(c, "unrecognized subcommand '" + display_text(args_[next]) + "'");
        return ParserExit{0, format_help(root_, *sub), ""};
    }
};

struct HelpRow {
    std::string left;
    std::string right;
};

// Pads the left texts to the widest one so the right column lines up, measuring with char_count
// rather than the byte length. No rows means no heading either.
void append_rows(std::string& out, const std::string& heading, const std::vector<HelpRow>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const HelpRow& r : rows) width = std::max(width, char_count(r.left));
    out += heading + ":\n";
    for (const HelpRow& r : rows) out += "  " + pad_text(r.left, '<', width) + "  " + r.right + "\n";
}

}  // namespace

ParseOutcome parse_args(const CommandSpec& root, const std::vector<std::string>& args) {
    return Parser(root, args).run();
}

// Required options and the positional are placed in a fixed order, whatever order the specs
// declare: "Usage: app run [OPTIONS] --out <FILE> [PATH]".
static std::string format_usage_line(const CommandSpec& root, const CommandSpec& command) {
    std::string s = "Usage: " + full_name(root, command);
    const ArgSpec* positional = nullptr;
    std::string required;
    for (const ArgSpec& a : command.args) {
        if (a.positional()) {
            positional = &a;
        } else if (a.required) {
            required += " " + arg_display(a);
        }
    }
    // Every command has at least -h/--help.
    s += " [OPTIONS]" + required;
    if (positional) s += " [" + positional->value_name + "]";
    if (!command.subcommands.empty()) s += " [COMMAND]";
    return s;
}

std::string format_help(const CommandSpec& root, const CommandSpec& command) {
    std::string out;
    if (!command.about.empty()) out += command.about + "\n\n";
    out += format_usage_line(root, command) + "\n";

    std::vector<HelpRow> commands;
    for (const CommandSpec& s : command.subcommands) commands.push_back({s.name, s.about});
    // Mirrors parse_command, which accepts "help" only where there are subcommands.
    if (!command.subcommands.empty()) {
        commands.push_back({"help", "Print this message or the help of the given subcommand"});
    }
    std::vector<HelpRow> positionals;
    std::vector<HelpRow> options;
    for (const ArgSpec& a : command.args) {
        std::string right = a.help;
        if (a.default_text) right += " [default: " + *a.default_text + "]";
        if (a.positional()) {
            positionals.push_back({"[" + a.value_name + "]", right});
            continue;
        }
        // Four spaces stand in for "-t, ", so long names line up whether or not there is a short
        // one.
        std::string left = a.short_name ? std::string("-") + a.short_name + ", " : "    ";
        left += "--" + a.long_name;
        if (a.kind != ValueKind::Flag) left += " <" + a.value_name + ">";
        options.push_back({left, right});
    }
    // Built in rather than declared in the specs, so they are added by hand; the version row
    // appears under the same condition that lets the parser accept it.
    options.push_back({"-h, --help", "Print help"});
    if (!command.version.empty()) options.push_back({"-V, --version", "Print version"});

    if (!commands.empty()) {
        out += "\n";
        append_rows(out, "Commands", commands);
    }
    if (!positionals.empty()) {
        out += "\n";
        append_rows(out, "Arguments", positionals);
    }
    out += "\n";
    append_rows(out, "Options", options);
    if (!command.after_help.empty()) out += "\n" + command.after_help + "\n";
    return out;
}

// Help and version exits put their text in the second field; errors leave that empty and use the
// third. The usage line is that of the command being parsed, not always the root's.
ParserExit usage_error(const CommandSpec& root, const CommandSpec& command, const std::string& message) {
    return ParserExit{kUsageStatus, "",
                      "error: " + message + "\n\n" + format_usage_line(root, command) +
                          "\n\nFor more information, try '--help'.\n"};
}

}  // namespace kinora
