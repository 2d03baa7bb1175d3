// SPDX-License-Identifier: MIT
// Reading the window program's command line with Qt's parser, without an
// application object.
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QStringList>
#include <string_view>

#include "paths.h"

namespace quorvale {

namespace {

const QString kProgram = QStringLiteral("quorvale");

// The parser with the program's options; the same for parsing and for help.
struct Parser {
  QCommandLineParser parser;
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Display this help and exit.")};
  QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                             QStringLiteral("Output version information and exit.")};
  QCommandLineOption unixLineEnds{QStringLiteral("lf"),
                                  QStringLiteral("Start with Options > Unix Line Ends (LF) on: "
                                                 "a lone LF ends a line too.")};
  QCommandLineOption ignoreCase{{QStringLiteral("i"), QStringLiteral("ignore-case")},
                                QStringLiteral("Start with Options > Ignore Case on: "
                                               "\"Message-ID:\" in any case marks a post.")};

  Parser() {
    // Qt wraps the options' and the argument's texts, not this one.
    parser.setApplicationDescription(
        QStringLiteral("Open a window that counts the posts of a news export: the lines that\n"
                       "begin with \"Message-ID:\". With FILE, the window starts with FILE\n"
                       "chosen, as File > Open would choose it; press Run to count it."));
    parser.addOption(unixLineEnds);
    parser.addOption(ignoreCase);
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("The export to start with; a relative name is taken in the current "
                       "folder. Put \"--\" in front of a name that begins with \"-\"."),
        QStringLiteral("[FILE]"));
  }
};

// The parser hands FILE back as text, in which a name that is not valid UTF-8
// is no longer the file's. Its own bytes are those of the argument that the
// parser took as FILE by its rules: after "--", or not beginning with "-", or
// "-" alone.
QByteArray BytesOfFileArgument(const QList<QByteArray>& arguments, const QString& file) {
  bool optionsEnded = false;
  for (const QByteArray& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    const bool positional = optionsEnded || !argument.startsWith('-') || argument == "-";
    if (positional && QFile::decodeName(argument) == file) return argument;
  }
  return QFile::encodeName(file);
}

}  // namespace

QList<QByteArray> ArgumentsOf(int argc, char** argv) {
  QList<QByteArray> arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QByteArray(argv[i]));
  return arguments;
}

CommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& currentDir) {
  Parser parser;
  QStringList texts{kProgram};
  for (const QByteArray& argument : arguments) texts.append(QFile::decodeName(argument));

  CommandLine result;
  if (!parser.parser.parse(texts)) {
    result.action = CommandLine::Action::UsageError;
    result.error = parser.parser.errorText();
    return result;
  }
  if (parser.parser.isSet(parser.help)) {
    result.action = CommandLine::Action::Help;
    return result;
  }
  if (parser.parser.isSet(parser.version)) {
    result.action = CommandLine::Action::Version;
    return result;
  }
  result.rules.unixLineEnds = parser.parser.isSet(parser.unixLineEnds);
  result.rules.ignoreCase = parser.parser.isSet(parser.ignoreCase);
  const QStringList files = parser.parser.positionalArguments();
  if (files.size() > 1) {
    result.action = CommandLine::Action::UsageError;
    result.error = QStringLiteral("extra operand '%1': the window opens one file").arg(files.at(1));
    return result;
  }
  if (files.isEmpty()) return result;
  const QByteArray bytes = BytesOfFileArgument(arguments, files.first());
  const std::string absolute = AbsolutePath(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
      std::string_view(currentDir.constData(), static_cast<std::size_t>(currentDir.size())));
  result.file = QByteArray::fromStdString(absolute);
  return result;
}

QString HelpText() {
  const Parser parser;
  // Qt's usage line names the running application object, and there is none
  // yet: the line is the program's own.
  const QString text = parser.parser.helpText();
  return QStringLiteral("Usage: ") + kProgram + QStringLiteral(" [options] [FILE]") +
         text.mid(text.indexOf(QLatin1Char('\n')));
}

QString VersionText() {
  return QStringLiteral("quorvale (Quorvale) " QUORVALE_VERSION
                        "\n"
                        "Copyright (C) 2026 The Quorvale authors.\n"
                        "License MIT: <https://opensource.org/licenses/MIT>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace quorvale
