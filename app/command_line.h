// SPDX-License-Identifier: MIT
// The window program's command line: --help, --version, the rules to start
// with and the file to start with, read before the application object
// exists, so that none of them needs a display.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "quorvale/byte_rules.h"

namespace quorvale {

/// What the command line asks for.
struct CommandLine {
  enum class Action {
    /// Open the window, with `file` chosen when it is not empty.
    Start,
    /// Print HelpText() on standard output and exit with 0.
    Help,
    /// Print VersionText() on standard output and exit with 0.
    Version,
    /// Print `error` and a hint at --help on standard error and exit with 2.
    UsageError,
  };
  Action action = Action::Start;
  /// With Start: the full path of the file to start with, as the bytes the
  /// argument held (a relative name joined to the current folder); empty
  /// when no file was given.
  QByteArray file;
  /// With Start: the rules the Options menu starts with; --lf turns on Unix
  /// line ends, -i/--ignore-case the marker in any case. Both off otherwise.
  CountRules rules;
  /// With UsageError: what is wrong, in one line, without the program's name.
  QString error;
};

/// The arguments after the program's name, as the bytes the process got.
QList<QByteArray> ArgumentsOf(int argc, char** argv);

/// Reads the arguments (without the program's name): -h/--help, -V/--version,
/// --lf, -i/--ignore-case and at most one FILE; "--" ends the options, so a FILE that begins with
/// "-" may follow it, and "-" alone is a FILE's name. --help wins over
/// --version and over a FILE. An unknown option or a second FILE is a usage
/// error. A relative FILE is taken inside `currentDir`. Qt's own options
/// (-platform, -display ...) are unknown options: Qt takes its settings from
/// its environment variables instead.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& currentDir);

/// What --help prints: usage, options and the FILE argument.
QString HelpText();

/// What --version prints: name, version and licence.
QString VersionText();

}  // namespace quorvale
