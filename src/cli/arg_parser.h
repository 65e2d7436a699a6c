#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kinora {

// A small table-driven command-line parser: declared options with short and long names, value names,
// defaults and hidden aliases; subcommands; generated help and usage texts.

enum class ValueKind : uint8_t { Text, Path, Float, U32, Flag, RepeatText };

struct ArgSpec {
    std::string id;
    char short_name = '\0';
    std::string long_name;  // empty for the positional argument
    std::vector<std::string> hidden_aliases;
    std::string value_name;
    ValueKind kind = ValueKind::Text;
    std::optional<std::string> default_text;
    std::string help;
    bool required = false;
    bool finite_only = false;         // a Float option that refuses infinity and not-a-number
    std::optional<double> max_float;  // the largest value a Float option accepts
    bool positional() const { return long_name.empty() && short_name == '\0'; }
};

struct CommandSpec {
    std::string name;
    std::string about;
    std::string version;     // top level only: enables -V/--version
    std::string after_help;  // printed after the option list
    std::vector<ArgSpec> args;
    std::vector<CommandSpec> subcommands;
};

using ArgValue = std::variant<bool, std::string, double, uint32_t, std::vector<std::string>>;

struct ArgMatches {
    std::map<std::string, ArgValue> values;  // by argument id; flags are always present
    std::string subcommand;                  // empty when none
    std::shared_ptr<ArgMatches> sub;
};

// What the parser answers instead of matches: help, version or a usage error.
struct ParserExit {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

using ParseOutcome = std::variant<ArgMatches, ParserExit>;

ParseOutcome parse_args(const CommandSpec& root, const std::vector<std::string>& args);

std::string format_help(const CommandSpec& root, const CommandSpec& command);
// A usage error in the parser's own form: message, usage line, hint; exit status 2.
ParserExit usage_error(const CommandSpec& root, const CommandSpec& command, const std::string& message);

}  // namespace kinora
