#include "common/command_line_reader.h"

#include <algorithm>

namespace kolvadex {
namespace {

constexpr std::size_t kNameColumn = 28;

using Role = OptionSpec::Role;

bool IsHelp(std::string_view arg, const CommandLineRules& rules) {
  return arg == "-h" || arg == "--help" || (rules.slash_help && arg == "/?");
}

bool LooksLikeOption(std::string_view arg, const CommandLineRules& rules) {
  return (arg.size() > 1 && arg.front() == '-') || (rules.dash_is_option && arg == "-") ||
         IsHelp(arg, rules);
}

// The option of `rules` that `arg` names, and the value written into it
// ("--name=VALUE"); nullptr when none.
const OptionSpec* Match(std::string_view arg, const CommandLineRules& rules,
                        std::string_view& inline_value, bool& has_inline_value) {
  has_inline_value = false;
  for (const OptionSpec& option : rules.options) {
    if (option.role == Role::kHelp && IsHelp(arg, rules)) return &option;
    if (option.short_name != 0 && arg.size() == 2 && arg[0] == '-' && arg[1] == option.short_name) {
      return &option;
    }
    if (option.long_name.empty() || !arg.starts_with("--")) continue;
    const std::string_view name = arg.substr(2);
    if (name == option.long_name) return &option;
    if (option.role == Role::kValue && name.starts_with(option.long_name) &&
        name.size() > option.long_name.size() && name[option.long_name.size()] == '=') {
      inline_value = name.substr(option.long_name.size() + 1);
      has_inline_value = true;
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

ParsedOptions ParseOptions(std::span<const std::string_view> args, const CommandLineRules& rules) {
  ParsedOptions parsed;
  bool options = true;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options && rules.dashes_end_options && arg == "--") {
      options = false;
      continue;
    }
    if (!options || (arg == "--" && !rules.dashes_end_options) || !LooksLikeOption(arg, rules)) {
      parsed.arguments.push_back({ReadArgument::Type::kOperand, nullptr, arg});
      if (rules.stop_at_operand) {
        ++i;
        break;
      }
      continue;
    }
    std::string_view value;
    bool has_value = false;
    const OptionSpec* option = Match(arg, rules, value, has_value);
    if (option == nullptr) {
      parsed.arguments.push_back({ReadArgument::Type::kUnknownOption, nullptr, arg});
    } else if (option->role == Role::kHelp) {
      parsed.help = true;
    } else if (option->role == Role::kVersion) {
      parsed.version = true;
    } else if (option->role == Role::kFlag || has_value) {
      parsed.arguments.push_back({ReadArgument::Type::kOption, option, value});
    } else if (i + 1 < args.size()) {
      parsed.arguments.push_back({ReadArgument::Type::kOption, option, args[++i]});
    } else {
      parsed.arguments.push_back({ReadArgument::Type::kMissingValue, option, arg});
    }
  }
  parsed.end = i;
  return parsed;
}

std::string FormatUsage(std::span<const std::string_view> usage) {
  std::string text;
  for (const std::string_view line : usage) text.append("Aufruf: ").append(line).append("\n");
  return text;
}

std::string FormatHelpLine(std::string_view name, std::string_view help) {
  std::string line("  ");
  line.append(name).append(name.size() < kNameColumn ? kNameColumn - name.size() : 0, ' ');
  for (std::size_t at = 0;;) {
    const std::size_t end = help.find('\n', at);
    line.append(help.substr(at, end - at)).append("\n");
    if (end == std::string_view::npos) break;
    line.append(2 + kNameColumn, ' ');
    at = end + 1;
  }
  return line;
}

std::string FormatOptions(std::span<const OptionSpec> options, bool slash_help) {
  std::string text;
  for (const OptionSpec& option : options) {
    if (option.help.empty()) continue;
    std::string name;
    if (option.short_name != 0) name.append("-").push_back(option.short_name);
    if (!option.long_name.empty()) {
      name.append(name.empty() ? "--" : ",--").append(option.long_name);
    }
    if (option.role == Role::kHelp && slash_help) name.append(",/?");
    if (option.role == Role::kValue) name.append(" ").append(option.value_name);
    text.append(FormatHelpLine(name, option.help));
  }
  return text;
}

}  // namespace kolvadex
