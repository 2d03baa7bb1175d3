// SPDX-License-Identifier: MIT
// The window program's command line: what each set of arguments asks for,
// the file's bytes as the argument held them, and the help and version texts.
#include "command_line.h"

#include <QRegularExpression>
#include <QtTest>

#include "test_support.h"

Q_DECLARE_METATYPE(quorvale::CommandLine::Action)

namespace {

using Action = quorvale::CommandLine::Action;
using Arguments = QList<QByteArray>;

const QByteArray kCurrentDir("/home/user/news");

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data() {
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");  // a part of the usage error's text

    QTest::newRow("nothing") << Arguments{} << Action::Start << QByteArray() << QString();
    QTest::newRow("--help") << Arguments{"--help"} << Action::Help << QByteArray() << QString();
    QTest::newRow("-h") << Arguments{"-h"} << Action::Help << QByteArray() << QString();
    QTest::newRow("--version") << Arguments{"--version"} << Action::Version << QByteArray()
                               << QString();
    QTest::newRow("-V") << Arguments{"-V"} << Action::Version << QByteArray() << QString();
    QTest::newRow("help wins over version and a file")
        << Arguments{"--version", "a.txt", "--help"} << Action::Help << QByteArray() << QString();
    QTest::newRow("relative file in the current folder")
        << Arguments{"export.txt"} << Action::Start << QByteArray("/home/user/news/export.txt")
        << QString();
    QTest::newRow("relative file below the current folder")
        << Arguments{"old/export.txt"} << Action::Start
        << QByteArray("/home/user/news/old/export.txt") << QString();
    QTest::newRow("absolute file") << Arguments{"/tmp/export.txt"} << Action::Start
                                   << QByteArray("/tmp/export.txt") << QString();
    QTest::newRow("name that is not UTF-8 keeps its bytes")
        << Arguments{"caf\xe9.txt"} << Action::Start << QByteArray("/home/user/news/caf\xe9.txt")
        << QString();
    QTest::newRow("-- then a name beginning with a dash")
        << Arguments{"--", "-odd.txt"} << Action::Start << QByteArray("/home/user/news/-odd.txt")
        << QString();
    QTest::newRow("-- then a name that is not UTF-8")
        << Arguments{"--", "-caf\xe9"} << Action::Start << QByteArray("/home/user/news/-caf\xe9")
        << QString();
    QTest::newRow("-- then a file named --")
        << Arguments{"--", "--"} << Action::Start << QByteArray("/home/user/news/--") << QString();
    QTest::newRow("- is a file's name")
        << Arguments{"-"} << Action::Start << QByteArray("/home/user/news/-") << QString();
    QTest::newRow("two files") << Arguments{"a.txt", "b.txt"} << Action::UsageError << QByteArray()
                               << QStringLiteral("extra operand 'b.txt'");
    QTest::newRow("two files, the second after --")
        << Arguments{"a.txt", "--", "-b.txt"} << Action::UsageError << QByteArray()
        << QStringLiteral("extra operand '-b.txt'");
    QTest::newRow("unknown long option") << Arguments{"--frob"} << Action::UsageError
                                         << QByteArray() << QStringLiteral("Unknown option 'frob'");
    QTest::newRow("unknown option beside a file")
        << Arguments{"a.txt", "-x"} << Action::UsageError << QByteArray()
        << QStringLiteral("Unknown option 'x'");
    QTest::newRow("Qt's own option") << Arguments{"-platform", "offscreen"} << Action::UsageError
                                     << QByteArray() << QStringLiteral("Unknown option");
    QTest::newRow("value given to --help") << Arguments{"--help=yes"} << Action::UsageError
                                           << QByteArray() << QStringLiteral("--help");
  }

  void parse() {
    QFETCH(Arguments, arguments);
    QFETCH(Action, action);
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const quorvale::CommandLine got = quorvale::ParseCommandLine(arguments, kCurrentDir);
    QCOMPARE(got.action, action);
    QCOMPARE(got.file, file);
    if (error.isEmpty()) {
      QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    } else {
      QVERIFY2(got.error.contains(error), qPrintable(got.error));
      QVERIFY2(!got.error.contains(QLatin1Char('\n')), qPrintable(got.error));
    }
  }

