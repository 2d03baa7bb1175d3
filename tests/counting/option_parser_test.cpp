// SPDX-License-Identifier: MIT
// The shared command-line grammar: what each set of arguments comes to, and
// getopt_long's words for each fault.
#include "quorvale/option_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvale {
namespace {

// The option table carries these as the id of each entry, and ParsedOption gives them back, so a
// case can name the option it expects.
enum Id { kHelp, kVersion, kVerbose, kThreads, kLf, kLfStrict, kIgnoreCase };

// The counter's options, and two more whose names share a beginning with
// others, so that abbreviations can be ambiguous or exact.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
    {"verbose", 'v', false, kVerbose},
    {"threads", 'j', true, kThreads},
    {"lf", 0, false, kLf},
    {"lf-strict", 0, false, kLfStrict},
    {"ignore-case", 'i', false, kIgnoreCase},
};

// Toolkit options begin with a single dash and are collected for passing on. The first flag goes
// with options that have a value, as in "-platform offscreen"; the second is set for "style",
// whose value may also be joined by =.
constexpr ToolkitOption kToolkit[] = {
    {"platform", true, false},
    {"style", true, true},
    {"reverse", false, false},
};

using Options = std::vector<std::pair<int, std::string>>;
using Words = std::vector<std::string>;

struct Case {
  const char* name;
  Words arguments;
  // Id and value of each option, in the order given. An option that takes no value and one given
  // an empty value, as in "--threads=", both have "" here.
  Options options;
  Words operands;
  // The toolkit's arguments word for word, with their values as separate or joined as they came.
  Words toolkit;
  // Empty when there is no fault; otherwise the whole message, with no program name in front.
  std::string error;
};

Options OptionsOf(const ParsedArguments& parsed) {
  Options options;
  for (const ParsedOption& option : parsed.options) options.emplace_back(option.id, option.value);
  return options;
}

void Expect(const Case& c, bool optionsEndAtFirstOperand) {
  SCOPED_TRACE(c.name);
  const ParsedArguments parsed =
      ParseArguments(c.arguments, {kOptions, kToolkit, optionsEndAtFirstOperand});
  // Options read before a fault are still reported: "-ix" gives kIgnoreCase as well as the error
  // about x.
  EXPECT_EQ(OptionsOf(parsed), c.options);
  EXPECT_EQ(parsed.error, c.error);
  EXPECT_EQ(parsed.toolkitArguments, c.toolkit);
  // After a fault nothing further is read, so no operand is reported.
  EXPECT_EQ(parsed.operands, c.error.empty() ? c.operands : Words{});
}

