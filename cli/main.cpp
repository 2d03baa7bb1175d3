// SPDX-License-Identifier: MIT
// quorvale-count: prints how many lines of each FILE begin with "Message-ID:".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "count_run.h"
#include "quorvale/count_lines.h"
#include "quorvale/counts_in_order.h"
#include "quorvale/distinct_ids.h"
#include "quorvale/errors.h"
#include "quorvale/folder_walk.h"
#include "quorvale/option_parser.h"
#include "quorvale/program_output.h"
#include "quorvale/rule_notes.h"
#include "quorvale/standard_descriptors.h"

namespace {

constexpr std::string_view kProgram = "quorvale-count";
constexpr std::string_view kStandardInputName = "(standard input)";
constexpr int kExitSuccess = 0;
constexpr int kExitTrouble = 2;

enum Option {
  kHelp,
  kVersion,
  kThreads,
  kUnixLineEnds,
  kIgnoreCase,
  kMemoryLimit,
  kRecursive,
  kFollowAllLinks,
  kInclude,
  kExclude,
  kExcludeFolder,
  kTotal,
  kNull,
  kWithFileName,
  kNoFileName,
  kMembers,
  kUnique,
};
constexpr quorvale::OptionSpec kOptions[] = {
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
    {"threads", 'j', true, kThreads},
    {"lf", 0, false, kUnixLineEnds},
    {"ignore-case", 'i', false, kIgnoreCase},
    {"memory-limit", 0, true, kMemoryLimit},
    {"recursive", 'r', false, kRecursive},
    {"dereference-recursive", 'R', false, kFollowAllLinks},
    {"include", 0, true, kInclude},
    {"exclude", 0, true, kExclude},
    {"exclude-dir", 0, true, kExcludeFolder},
    {"total", 0, false, kTotal},
    {"null", 'Z', false, kNull},
    {"with-filename", 'H', false, kWithFileName},
    {"no-filename", 0, false, kNoFileName},
    {"members", 0, false, kMembers},
    {"unique", 'u', false, kUnique},
};

constexpr std::string_view kUsageLine = "Usage: quorvale-count [OPTION]... [FILE]...\n";

constexpr std::string_view kHelpBody =
    "Count the posts of news exports: the lines that begin with \"Message-ID:\".\n"
    "Example: quorvale-count news.txt\n"
    "Example: quorvale-count -r --lf -i --total ~/Mail\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. With more than one\n"
    "FILE, or a folder counted with -r, print FILE:COUNT for each; otherwise\n"
    "print the count alone. There is no -c: the count is what is always printed.\n"
    "\n"
    "A line ends at CR or CR LF; a lone LF is an ordinary byte, so a file with\n"
    "LF-only (Unix) line ends is one line, unless --lf is given. Byte 26\n"
    "(Ctrl+Z) ends the data. The marker is compared byte for byte, unless -i is\n"
    "given. When --lf, -i or both would count more lines of a FILE, a note on\n"
    "standard error says how many more and names the option (with --total,\n"
    "one note of the sum).\n"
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
    "                     processor this process may run on, at most 16 for\n"
    "                     one FILE and 8 for many at once.\n"
    "                     Several FILEs are counted at once; a large FILE whose\n"
    "                     data is in memory is split across the threads, and\n"
    "                     a zip's members are counted side by side; -j 1\n"
    "                     reads every FILE in one pass, one after another\n"
    "      --memory-limit=SIZE\n"
    "                     the memory each decoder of a compressed FILE or\n"
    "                     archive may use for the dictionary or window its data\n"
    "                     needs (xz -9 needs 65 MiB, zstd --long=31 2 GiB),\n"
    "                     256 MiB by default; data that needs more is an error\n"
    "                     that says how much. SIZE is in bytes, or with a suffix\n"
    "                     K, M, G or T (or KiB, MiB ...; 1K = 1024). A zip's\n"
    "                     directory is held within 64 MiB whatever the limit\n"
    "  -r, --recursive    count every file below each FILE that is a folder,\n"
    "                     folder by folder, names in byte order; links below\n"
    "                     are not followed, devices, FIFOs and sockets below\n"
    "                     are skipped. With no FILE, count the working folder\n"
    "  -R, --dereference-recursive\n"
    "                     the same, following every link; a folder met again\n"
    "                     is counted once, with a warning\n"
    "      --include=GLOB\n"
    "                     count only files whose base name matches GLOB\n"
    "      --exclude=GLOB\n"
    "                     skip files whose base name matches GLOB; of several\n"
    "                     --include and --exclude the last that matches decides\n"
    "      --exclude-dir=GLOB\n"
    "                     skip folders whose base name matches GLOB. A FILE\n"
    "                     given is matched by its whole name and by each part\n"
    "                     after a \"/\", as grep does\n"
    "      --total        print only the sum of every file's count; when a\n"
    "                     file fails, the sum of the others is printed, the\n"
    "                     error reported, and the exit status is 2\n"
    "  -H, --with-filename\n"
    "                     print FILE:COUNT even for one FILE\n"
    "      --no-filename  print the counts alone even for several\n"
    "  -Z, --null         end each file name with a zero byte instead of \":\"\n"
    "  -u, --unique       count posts, not lines: each distinct Message-ID value\n"
    "                     once (from the first \"<\" after the marker through the\n"
    "                     next \">\", on its line or the folded lines that follow\n"
    "                     it; compared byte for byte); a marker with no value is\n"
    "                     a post of its own. With --total over everything\n"
    "                     counted, else for each line's own file or member.\n"
    "                     It holds about 18 bytes a post. Example:\n"
    "                     quorvale-count -u -r --total ~/News\n"
    "      --members      a line for each file in an archive, named as\n"
    "                     ARCHIVE{MEMBER}:COUNT (a member of a member as\n"
    "                     A{B}{C}; names are written as stored, braces and\n"
    "                     all); an archive with no file ARCHIVE:0; any other\n"
    "                     file FILE:COUNT. Example:\n"
    "                     quorvale-count --members list.tar.gz\n"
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

// How each file's line is printed.
struct LineForm {
  /// Whether every line names its file; otherwise only those found below a
  /// folder do.
  bool names = false;
  /// No line names its file (--no-filename).
  bool noNames = false;
  /// The byte after a name: ':', or 0 for -Z.
  char afterName = ':';
  /// A line for each member of an archive (--members), each named.
  bool members = false;
  /// Each line gives distinct posts (-u) rather than marked lines.
  bool unique = false;
  /// One line, the sum over everything counted (--total).
  bool totalOnly = false;
};

std::string CountLine(std::string_view name, bool withName, std::uint64_t count,
                      char afterName = ':') {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, count);
  std::string line;
  if (withName) line.append(name).push_back(afterName);
  line.append(digits, end).push_back('\n');
  return line;
}

