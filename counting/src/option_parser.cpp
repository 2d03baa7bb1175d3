// SPDX-License-Identifier: MIT
// GNU's command-line grammar with getopt_long's messages, as a pure function
// of the arguments.
#include "quorvale/option_parser.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>

namespace quorvale {

namespace {

// Quotes an option for a message. The dashes come apart from the text because option names are
// held without them; the short-option messages pass none.
std::string Quoted(std::string_view dashes, std::string_view text) {
  std::string quoted("'");
  quoted.append(dashes).append(text).push_back('\'');
  return quoted;
}

// `word` is the argument without its single leading dash. Names must match whole, with no
// abbreviations, and the first match in table order wins. `joinedValue` is written only for the
// "name=value" form, so an empty one does not tell "name" from "name=".
const ToolkitOption* FindToolkitOption(std::span<const ToolkitOption> options,
                                       std::string_view word, std::string_view& joinedValue) {
  for (const ToolkitOption& option : options) {
    if (word == option.name) return &option;
    // The size test comes first so that the index of the "=" stays inside `word`.
    if (option.takesJoinedValue && word.size() > option.name.size() &&
        word.starts_with(option.name) && word[option.name.size()] == '=') {
      joinedValue = word.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

// Reads one "--name[=value]" argument; `next` is the index of the argument
// after it, moved on past a value taken from there.
void ReadLongOption(std::string_view text, std::span<const std::string> arguments,
                    std::size_t& next, const Grammar& grammar, ParsedArguments& result) {
  // Only the first "=" splits: "--a=b=c" gives the name "a" and the value "b=c". Without one,
  // substr up to npos takes the whole text.
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const OptionSpec* found = nullptr;
  std::vector<const OptionSpec*> candidates;
  for (const OptionSpec& option : grammar.options) {
    // An exact name wins even when earlier options were gathered as candidates, so a name that
    // begins a longer one can still be given.
    if (option.longName == name) {
      found = &option;
      break;
    }
    if (option.longName.starts_with(name)) candidates.push_back(&option);
  }
  if (found == nullptr && candidates.size() > 1) {
    result.error = "option " + Quoted("--", text) + " is ambiguous; possibilities:";
    for (const OptionSpec* candidate : candidates) {
      result.error.append(" ").append(Quoted("--", candidate->longName));
    }
    return;
  }
  if (found == nullptr && candidates.size() == 1) found = candidates.front();
  if (found == nullptr) {
    result.error = "unrecognized option " + Quoted("--", text);
    return;
  }
  ParsedOption parsed{found->id, {}};
  // "--name=" gives an empty value and does not reach for the next argument.
  if (equals != std::string_view::npos) {
    if (!found->takesValue) {
      result.error = "option " + Quoted("--", found->longName) + " doesn't allow an argument";
      return;
    }
    parsed.value = text.substr(equals + 1);
  } else if (found->takesValue) {
    if (next == arguments.size()) {
      result.error = "option " + Quoted("--", found->longName) + " requires an argument";
      return;
    }
    // The next argument is taken whatever it looks like, even "--" or one that begins with a dash.
    parsed.value = arguments[next++];
  }
  result.options.push_back(std::move(parsed));
}

// Reads one "-abc" argument of short options, the last of which may take the
// rest of it, or the next argument, as its value.
void ReadShortOptions(std::string_view letters, std::span<const std::string> arguments,
                      std::size_t& next, const Grammar& grammar, ParsedArguments& result) {
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const char letter = letters[i];
    const auto found =
        std::find_if(grammar.options.begin(), grammar.options.end(),
                     [&](const OptionSpec& option) { return option.shortName == letter; });
    // The test for 0 keeps a NUL byte in an argument from matching an option whose shortName is 0.
    if (letter == 0 || found == grammar.options.end()) {
      result.error = "invalid option -- " + Quoted({}, std::string_view(&letter, 1));
      return;
    }
    ParsedOption parsed{found->id, {}};
    if (found->takesValue) {
      // With a flag v and an option n that takes a value, "-vn5" gives v, then n with "5". An "="
      // is not dropped: "-n=5" gives "=5".
      if (i + 1 < letters.size()) {
        parsed.value = letters.substr(i + 1);
      } else if (next < arguments.size()) {
        parsed.value = arguments[next++];
      } else {
        result.error = "option requires an argument -- " + Quoted({}, std::string_view(&letter, 1));
        return;
      }
      result.options.push_back(std::move(parsed));
      return;
    }
    result.options.push_back(std::move(parsed));
  }
}

}  // namespace

// Walks the arguments once, with `next` shared with the readers so that a value they take is not
// read again as an argument. The first error ends the walk; what was gathered before it stays in
// the result, so `error` has to be looked at first.
ParsedArguments ParseArguments(std::span<const std::string> arguments, const Grammar& grammar) {
  ParsedArguments result;
  std::size_t next = 0;
  while (next < arguments.size() && result.error.empty()) {
    const std::string_view argument = arguments[next++];
    if (argument == "--") break;
    // A lone "-" and an empty argument are operands.
    const bool isOption = argument.size() > 1 && argument.front() == '-';
    if (!isOption) {
      result.operands.emplace_back(argument);
      if (grammar.optionsEndAtFirstOperand) break;
      continue;
    }
    if (argument.starts_with("--")) {
      ReadLongOption(argument.substr(2), arguments, next, grammar, result);
      continue;
    }
    // Toolkit names are tried before short options, since both follow a single dash and a word
    // would otherwise be read letter by letter.
    std::string_view joinedValue;
    const ToolkitOption* toolkit =
        FindToolkitOption(grammar.toolkitOptions, argument.substr(1), joinedValue);
    if (toolkit == nullptr) {
      ReadShortOptions(argument.substr(1), arguments, next, grammar, result);
      continue;
    }
    // "-name=" leaves joinedValue empty too, so the "=" itself is looked for before the next
    // argument is taken as the value.
    const bool valueFollows =
        toolkit->takesValue && joinedValue.empty() && argument.find('=') == std::string_view::npos;
    if (valueFollows && next == arguments.size()) {
      result.error = "option " + Quoted("-", toolkit->name) + " requires an argument";
      continue;
    }
    result.toolkitArguments.emplace_back(argument);
    if (valueFollows) result.toolkitArguments.push_back(arguments[next++]);
  }
  // Whatever follows "--" or an operand that ended the options is taken as it stands; after a walk
  // to the end, nothing is left to add.
  if (result.error.empty()) {
    result.operands.insert(result.operands.end(),
                           arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  }
  return result;
}

// Reads a decimal number and an optional binary suffix: "64K" is 64 << 10 = 65536. Zero, a sign, a
// leading space or an unknown suffix gives nullopt.
std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
  struct Suffix {
    std::string_view name;
    unsigned shift;
  };
  static constexpr Suffix kSuffixes[] = {
      {"", 0},     {"K", 10}, {"k", 10},   {"KiB", 10}, {"M", 20},
      {"MiB", 20}, {"G", 30}, {"GiB", 30}, {"T", 40},   {"TiB", 40},
  };
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || number == 0) return std::nullopt;
  // The suffix is all that follows the digits and must match whole, so "10KB" is refused.
  const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
  const auto found = std::find_if(std::begin(kSuffixes), std::end(kSuffixes),
                                  [&](const Suffix& known) { return known.name == suffix; });
  if (found == std::end(kSuffixes)) return std::nullopt;
  // One past 2^64-1 is refused, not wrapped round to a small limit.
  if (number > (std::numeric_limits<std::uint64_t>::max() >> found->shift)) return std::nullopt;
  // For "T" the largest number let through is 2^24-1 = 16777215; 16777216 would need bit 64.
  return number << found->shift;
}

// Leaves out argv[0] and copies the rest, so the result does not depend on argv afterwards.
std::vector<std::string> ArgumentsOf(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace quorvale
