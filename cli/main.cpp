// SPDX-License-Identifier: MIT
// quorvale-count: prints how many lines of each FILE begin with "Message-ID:".
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "count_run.h"
#include "ordered_jobs.h"
#include "quorvale/option_parser.h"
#include "quorvale/program_output.h"
#include "quorvale/rule_notes.h"
#include "quorvale/standard_descriptors.h"

namespace {

constexpr std::string_view kProgram = "quorvale-count";
constexpr std::string_view kStandardInputName = "(standard input)";
constexpr int kExitSuccess = 0;
constexpr int kExitTrouble = 2;

enum Option { kHelp, kVersion, kThreads, kUnixLineEnds, kIgnoreCase, kMemoryLimit };
constexpr quorvale::OptionSpec kOptions[] = {
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
    {"threads", 'j', true, kThreads},
    {"lf", 0, false, kUnixLineEnds},
    {"ignore-case", 'i', false, kIgnoreCase},
    {"memory-limit", 0, true, kMemoryLimit},
};

constexpr std::string_view kUsageLine = "Usage: quorvale-count [OPTION]... [FILE]...\n";

constexpr std::string_view kHelpBody =
    "Count the posts of news exports: the lines that begin with \"Message-ID:\".\n"
    "Example: quorvale-count news.txt\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. With more than one\n"
    "FILE, print FILE:COUNT for each; otherwise print the count alone.\n"
    "\n"
    "A line ends at CR or CR LF; a lone LF is an ordinary byte, so a file with\n"
    "LF-only (Unix) line ends is one line, unless --lf is given. Byte 26\n"
    "(Ctrl+Z) ends the data. The marker is compared byte for byte, unless -i is\n"
    "given. When --lf, -i or both would count more lines of a FILE, a note on\n"
    "standard error says how many more and names the option.\n"
    "\n"
    "A FILE compressed with gzip, xz, lzma, zstd, bzip2, lz4, lzip or compress\n"
    "is counted as the export it holds, and each file in a zip, tar, 7z, cpio,\n"
    "ar, ISO 9660, xar, cab, lha, warc or rar archive as an export of its own,\n"
    "the counts added up, also when the files or archives are packed again;\n"
    "they are recognised by their first bytes, on standard input too. A damaged\n"
    "one is an error, never a partial count.\n"
    "\n"
    "      --lf           a lone LF ends a line too (Unix line ends): CR, CR LF\n"
    "                     and LF each end one, and CR LF is one line end\n"
    "  -i, --ignore-case  a line counts when it begins with \"Message-ID:\" in\n"
    "                     any ASCII case (\"Message-Id:\", \"MESSAGE-ID:\")\n"
    "  -j, --threads=N    count with N threads (1 to 256); by default one per\n"
    "                     processor this process may run on, at most 8.\n"
    "                     Several FILEs are counted at once; a large FILE whose\n"
    "                     data is in memory is split across the threads; -j 1\n"
    "                     reads every FILE in one pass, one after another\n"
    "      --memory-limit=SIZE\n"
    "                     the memory each decoder of a compressed FILE or\n"
    "                     archive may use for the dictionary or window its data\n"
    "                     needs (xz -9 needs 65 MiB, zstd --long=31 2 GiB),\n"
    "                     256 MiB by default; data that needs more is an error\n"
    "                     that says how much. SIZE is in bytes, or with a suffix\n"
    "                     K, M, G or T (or KiB, MiB ...; 1K = 1024). A zip's\n"
    "                     directory is held within 64 MiB whatever the limit\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "  --                 end of options: a FILE that begins with \"-\" may follow\n"
    "\n"
    "Exit status is 0 when every FILE was counted, 2 when any could not be or\n"
    "when the arguments or the output failed.\n";

quorvale::DescriptorOutput standardOutput(STDOUT_FILENO);
quorvale::DescriptorOutput standardError(STDERR_FILENO);

// GNU style: the program, the subject and the system's words, no full stop.
std::string Complaint(std::string_view subject, std::string_view text) {
  std::string line;
  line.append(kProgram).append(": ").append(subject).append(": ");
  line.append(text).push_back('\n');
  return line;
}

// Output that failed is reported once, with the exit status of any trouble.
int FinishWithOutput(int status) {
  if (standardOutput.Error() == 0) return status;
  standardError.Write(quorvale::WriteErrorText(kProgram, standardOutput.Error()));
  return kExitTrouble;
}

// What was wrong with the arguments, and where help is found.
int UsageError(std::string_view error) {
  standardError.Write(quorvale::UsageErrorText(kProgram, error));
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

// Lets the operands that name standard input read it one after another, in
// the order given, whichever threads count them.
class StandardInputTurns {
 public:
  // Waits until every earlier operand that reads standard input is done.
  void Await(std::size_t turn) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return next_ == turn; });
  }

  void Done() {
    const std::lock_guard lock(mutex_);
    ++next_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
};

