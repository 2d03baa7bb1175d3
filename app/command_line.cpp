// SPDX-License-Identifier: MIT
// Reading the window program's command line by the grammar both programs
// share, without an application object.
#include "command_line.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "paths.h"
#include "quorvale/option_parser.h"

namespace quorvale {

namespace {

// Each id has its row in kOptions and its case in ParseCommandLine; a new option needs both, and
// its lines in HelpText.
enum Option { kHelp, kVersion, kUnixLineEnds, kIgnoreCase, kMemoryLimit };

// Long name, short letter or 0 for none, whether a value follows, and the id that comes back in
// ParsedOption.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
    {"lf", 0, false, kUnixLineEnds},
    {"ignore-case", 'i', false, kIgnoreCase},
    {"memory-limit", 0, true, kMemoryLimit},
};

// The options QGuiApplication and QApplication document, with those of the
// X11 platform. None begins with h, V or i, so a word of them is never a
// cluster of the program's own short options.
constexpr ToolkitOption kQtOptions[] = {
    {"platform", true, false},        {"platformpluginpath", true, false},
    {"platformtheme", true, false},   {"plugin", true, false},
    {"qwindowgeometry", true, false}, {"qwindowicon", true, false},
    {"qwindowtitle", true, false},    {"reverse", false, false},
    {"session", true, false},         {"display", true, false},
    {"geometry", true, false},        {"style", true, true},
    {"stylesheet", true, true},       {"widgetcount", false, false},
};

// --help and --version ask for nothing else.
CommandLine Only(CommandLine::Action action) {
  // Starting from a fresh object drops the rules and the limit that earlier options had set.
  CommandLine commandLine;
  commandLine.action = action;
  return commandLine;
}

}  // namespace

// The options are gone through in the order the parser returns them, and the first that settles
// the matter returns at once: --help before a bad --memory-limit shows the help, after it the
// usage error stands. The Qt options and files are filled in only when nothing has gone wrong.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const QByteArray& currentDir, bool optionsEndAtFirstOperand) {
  const ParsedArguments parsed =
      ParseArguments(arguments, {kOptions, kQtOptions, optionsEndAtFirstOperand});

  CommandLine result;
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kHelp:
        // Returns without a look at the parser's error below, so help that was asked for is given
        // even if a later word is wrong.
        return Only(CommandLine::Action::Help);
      case kVersion:
        return Only(CommandLine::Action::Version);
      case kUnixLineEnds:
        result.rules.unixLineEnds = true;
        break;
      case kIgnoreCase:
        result.rules.ignoreCase = true;
        break;
      case kMemoryLimit: {
        // A size that cannot be read is an error and not replaced by the default, as the user
        // would otherwise count under another limit than the one typed.
        const std::optional<std::uint64_t> limit = ParseByteSize(option.value);
        if (!limit) {
          result.action = CommandLine::Action::UsageError;
          result.error = "invalid memory limit: '" + option.value + "'";
          return result;
        }
        // Given twice, the last limit stands; not given, the one CommandLine starts with stays.
        result.memoryLimit = *limit;
        break;
      }
    }
  }
  // Checked after the loop, so that a --help or --version the parser returned goes before its
  // error, and a bad memory limit does too.
  if (!parsed.error.empty()) {
    result.action = CommandLine::Action::UsageError;
    result.error = parsed.error;
    return result;
  }
  result.qtArguments = parsed.toolkitArguments;
  // A view of the caller's bytes, with their length given; it is used only within this call, while
  // currentDir is still there.
  const std::string_view here(currentDir.constData(), static_cast<std::size_t>(currentDir.size()));
  for (const std::string& operand : parsed.operands)
    result.files.push_back(QByteArray::fromStdString(AbsolutePath(operand, here)));
  // The first of the files once more, for a caller that wants just one; without operands it stays
  // as CommandLine sets it.
  if (!result.files.empty()) result.file = result.files.front();
  return result;
}

// `option` is given with its dash, as "-platform". The result is empty when the option is absent,
// and the last one counts when it is repeated: "-platform a -platform b" gives "b".
QByteArray QtOptionValue(const CommandLine& commandLine, std::string_view option) {
  QByteArray value;
  const std::vector<std::string>& arguments = commandLine.qtArguments;
  // Each option, then its value where it takes one apart: a value may look
  // like an option ("-qwindowtitle -platform").
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // kQtOptions holds the names without the dash, so one character is cut off before comparing. A
    // word with its value joined on, as "-style=NAME", equals none of them and is passed over
    // whole.
    const std::string_view word = std::string_view(arguments[i]).substr(1);
    const bool takesNext = std::any_of(std::begin(kQtOptions), std::end(kQtOptions),
                                       [&](const ToolkitOption& qtOption) {
                                         // The value has to be skipped for every option that takes
                                         // one, not just the one asked for. In "-qwindowtitle
                                         // -platform" the second word is a title, and must not be
                                         // read as an option.
                                         return qtOption.takesValue && qtOption.name == word;
                                       });
    // An option that is the last word has no value to give or to skip.
    if (!takesNext || i + 1 == arguments.size()) continue;
    if (arguments[i] == option) value = QByteArray::fromStdString(arguments[i + 1]);
    // Steps over the value; the loop's own step then leads to the next option.
    ++i;
  }
  return value;
}

std::string HelpText() {
  // Written by hand and not made from kOptions, so a change to an option, its short letter or the
  // default limit has to be made here too. Each line brings its own line end, the last one
  // included.
  return "Usage: quorvale [OPTION]... [FILE]...\n"
         "Open a window that counts the posts of a news export: the lines that\n"
         "begin with \"Message-ID:\". With FILE, the window starts with FILE chosen,\n"
         "as File > Open would choose it; press Run to count it. With a folder or\n"
         "several FILEs, Run counts the total over every file below or given, as\n"
         "quorvale-count -r --total does. A relative FILE is taken in the current\n"
         "folder.\n"
         "\n"
         "      --lf           start with Options > Unix Line Ends (LF) on: a lone LF\n"
         "                     ends a line too\n"
         "  -i, --ignore-case  start with Options > Ignore Case on: \"Message-ID:\" in\n"
         "                     any ASCII case marks a post\n"
         "      --memory-limit=SIZE\n"
         "                     the memory each decoder of a compressed file or\n"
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
         "Qt's own options go to Qt: -platform NAME, -display DISPLAY, -style NAME,\n"
         "-stylesheet FILE, -reverse and the others Qt documents.\n"
         "\n"
         "Exit status is 0 when the window was closed, 1 when no display could be\n"
         "opened, 2 when the arguments or the output of --help or --version failed.\n";
}

}  // namespace quorvale
