// SPDX-License-Identifier: MIT
// The command-line grammar both programs share: GNU getopt_long's, read from
// the argument bytes as the process got them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

/// One option of a program: "--longName" and, unless shortName is 0,
/// "-shortName". `id` is what ParseArguments reports it by.
struct OptionSpec {
  std::string_view longName;
  char shortName = 0;
  /// Whether the option takes a value: "--name=V", "--name V", "-xV", "-x V".
  bool takesValue = false;
  int id = 0;
};

/// An option of the toolkit under the program (Qt's "-platform NAME"), a
/// single dash and a whole word, handed on untouched.
struct ToolkitOption {
  /// The word without its dash: "platform".
  std::string_view name;
  /// Takes the next argument as its value, whatever that begins with.
  bool takesValue = false;
  /// Also takes a value joined by "=": "-style=Fusion".
  bool takesJoinedValue = false;
};

/// What a program's arguments may hold.
struct Grammar {
  std::span<const OptionSpec> options;
  std::span<const ToolkitOption> toolkitOptions;
  /// Options end at the first operand (GNU's POSIXLY_CORRECT); otherwise
  /// options and operands may come in any order.
  bool optionsEndAtFirstOperand = false;
};

/// An option as given, with its value when it takes one.
struct ParsedOption {
  int id = 0;
  std::string value;
};

/// The arguments read by a Grammar.
struct ParsedArguments {
  /// The program's options in the order given, up to the first error.
  std::vector<ParsedOption> options;
  /// The operands in the order given: every argument that is no option,
  /// "-" alone, and everything after "--".
  std::vector<std::string> operands;
  /// The toolkit's options in the order given, each with its value.
  std::vector<std::string> toolkitArguments;
  /// Empty, or what was wrong in getopt_long's words without the program's
  /// name: "unrecognized option '--frob'", "invalid option -- 'x'",
  /// "option '--help' doesn't allow an argument", "option requires an
  /// argument -- 'j'", "option '--t' is ambiguous; possibilities: ...". The
  /// options before the fault are in `options`; what follows it is not read,
  /// so a caller that acts on the options in order (--help first) behaves
  /// as a getopt_long loop would.
  std::string error;
};

/// Reads `arguments` (without the program's name) by `grammar`, as
/// getopt_long does: a long option by any prefix that names it alone (an
/// exact name always wins), short options joined in one argument ("-iV"),
/// "--" ends the options, and "-" alone or an empty argument is an operand.
/// A word that is a toolkit option exactly is taken as that before it could
/// be read as joined short options.
ParsedArguments ParseArguments(std::span<const std::string> arguments, const Grammar& grammar);

/// Reads SIZE of --memory-limit=SIZE as xz's --memlimit does: a whole
/// number of bytes in decimal digits, with an optional binary suffix K, k or
/// KiB (1024), M or MiB, G or GiB, T or TiB. Empty when `text` is anything
/// else: empty, signed, spaced, another suffix, 0, or more than 2^64-1 bytes.
std::optional<std::uint64_t> ParseByteSize(std::string_view text);

/// The arguments after the program's name, as the bytes the process got.
std::vector<std::string> ArgumentsOf(int argc, const char* const* argv);

}  // namespace quorvale
