// SPDX-License-Identifier: MIT
// quorvale-count: prints how many lines of each FILE begin with "Message-ID:".
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "count_run.h"
#include "quorvale/standard_descriptors.h"

namespace {

constexpr std::string_view kProgram = "quorvale-count";
constexpr std::string_view kStandardInputName = "(standard input)";
constexpr int kExitSuccess = 0;
constexpr int kExitTrouble = 2;

constexpr std::string_view kUsageLine = "Usage: quorvale-count [OPTION]... [FILE]...\n";

constexpr std::string_view kHelpBody =
    "Count the posts of news exports: the lines that begin with \"Message-ID:\".\n"
    "Example: quorvale-count news.txt\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. With more than one\n"
    "FILE, print FILE:COUNT for each; otherwise print the count alone.\n"
    "\n"
    "A line ends at CR or CR LF; a lone LF is an ordinary byte, so a file with\n"
    "LF-only (Unix) line ends is one line. Byte 26 (Ctrl+Z) ends the data. The\n"
    "marker is compared byte for byte. When a FILE counts 0 but has the marker\n"
    "right after a lone LF in its first 16 MiB, a note on standard error says\n"
    "so; standard input gets no such note.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "  --             end of options: a FILE that begins with \"-\" may follow\n"
    "\n"
    "Exit status is 0 when every FILE was counted, 2 when any could not be or\n"
    "when the arguments or the output failed.\n";

constexpr std::string_view kVersionText =
    "quorvale-count (Quorvale) " QUORVALE_VERSION
    "\n"
    "Copyright (C) 2026 The Quorvale authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view kLineEndNote =
    "note: no line starts with \"Message-ID:\"; the file has Unix (LF) line ends, "
    "and only CR or CR LF ends a line";

// Writes straight to a descriptor so that each result is out before the next
// file is opened, and a failed write is seen where it happens rather than at
// exit. Remembers the first errno that stopped it.
class Output {
 public:
  explicit Output(int fd) noexcept : fd_(fd) {}

  bool Write(std::string_view bytes) noexcept {
    while (error_ == 0 && !bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      // No progress and no errno: give up rather than spin.
      if (written == 0) error_ = EIO;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return error_ == 0;
  }

  int Error() const noexcept { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

Output standardOutput(STDOUT_FILENO);
Output standardError(STDERR_FILENO);

// GNU style: the program, the subject and the system's words, no full stop.
void Complain(std::string_view subject, std::string_view text) {
  std::string line;
  line.append(kProgram).append(": ").append(subject).append(": ");
  line.append(text).push_back('\n');
  standardError.Write(line);
}

// Output that failed is reported once, with the exit status of any trouble.
int FinishWithOutput(int status) {
  if (standardOutput.Error() == 0) return status;
  Complain("write error", std::strerror(standardOutput.Error()));
  return kExitTrouble;
}

// getopt_long has said what was wrong with the arguments.
int UsageError() {
  std::string text;
  text.append("Try '").append(kProgram).append(" --help' for more information.\n");
  standardError.Write(text);
  return kExitTrouble;
}

std::string CountLine(std::string_view name, bool withName, std::int32_t count) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, count);
  std::string line;
  if (withName) line.append(name).push_back(':');
  line.append(digits, end).push_back('\n');
  return line;
}

// Counts one operand and prints its result; false when it failed.
bool CountOperand(std::string_view operand, bool withName) {
  const bool isStandardInput = operand == "-";
  const std::string_view name = isStandardInput ? kStandardInputName : operand;
  // The reader takes an empty path as standard input; an empty operand names
  // no file, and must not quietly count whatever standard input holds.
  if (operand.empty()) {
    Complain(name, std::strerror(ENOENT));
    return false;
  }
  const quorvale::cli::CountOutcome outcome =
      quorvale::cli::CountSource(isStandardInput ? std::string_view{} : operand);
  // A complete count stays right even when the close after it failed.
  if (outcome.count) standardOutput.Write(CountLine(name, withName, *outcome.count));
  // Only a file can be read twice; a count of 0 is rare, so the second read is too.
  if (outcome.count == 0 && !outcome.error && !isStandardInput &&
      quorvale::cli::HasMarkerAfterLoneLf(std::string(operand))) {
    Complain(name, kLineEndNote);
  }
  if (!outcome.error) return true;
  Complain(name, *outcome.error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A file counted must not take the number of a closed standard descriptor.
  quorvale::ReserveStandardDescriptors();
  // getopt_long names the program by argv[0] in its messages, and permutes
  // the arguments: it gets a copy that names the counter as Complain does.
  std::vector<char*> arguments(argv, argv + argc);
  std::string programName(kProgram);
  arguments.push_back(nullptr);
  if (argc > 0) arguments[0] = programName.data();
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // Options may follow operands, as with GNU tools (unless POSIXLY_CORRECT).
  opterr = 1;
  for (;;) {
    const int option = getopt_long(argc, arguments.data(), "hV", kLongOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case 'h':
        standardOutput.Write(kUsageLine);
        standardOutput.Write(kHelpBody);
        return FinishWithOutput(kExitSuccess);
      case 'V':
        standardOutput.Write(kVersionText);
        return FinishWithOutput(kExitSuccess);
      default:
        return UsageError();
    }
  }
  std::vector<std::string_view> operands;
  for (int i = optind; i < argc; ++i) operands.emplace_back(arguments[static_cast<std::size_t>(i)]);

  if (operands.empty()) operands.push_back("-");
  const bool withNames = operands.size() > 1;
  int status = kExitSuccess;
  for (const std::string_view operand : operands) {
    if (!CountOperand(operand, withNames)) status = kExitTrouble;
    // Nobody reads the results any more: stop at once rather than count on.
    if (standardOutput.Error() != 0) break;
  }
  return FinishWithOutput(status);
}