TEST(OptionParserTest, ReadsOptionsAndOperandsAsGetoptLongDoes) {
  // In a cluster, the first letter that takes a value takes all the rest: "-ij2V" is -i and then
  // -j with "2V", so no -V is seen. A value in the next argument is taken even when it begins with
  // a dash. A long name may be cut short while only one fits, and an exact name wins, so "--lf" is
  // not held up by "lf-strict". After "--", toolkit words are operands like anything else.
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, ""},
      {"operands alone", {"a", "b"}, {}, {"a", "b"}, {}, ""},
      {"long and short", {"--help", "-V"}, {{kHelp, ""}, {kVersion, ""}}, {}, {}, ""},
      {"options after operands",
       {"a", "-i", "b", "--lf"},
       {{kIgnoreCase, ""}, {kLf, ""}},
       {"a", "b"},
       {},
       ""},
      {"short options joined",
       {"-iVh"},
       {{kIgnoreCase, ""}, {kVersion, ""}, {kHelp, ""}},
       {},
       {},
       ""},
      {"value joined to a short option", {"-j4"}, {{kThreads, "4"}}, {}, {}, ""},
      {"value after a short option", {"-j", "4"}, {{kThreads, "4"}}, {}, {}, ""},
      {"value that begins with a dash", {"-j", "-i"}, {{kThreads, "-i"}}, {}, {}, ""},
      {"value ends a cluster", {"-ij2V"}, {{kIgnoreCase, ""}, {kThreads, "2V"}}, {}, {}, ""},
      {"value after =", {"--threads=8"}, {{kThreads, "8"}}, {}, {}, ""},
      {"empty value after =", {"--threads="}, {{kThreads, ""}}, {}, {}, ""},
      {"value after a long option", {"--threads", "8"}, {{kThreads, "8"}}, {}, {}, ""},
      {"a unique prefix",
       {"--he", "--ig", "--t=2"},
       {{kHelp, ""}, {kIgnoreCase, ""}, {kThreads, "2"}},
       {},
       {},
       ""},
      {"an exact name beats a longer one", {"--lf"}, {{kLf, ""}}, {}, {}, ""},
      {"a prefix of the longer one only", {"--lf-"}, {{kLfStrict, ""}}, {}, {}, ""},
      {"-- ends the options", {"--", "--help", "-i"}, {}, {"--help", "-i"}, {}, ""},
      {"-- after operands", {"a", "--", "-b"}, {}, {"a", "-b"}, {}, ""},
      {"a second -- is an operand", {"--", "--"}, {}, {"--"}, {}, ""},
      {"- alone is an operand", {"-", "-i"}, {{kIgnoreCase, ""}}, {"-"}, {}, ""},
      {"an empty argument is an operand", {""}, {}, {""}, {}, ""},
      {"bytes that are not UTF-8 stay",
       {"caf\xe9", "-j\xff"},
       {{kThreads, "\xff"}},
       {"caf\xe9"},
       {},
       ""},
      {"toolkit option with its value",
       {"-platform", "offscreen", "a"},
       {},
       {"a"},
       {"-platform", "offscreen"},
       ""},
      {"toolkit value that looks like an option",
       {"-platform", "--help"},
       {},
       {},
       {"-platform", "--help"},
       ""},
      {"toolkit value joined by =",
       {"-style=Fusion", "-reverse"},
       {},
       {},
       {"-style=Fusion", "-reverse"},
       ""},
      {"toolkit options among the program's",
       {"-i", "-style", "Windows", "--lf"},
       {{kIgnoreCase, ""}, {kLf, ""}},
       {},
       {"-style", "Windows"},
       ""},
      {"a toolkit option after -- is an operand", {"--", "-reverse"}, {}, {"-reverse"}, {}, ""},
  };
  for (const Case& c : cases) Expect(c, false);
}

TEST(OptionParserTest, FaultsInGetoptLongsWords) {
  // An unknown long option is quoted as typed, "=1" included, but a recognised one is given its
  // full name, so "--he=all" speaks of '--help'. An ambiguous beginning lists what fits in the
  // order of the table: "--ver" fits version and then verbose. "-plat" is not a toolkit option's
  // whole name, so it is read as short options and fails at p.
  const Case cases[] = {
      {"unknown long option", {"--frob"}, {}, {}, {}, "unrecognized option '--frob'"},
      {"unknown long option with a value",
       {"--frob=1"},
       {},
       {},
       {},
       "unrecognized option '--frob=1'"},
      {"unknown short option", {"-x"}, {}, {}, {}, "invalid option -- 'x'"},
      {"unknown letter after known ones",
       {"-ix"},
       {{kIgnoreCase, ""}},
       {},
       {},
       "invalid option -- 'x'"},
      {"a value for an option that takes none, by its full name",
       {"--he=all"},
       {},
       {},
       {},
       "option '--help' doesn't allow an argument"},
      {"long option without its value",
       {"--threads"},
       {},
       {},
       {},
       "option '--threads' requires an argument"},
      {"short option without its value", {"-j"}, {}, {}, {}, "option requires an argument -- 'j'"},
      {"ambiguous prefix",
       {"--ver"},
       {},
       {},
       {},
       "option '--ver' is ambiguous; possibilities: '--version' '--verbose'"},
      {"an exact name with a value it cannot take",
       {"--lf=x"},
       {},
       {},
       {},
       "option '--lf' doesn't allow an argument"},
      {"toolkit option without its value",
       {"-platform"},
       {},
       {},
       {},
       "option '-platform' requires an argument"},
      {"a toolkit option with two dashes is unknown",
       {"--platform", "x"},
       {},
       {},
       {},
       "unrecognized option '--platform'"},
      {"part of a toolkit option's word is short options",
       {"-plat"},
       {},
       {},
       {},
       "invalid option -- 'p'"},
      {"what follows a fault is not read",
       {"--help", "--frob", "--version", "a"},
       {{kHelp, ""}},
       {},
       {},
       "unrecognized option '--frob'"},
  };
  for (const Case& c : cases) Expect(c, false);
}