// What one source left to pass on.
struct Report {
  std::string output;
  std::string messages;
  bool succeeded = true;
  /// Its count, for a total: marked lines, or with -u its distinct posts.
  std::uint64_t count = 0;
  /// With -u, the source's distinct values, for the run's own.
  quorvale::DistinctIds ids;
  /// With --total, what each choice of the rules counted, for its notes.
  quorvale::RuleCounts counts;
};

// One source's line and messages, as `form` says; `recursive` says whether
// folders were walked.
Report CountOperand(quorvale::SourceResult&& result, const LineForm& form, bool recursive) {
  Report report;
  const quorvale::FoundSource& source = result.source;
  const std::string_view operand = source.path;
  const bool isStandardInput = source.kind == quorvale::FoundSource::Kind::kStandardInput;
  const std::string_view name = isStandardInput ? kStandardInputName : operand;
  if (source.kind == quorvale::FoundSource::Kind::kFolderMetAgain) {
    std::string text(source.path);
    if (source.isLoop) {
      text += ": recursive directory loop";
    } else {
      text.append(": already counted as ").append(source.firstPath);
    }
    report.messages = Complaint("warning", text);
    return report;
  }
  if (source.kind == quorvale::FoundSource::Kind::kFailure) {
    report.messages = Complaint(name, std::strerror(source.error));
    report.succeeded = false;
    return report;
  }
  const bool withName = !form.noNames && (form.names || source.inFolder);
  quorvale::cli::CountOutcome outcome = quorvale::cli::OutcomeOf(std::move(result), recursive);
  // A complete count stays right even when the close after it failed.
  // With -u and --total only the run's merged set is counted, once, at the
  // end: a count of each file's own set would go unused.
  if (outcome.count && !form.unique) report.count = static_cast<std::uint64_t>(*outcome.count);
  if (outcome.count && form.unique && !form.totalOnly) report.count = outcome.notes.ids.Count();
  if (outcome.count && form.members && outcome.notes.members) {
    // An archive with no member still says that it was counted.
    if (outcome.notes.members->empty()) report.output = CountLine(name, true, 0, form.afterName);
    for (const quorvale::MemberCount& member : *outcome.notes.members) {
      report.output += form.unique ? CountLine(quorvale::MemberName(name, member.path), true,
                                               member.distinct, form.afterName)
                                   : quorvale::MemberCountLine(name, member, form.afterName);
    }
  } else if (outcome.count) {
    report.output = CountLine(name, withName || form.members, report.count, form.afterName);
  }
  // With --total the notes speak of the sum, once, at the end.
  if (outcome.count && !outcome.error && form.totalOnly) report.counts = outcome.notes.counts;
  if (outcome.count && !outcome.error && !form.totalOnly) {
    for (const quorvale::RuleNote& note :
         quorvale::RuleNotesOf(outcome.notes.rules, outcome.notes.counts)) {
      report.messages += Complaint(name, quorvale::RuleNoteText(note));
    }
  }
  if (outcome.error) {
    report.messages += Complaint(name, *outcome.error);
    report.succeeded = false;
  }
  if (outcome.count && form.unique) report.ids = std::move(outcome.notes.ids);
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
  // -j given: every count of the run takes that many, files or not.
  bool threadsGiven = false;
  // What every count of this run is set up with; its threads are shared out
  // once the operands are known.
  quorvale::ReaderOptions options;
  quorvale::WalkOptions walk;
  LineForm form;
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
        threadsGiven = true;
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
      case kRecursive:
        walk.folders = quorvale::WalkOptions::Folders::kRecursive;
        break;
      case kFollowAllLinks:
        walk.folders = quorvale::WalkOptions::Folders::kFollowAllLinks;
        break;
      case kInclude:
        walk.fileGlobs.push_back({quorvale::WalkOptions::Glob::Kind::kInclude, option.value});
        break;
      case kExclude:
        walk.fileGlobs.push_back({quorvale::WalkOptions::Glob::Kind::kExclude, option.value});
        break;
      case kExcludeFolder: {
        std::string glob = option.value;
        while (glob.size() > 1 && glob.back() == '/') glob.pop_back();
        walk.folderGlobs.push_back(std::move(glob));
        break;
      }
      case kTotal:
        form.totalOnly = true;
        break;
      case kNull:
        form.afterName = '\0';
        break;
      case kWithFileName:
        form.names = true;
        form.noNames = false;
        break;
      case kNoFileName:
        form.noNames = true;
        form.names = false;
        break;
      case kMembers:
        form.members = true;
        options.countEachMember = true;
        break;
      case kUnique:
        form.unique = true;
        options.collectMessageIds = true;
        break;
    }
  }
  if (!parsed.error.empty()) return UsageError(parsed.error);
  // A member's line is its archive's name and its own: it has no form
  // without a name.
  if (form.members && form.noNames) {
    return UsageError("--members names every line; it cannot go with --no-filename");
  }
  const std::vector<std::string>& operands = parsed.operands;
  const bool recursive = walk.folders != quorvale::WalkOptions::Folders::kAsFiles;

  if (operands.size() > 1 && !form.noNames) form.names = true;
  // Without folders the operands share the threads, each count its part;
  // a walk may find any number of files, and a large one among them may
  // still be split.
  // Many files at once gain nothing past DefaultFileThreadCount's threads.
  unsigned runners = threadsGiven ? threads : quorvale::DefaultFileThreadCount();
  if (!recursive) {
    runners = static_cast<unsigned>(
        std::min<std::size_t>(runners, std::max<std::size_t>(1, operands.size())));
    options.threads = std::max(1u, threads / runners);
  } else {
    options.threads = threads;
  }
  int status = kExitSuccess;
  std::uint64_t total = 0;
  // With -u and --total, the distinct values of every source, merged as
  // each is delivered.
  quorvale::DistinctIds runIds;
  // With --total, what each choice of the rules counted in every file.
  quorvale::RuleCounts runCounts;
  std::exception_ptr deliveryFailure;
  // Lines into a pipe or a file are gathered and written 16 KiB at a time,
  // as grep does: a spool of small files otherwise took a write for each. A
  // terminal or a device gets each line at once, so that a failure stops
  // the run before the next file. A message on standard error writes the
  // lines before it first, so that the two stay in order where they meet.
  constexpr std::size_t kGathered = 16 * 1024;
  struct stat output {};
  const bool gather =
      fstat(STDOUT_FILENO, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISREG(output.st_mode));
  std::string lines;
  const auto writeLines = [&] {
    if (!lines.empty()) standardOutput.Write(lines);
    lines.clear();
  };
  // No total is printed: it would leave out what could not be held.
  const auto outOfMemory = [&] {
    writeLines();
    standardError.Write(Complaint("error", std::strerror(ENOMEM)));
    return FinishWithOutput(kExitTrouble);
  };
  try {
    quorvale::CountSourcesInOrder(
        [&](const std::function<bool(quorvale::FoundSource &&)>& found) {
          quorvale::WalkOperands(operands, walk, found);
        },
        options, runners, quorvale::CountFoundSource,
        [&](quorvale::SourceResult&& result) {
          // Delivery raises nothing: the distinct values' memory running
          // out (the only thing here that can fail) stops the run.
          try {
            Report report = CountOperand(std::move(result), form, recursive);
            if (!report.succeeded) status = kExitTrouble;
            if (form.totalOnly && form.unique) {
              runIds.Merge(std::move(report.ids));
            } else if (form.totalOnly) {
              total += report.count;
            }
            if (form.totalOnly) {
              runCounts += report.counts;
            } else {
              lines += report.output;
            }
            if (!gather || lines.size() >= kGathered || !report.messages.empty()) writeLines();
            standardError.Write(report.messages);
          } catch (...) {
            deliveryFailure = std::current_exception();
            return false;
          }
          // Nobody reads the results any more: stop at once rather than count on.
          return standardOutput.Error() == 0;
        });
    if (deliveryFailure) std::rethrow_exception(deliveryFailure);
    if (form.totalOnly && form.unique) total = runIds.Count();
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  } catch (const quorvale::EOutOfMemory&) {
    return outOfMemory();
  }
  writeLines();
  if (form.totalOnly && standardOutput.Error() == 0) {
    standardOutput.Write(CountLine({}, false, total));
    for (const quorvale::RuleNote& note : quorvale::RuleNotesOf(options.rules, runCounts)) {
      std::string line(kProgram);
      line.append(": ").append(quorvale::RuleNoteText(note)).push_back('\n');
      standardError.Write(line);
    }
  }
  return FinishWithOutput(status);
}