// Counts one operand as `options` say; its output line and messages are the
// report's, to be written in the operands' order.
quorvale::cli::JobReport CountOperand(std::string_view operand, bool withName,
                                      quorvale::ReaderOptions options) {
  quorvale::cli::JobReport report;
  const bool isStandardInput = operand == "-";
  const std::string_view name = isStandardInput ? kStandardInputName : operand;
  // The reader takes an empty path as standard input; an empty operand names
  // no file, and must not quietly count whatever standard input holds.
  if (operand.empty()) {
    report.messages = Complaint(name, std::strerror(ENOENT));
    report.succeeded = false;
    return report;
  }
  const quorvale::cli::CountOutcome outcome =
      quorvale::cli::CountSource(isStandardInput ? std::string_view{} : operand, options);
  // A complete count stays right even when the close after it failed.
  if (outcome.count) report.output = CountLine(name, withName, *outcome.count);
  if (outcome.count && !outcome.error) {
    for (const quorvale::RuleNote& note :
         quorvale::RuleNotesOf(outcome.notes.rules, outcome.notes.counts)) {
      report.messages += Complaint(name, quorvale::RuleNoteText(note));
    }
  }
  if (outcome.error) {
    report.messages += Complaint(name, *outcome.error);
    report.succeeded = false;
  }
  return report;
}

// Reads N of -j N: a whole number from 1 to kMostThreads.
constexpr unsigned kMostThreads = 256;
bool ParseThreads(std::string_view text, unsigned& threads) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMostThreads)
    return false;
  threads = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A file counted must not take the number of a closed standard descriptor.
  quorvale::ReserveStandardDescriptors();
  const std::vector<std::string> arguments = quorvale::ArgumentsOf(argc, argv);
  // Options may follow operands, as with GNU tools, unless POSIXLY_CORRECT.
  const quorvale::ParsedArguments parsed = quorvale::ParseArguments(
      arguments, {kOptions, {}, std::getenv("POSIXLY_CORRECT") != nullptr});
  unsigned threads = quorvale::DefaultThreadCount();
  // What every count of this run is set up with; its threads are shared out
  // once the operands are known.
  quorvale::ReaderOptions options;
  // In the order given, as getopt_long would hand them over: --help before a
  // fault after it still prints the help.
  for (const quorvale::ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kHelp:
        standardOutput.Write(kUsageLine);
        standardOutput.Write(kHelpBody);
        return FinishWithOutput(kExitSuccess);
      case kVersion:
        standardOutput.Write(quorvale::VersionText(kProgram));
        return FinishWithOutput(kExitSuccess);
      case kUnixLineEnds:
        options.rules.unixLineEnds = true;
        break;
      case kIgnoreCase:
        options.rules.ignoreCase = true;
        break;
      case kThreads:
        if (!ParseThreads(option.value, threads)) {
          return UsageError("invalid number of threads: '" + option.value + "'");
        }
        break;
      case kMemoryLimit: {
        const std::optional<std::uint64_t> limit = quorvale::ParseByteSize(option.value);
        if (!limit) return UsageError("invalid memory limit: '" + option.value + "'");
        options.memoryLimit = *limit;
        break;
      }
    }
  }
  if (!parsed.error.empty()) return UsageError(parsed.error);
  std::vector<std::string_view> operands(parsed.operands.begin(), parsed.operands.end());

  if (operands.empty()) operands.push_back("-");
  const bool withNames = operands.size() > 1;
  // Several operands share the threads; each count gets its part of them.
  const auto counting = static_cast<unsigned>(std::min<std::size_t>(threads, operands.size()));
  options.threads = std::max(1u, threads / counting);
  std::vector<std::size_t> inputTurn(operands.size(), 0);
  std::size_t inputs = 0;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (operands[i] == "-") inputTurn[i] = inputs++;
  }
  StandardInputTurns standardInput;
  int status = kExitSuccess;
  quorvale::cli::RunJobsInOrder(
      operands.size(), threads,
      [&](std::size_t i) {
        if (operands[i] != "-") return CountOperand(operands[i], withNames, options);
        standardInput.Await(inputTurn[i]);
        quorvale::cli::JobReport report = CountOperand(operands[i], withNames, options);
        standardInput.Done();
        return report;
      },
      [&](std::size_t, const quorvale::cli::JobReport& report) {
        standardOutput.Write(report.output);
        standardError.Write(report.messages);
        if (!report.succeeded) status = kExitTrouble;
        // Nobody reads the results any more: stop at once rather than count on.
        return standardOutput.Error() == 0;
      });
  return FinishWithOutput(status);
}