  // The rules the Options menu starts with, beside whatever else the
  // arguments ask for.
  void rules_data() {
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("unixLineEnds");
    QTest::addColumn<bool>("ignoreCase");

    QTest::newRow("neither") << Arguments{"a.txt"} << Action::Start
                             << QByteArray("/home/user/news/a.txt") << false << false;
    QTest::newRow("--lf") << Arguments{"--lf"} << Action::Start << QByteArray() << true << false;
    QTest::newRow("-i") << Arguments{"-i"} << Action::Start << QByteArray() << false << true;
    QTest::newRow("--ignore-case")
        << Arguments{"--ignore-case"} << Action::Start << QByteArray() << false << true;
    QTest::newRow("both, before a file") << Arguments{"--lf", "-i", "a.txt"} << Action::Start
                                         << QByteArray("/home/user/news/a.txt") << true << true;
    QTest::newRow("both, after a file")
        << Arguments{"a.txt", "--ignore-case", "--lf"} << Action::Start
        << QByteArray("/home/user/news/a.txt") << true << true;
    QTest::newRow("given twice") << Arguments{"--lf", "--lf", "-i", "-i"} << Action::Start
                                 << QByteArray() << true << true;
    QTest::newRow("-i joined with another short option")
        << Arguments{"-iV"} << Action::Version << QByteArray() << false << false;
    QTest::newRow("after --, a file's name")
        << Arguments{"--", "--lf"} << Action::Start << QByteArray("/home/user/news/--lf") << false
        << false;
    QTest::newRow("--lf takes no value")
        << Arguments{"--lf=yes"} << Action::UsageError << QByteArray() << false << false;
    QTest::newRow("no short form of --lf")
        << Arguments{"-l"} << Action::UsageError << QByteArray() << false << false;
    QTest::newRow("--help wins over both")
        << Arguments{"--lf", "-i", "--help"} << Action::Help << QByteArray() << false << false;
  }

  void rules() {
    QFETCH(Arguments, arguments);
    QFETCH(Action, action);
    QFETCH(QByteArray, file);
    QFETCH(bool, unixLineEnds);
    QFETCH(bool, ignoreCase);
    const quorvale::CommandLine got = quorvale::ParseCommandLine(arguments, kCurrentDir);
    QCOMPARE(got.action, action);
    QCOMPARE(got.file, file);
    QCOMPARE(got.rules.unixLineEnds, unixLineEnds);
    QCOMPARE(got.rules.ignoreCase, ignoreCase);
  }

  void argumentsAfterTheProgramsName() {
    char name[] = "quorvale";
    char first[] = "caf\xe9.txt";
    char second[] = "--";
    char* argv[] = {name, first, second, nullptr};
    QCOMPARE(quorvale::ArgumentsOf(3, argv), (Arguments{"caf\xe9.txt", "--"}));
  }

  void helpNamesTheProgramItsOptionsAndTheFile() {
    const QString help = quorvale::HelpText();
    QVERIFY2(help.startsWith(QStringLiteral("Usage: quorvale [options] [FILE]\n")),
             qPrintable(help));
    for (const char* part :
         {"-h, --help", "-V, --version", "--lf", "-i, --ignore-case", "FILE", "--"}) {
      QVERIFY2(help.contains(QLatin1String(part)), part);
    }
    QVERIFY(help.endsWith(QLatin1Char('\n')));
    // Fits a terminal of 80 columns.
    for (const QString& line : help.split(QLatin1Char('\n'))) {
      QVERIFY2(line.size() < 80, qPrintable(line));
    }
  }

  void versionNamesTheProgramAndItsVersion() {
    const QString version = quorvale::VersionText();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^quorvale \\(Quorvale\\) \\d+\\.\\d+\\.\\d+\\.\\d+\n"))
            .match(version)
            .hasMatch(),
        qPrintable(version));
    QVERIFY(version.contains(QStringLiteral("License MIT")));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
