// The command-line reader of kolvadex-cred and kolvadex-check: a table of
// options and the lines of the usage in, the arguments read out, and the
// lists of the help made from the same table.
//
// An argument is an option when it begins with "-" ("-" alone only when
// `dash_is_option`), until the first "--", which ends the options (when
// `dashes_end_options`; otherwise "--" is an operand) and is not passed on.
// An option is matched whole: "-x" by a short name, "--name" by a long one,
// "--name=VALUE" only for an option that takes a value, which otherwise is
// the next argument, whatever it is. There are no clusters of short options
// and no abbreviations. Help ("-h", "--help", and "/?" when `slash_help`, for
// cmd.exe) and version ("--version") are options of their own role in the
// table; the reader only sets `help` and `version` for them, since what wins
// over what is the tool's decision. Everything else, unknown options and
// options without their value too, comes back in order, for the tool to judge
// and word: the reader prints nothing and fails on nothing.
#ifndef KOLVADEX_COMMON_COMMAND_LINE_READER_H_
#define KOLVADEX_COMMON_COMMAND_LINE_READER_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvadex {

struct OptionSpec {
  enum class Role { kHelp, kVersion, kFlag, kValue };
  Role role = Role::kFlag;
  char short_name = 0;          // 'h' for "-h"; 0: none
  std::string_view long_name;   // "help" for "--help"; empty: none
  std::string_view value_name;  // kValue: what the value is, for the help ("SEKTION")
  std::string_view help;        // its lines in the help, "\n" between them; empty: not listed
};

struct CommandLineRules {
  std::span<const OptionSpec> options;
  bool slash_help = false;         // "/?" is help too (where the user types into cmd.exe)
  bool dash_is_option = false;     // "-" alone is an (unknown) option rather than an operand
  bool dashes_end_options = true;  // "--" ends the options; otherwise it is an operand
  bool stop_at_operand = false;    // the first operand ends the reading (a command follows)
};

// One argument as read, other than help and version.
struct ReadArgument {
  enum class Type {
    kOption,         // `option`, with its value in `text` (empty for a flag)
    kOperand,        // `text`
    kUnknownOption,  // `text`: an argument that looks like an option and is none
    kMissingValue,   // `option` takes a value and was the last argument
  };
  Type type = Type::kOperand;
  const OptionSpec* option = nullptr;
  std::string_view text;
};

struct ParsedOptions {
  bool help = false;
  bool version = false;
  std::vector<ReadArgument> arguments;  // in the order of the command line
  std::size_t end = 0;  // how many of `args` were read: all, or up to the first operand
};

// Reads `args` (without the program path) by `rules`. With `stop_at_operand`,
// the first operand is the last entry of `arguments` and `end` stands after it.
ParsedOptions ParseOptions(std::span<const std::string_view> args, const CommandLineRules& rules);

// The lines of the usage, "Aufruf: LINE\n" each.
std::string FormatUsage(std::span<const std::string_view> usage);

// The lines of `options` that have a help, in table order: the names (help
// as "-h,--help", with ",/?" when `slash_help`; a value option as
// "--show SEKTION") in a column of 28 after two blanks, then the help, each
// further line of it under the first.
std::string FormatOptions(std::span<const OptionSpec> options, bool slash_help);

// One line of such a list: `name` in the column, then `help`.
std::string FormatHelpLine(std::string_view name, std::string_view help);

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_COMMAND_LINE_READER_H_