TEST(OptionParserTest, OptionsEndAtTheFirstOperandWhenAsked) {
  // Here the first operand ends the options, and everything after it stays as written: "-x" would
  // be a fault before "a" but is an operand behind it. A "--" that comes later is kept too, and a
  // lone "-" counts as the first operand.
  const Case cases[] = {
      {"options before the operand",
       {"-i", "a", "--lf", "-x"},
       {{kIgnoreCase, ""}},
       {"a", "--lf", "-x"},
       {},
       ""},
      {"-- after the operand is an operand", {"a", "--", "b"}, {}, {"a", "--", "b"}, {}, ""},
      {"- is the first operand", {"-", "-i"}, {}, {"-", "-i"}, {}, ""},
      {"a toolkit option after the operand too", {"a", "-reverse"}, {}, {"a", "-reverse"}, {}, ""},
  };
  for (const Case& c : cases) Expect(c, true);
}

TEST(OptionParserTest, ByteSizesAreWholeNumbersWithBinarySuffixes) {
  constexpr std::uint64_t kMost = UINT64_MAX;
  // Digits are decimal, so "007" is 7, and K, M, G and T multiply by 2^10, 2^20, 2^30 and 2^40.
  // The product must fit in 64 bits: 16777215T is (2^24 - 1) * 2^40 and fits, 16777216T is 2^64
  // and does not. Zero is refused like a malformed number. Of the small letters tried, k is taken
  // and m is not.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"1", 1},
      {"268435456", std::uint64_t{256} << 20},
      {"007", 7},
      {"1K", 1024},
      {"1k", 1024},
      {"3KiB", 3 * 1024},
      {"64M", std::uint64_t{64} << 20},
      {"64MiB", std::uint64_t{64} << 20},
      {"2G", std::uint64_t{2} << 30},
      {"2GiB", std::uint64_t{2} << 30},
      {"5T", std::uint64_t{5} << 40},
      {"5TiB", std::uint64_t{5} << 40},
      {"18446744073709551615", kMost},
      {"16777215T", std::uint64_t{16777215} << 40},
      // One past the largest, as a number and through each suffix.
      {"18446744073709551616", std::nullopt},
      {"16777216T", std::nullopt},
      {"17179869184G", std::nullopt},
      {"18014398509481984K", std::nullopt},
      {"0", std::nullopt},
      {"0K", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5G", std::nullopt},
      {"1m", std::nullopt},
      {"1KB", std::nullopt},
      {"1Ki", std::nullopt},
      {"1KiBs", std::nullopt},
      {"1KK", std::nullopt},
      {"0x10", std::nullopt},
      // No argument holds a NUL, but the parser must not stop at one.
      {std::string_view("1\0", 2), std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    // Every refusal gives the same empty optional, so a caller can't tell an overflow from a
    // misspelling by the result.
    EXPECT_EQ(ParseByteSize(text), bytes);
  }
}

TEST(OptionParserTest, ArgumentsOfLeavesOutTheProgramsName) {
  // Laid out as main receives it, with a null pointer after the last argument. The empty argument
  // and "--" must come through unchanged, because giving them a meaning is left to ParseArguments.
  const char* argv[] = {"quorvale", "caf\xe9", "", "--", nullptr};
  EXPECT_EQ(ArgumentsOf(4, argv), (Words{"caf\xe9", "", "--"}));
  // With a count of 0 there is not even a name to leave out, so the result must be empty although
  // `argv` has entries.
  EXPECT_EQ(ArgumentsOf(0, argv), Words{});
}

}  // namespace
}  // namespace quorvale
