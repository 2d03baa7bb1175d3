// SPDX-License-Identifier: MIT
// The window program's command line: --help, --version, the rules to start
// with, the file to start with and Qt's own options, read before the
// application object exists, so that none of them needs a display.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/reader_options.h"

namespace quorvale {

/// What the command line asks for.
struct CommandLine {
  enum class Action {
    /// Open the window, with `file` chosen when it is not empty.
    Start,
    /// Print HelpText() on standard output and exit with 0.
    Help,
    /// Print VersionText("quorvale") on standard output and exit with 0.
    Version,
    /// Print UsageErrorText("quorvale", error) on standard error and exit
    /// with 2.
    UsageError,
  };
  Action action = Action::Start;
  /// With Start: the full path of the first file to start with, as the
  /// bytes the argument held (a relative name joined to the current folder);
  /// empty when no file was given.
  QByteArray file;
  /// With Start: every FILE given, in order, each as `file` is; a folder
  /// or several of them are counted as a total (MainWindow::chooseSources).
  std::vector<QByteArray> files;
  /// With Start: the rules the Options menu starts with; --lf turns on Unix
  /// line ends, -i/--ignore-case the marker in any case. Both off otherwise.
  CountRules rules;
  /// With Start: the memory each decoder of the window's counts may use
  /// (ReaderOptions::memoryLimit), from --memory-limit=SIZE as
  /// ParseByteSize reads it; the reader's default otherwise.
  std::uint64_t memoryLimit = ReaderOptions{}.memoryLimit;
  /// With Start: Qt's own options as given ("-platform", "offscreen"), for
  /// the application object.
  std::vector<std::string> qtArguments;
  /// With UsageError: what is wrong, in one line, without the program's
  /// name, with the bytes of the argument at fault.
  std::string error;
};

/// Reads the arguments (without the program's name, as ArgumentsOf gives
/// them: the bytes the process got) by the grammar the
/// counter has too (ParseArguments): -h/--help, -V/--version, --lf,
/// -i/--ignore-case, --memory-limit=SIZE (or --memory-limit SIZE; a SIZE
/// ParseByteSize refuses is a usage error), long options by any unique
/// prefix, and any number of
/// FILEs; "--" ends the options, so a FILE that begins with "-" may follow
/// it, and "-" alone is a FILE's name. The first of --help and --version
/// wins, over a FILE too, and over a fault after it. An unknown option is a usage
/// error. A relative FILE is taken inside
/// `currentDir`. Qt's documented options (-platform NAME, -display DISPLAY,
/// -style NAME, -reverse ...) are handed to Qt: no option of the program
/// begins with their letters, so none of them could mean anything else.
/// With `optionsEndAtFirstOperand` (POSIXLY_CORRECT), everything after the
/// FILE is an operand.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const QByteArray& currentDir, bool optionsEndAtFirstOperand = false);

/// The value of the last of Qt's options `option` ("-platform") in
/// `commandLine`, or empty when it was not given.
QByteArray QtOptionValue(const CommandLine& commandLine, std::string_view option);

/// What --help prints: usage, options and the FILE argument.
std::string HelpText();

}  // namespace quorvale
