// SPDX-License-Identifier: MIT
// quorvale_make_export: writes a synthetic news export and prints its count,
// for the scripts, the end-to-end tests and the benchmarks.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export_writer.h"

namespace {

// Turns the command line into an ExportShape and a CountRules, hands both to WriteExport and
// prints the count it returns. The parsing functions check one value each, store it through a
// reference and tell main by their result whether to go on, so a wrong command line ends the run
// before WriteExport is called. The exit status is 0 for success, 1 when the export or the
// printing fails and 2 for a wrong command line.
constexpr const char* kUsage =
    "Usage: quorvale_make_export OUT_FILE SIZE_MIB [--seed N] [--eol crlf|cr|lf|mixed]\n"
    "                            [--case exact|mixed] [--lf] [-i|--ignore-case]\n"
    "Writes whole articles until the file holds at least SIZE_MIB MiB (a decimal\n"
    "number) and prints how many of its lines begin with \"Message-ID:\".\n"
    "  --seed N       the generator's seed (default 1): the same seed, the same bytes\n"
    "  --eol E        line ends: CR LF (default), CR, LF, or CR LF and CR mixed\n"
    "  --case C       each article's own \"Message-ID:\" spelled exactly (default),\n"
    "                 or in one of four cases chosen article by article\n"
    "  --lf           print the count with a lone LF ending a line too\n"
    "  -i, --ignore-case\n"
    "                 print the count with the marker matched in any ASCII case\n";

// Hands back the exit status, so that main can end with `return Usage()`. The text goes to
// standard error because standard output carries the count that scripts read.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// An unknown word returns false and leaves `lineEnds` as it was.
bool ParseEol(std::string_view text, quorvale::test::LineEnds& lineEnds) {
  using quorvale::test::LineEnds;
  if (text == "crlf")
    lineEnds = LineEnds::CrLf;
  else if (text == "cr")
    lineEnds = LineEnds::Cr;
  else if (text == "lf")
    lineEnds = LineEnds::Lf;
  else if (text == "mixed")
    lineEnds = LineEnds::Mixed;
  else
    return false;
  return true;
}

bool ParseCase(std::string_view text, quorvale::test::HeaderCase& headerCase) {
  using quorvale::test::HeaderCase;
  if (text == "exact")
    headerCase = HeaderCase::Exact;
  else if (text == "mixed")
    headerCase = HeaderCase::Mixed;
  else
    return false;
  return true;
}

bool ParseSize(const char* text, std::uint64_t& bytes) {
  char* end = nullptr;
  // strtod stops at the first character it cannot use, so the check below accepts "0.5" but
  // refuses "5x" and the empty text.
  const double mib = std::strtod(text, &end);
  // A size of a petabyte or more is a typing error, not an export.
  if (end == text || *end != '\0' || !std::isfinite(mib) || mib < 0 || mib >= 1e9) return false;
  // The bound above keeps the product well within 64 bits. A fraction of a byte is cut off: "0.5"
  // gives 524288.
  bytes = static_cast<std::uint64_t>(mib * 1024 * 1024);
  return true;
}

bool ParseSeed(std::string_view text, std::uint64_t& seed) {
  // from_chars accepts no sign or leading blank and reports a number beyond 64 bits as an error;
  // comparing `end` refuses leftovers, as in "12x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  quorvale::test::ExportShape shape;
  quorvale::CountRules rules;
  const char* path = nullptr;
  const char* size = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--lf") {
      rules.unixLineEnds = true;
    } else if (arg == "-i" || arg == "--ignore-case") {
      rules.ignoreCase = true;
    } else if (arg == "--seed" || arg == "--eol" || arg == "--case") {
      if (i + 1 == argc) return Usage();
      // The next word is the value even when it begins with a dash, and advancing `i` keeps the
      // loop from reading it again as an option or a path.
      const std::string_view value = argv[++i];
      const bool parsed = arg == "--seed"  ? ParseSeed(value, shape.seed)
                          : arg == "--eol" ? ParseEol(value, shape.lineEnds)
                                           : ParseCase(value, shape.headerCase);
      if (!parsed) return Usage();
    } else if (arg.starts_with("-") && arg != "-") {
      return Usage();
    } else if (path == nullptr) {
      path = argv[i];
    } else if (size == nullptr) {
      size = argv[i];
    } else {
      return Usage();
    }
  }
  if (path == nullptr || size == nullptr || !ParseSize(size, shape.size)) return Usage();

  const auto count = quorvale::test::WriteExport(path, shape, rules);
  if (!count) {
    std::perror(path);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(*count));
  // printf may only have filled the buffer, so a failed write can first show at the flush; without
  // this check a lost count would pass for success.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
