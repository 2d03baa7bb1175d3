// SPDX-License-Identifier: MIT
// The window program's command line: what each set of arguments asks for,
// the file's bytes as the argument held them, and the help and version texts.
#include "command_line.h"

#include <QtTest>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// Lets test tables carry an `Action` in a `QVariant`. The macro specialises a template of Qt's, so
// it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(quorvale::CommandLine::Action)

namespace {

using Action = quorvale::CommandLine::Action;
using Arguments = std::vector<std::string>;

// Handed to the parser in place of the real working folder, so the expected paths don't depend on
// where the test runs. It has no slash at its end; joining adds one.
const QByteArray kCurrentDir("/home/user/news");

// The argument lists begin after the program's name, so an empty list is a plain start. Most tests
// are pairs: a `_data` slot fills the table, and its namesake parses each row's arguments and
// compares the fields that table is about.
class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data() {
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("error");  // a part of the usage error's text

    QTest::newRow("nothing") << Arguments{} << Action::Start << QByteArray() << QByteArray();
    QTest::newRow("--help") << Arguments{"--help"} << Action::Help << QByteArray() << QByteArray();
    QTest::newRow("-h") << Arguments{"-h"} << Action::Help << QByteArray() << QByteArray();
    // A long option may be cut short, as here and with "--vers" below.
    QTest::newRow("--he") << Arguments{"--he"} << Action::Help << QByteArray() << QByteArray();
    QTest::newRow("--version") << Arguments{"--version"} << Action::Version << QByteArray()
                               << QByteArray();
    QTest::newRow("-V") << Arguments{"-V"} << Action::Version << QByteArray() << QByteArray();
    QTest::newRow("--vers") << Arguments{"--vers"} << Action::Version << QByteArray()
                            << QByteArray();
    // "a.txt" stands before "--help" but is not reported: once the answer is `Version`, `file`
    // stays empty.
    QTest::newRow("the first of --version and --help wins")
        << Arguments{"--version", "a.txt", "--help"} << Action::Version << QByteArray()
        << QByteArray();
    // Arguments are judged from left to right. Here "--help" settles the matter before "--frob" is
    // met; in the next row the order is turned round and the fault is what counts.
    QTest::newRow("--help wins over a fault after it")
        << Arguments{"--help", "--frob"} << Action::Help << QByteArray() << QByteArray();
    QTest::newRow("a fault wins over --help after it")
        << Arguments{"--frob", "--help"} << Action::UsageError << QByteArray()
        << QByteArray("unrecognized option '--frob'");
    QTest::newRow("relative file in the current folder")
        << Arguments{"export.txt"} << Action::Start << QByteArray("/home/user/news/export.txt")
        << QByteArray();
    QTest::newRow("relative file below the current folder")
        << Arguments{"old/export.txt"} << Action::Start
        << QByteArray("/home/user/news/old/export.txt") << QByteArray();
    QTest::newRow("absolute file") << Arguments{"/tmp/export.txt"} << Action::Start
                                   << QByteArray("/tmp/export.txt") << QByteArray();
    // The byte 0xE9 alone is not valid UTF-8, so a trip through `QString` would not give it back;
    // hence the `QByteArray` columns. The escape ends at the dot because that is no hex digit; a
    // following letter from a to f would be read as part of it.
    QTest::newRow("name that is not UTF-8 keeps its bytes")
        << Arguments{"caf\xe9.txt"} << Action::Start << QByteArray("/home/user/news/caf\xe9.txt")
        << QByteArray();
    QTest::newRow("-- then a name beginning with a dash")
        << Arguments{"--", "-odd.txt"} << Action::Start << QByteArray("/home/user/news/-odd.txt")
        << QByteArray();
    QTest::newRow("-- then a name that is not UTF-8")
        << Arguments{"--", "-caf\xe9"} << Action::Start << QByteArray("/home/user/news/-caf\xe9")
        << QByteArray();
    // Only the first "--" ends the options. The second is an ordinary name and is joined to the
    // folder like others.
    QTest::newRow("-- then a file named --") << Arguments{"--", "--"} << Action::Start
                                             << QByteArray("/home/user/news/--") << QByteArray();
    // A lone dash does not mean standard input here.
    QTest::newRow("- is a file's name")
        << Arguments{"-"} << Action::Start << QByteArray("/home/user/news/-") << QByteArray();
    QTest::newRow("two files, the first is `file`")
        << Arguments{"a.txt", "b.txt"} << Action::Start << QByteArray("/home/user/news/a.txt")
        << QByteArray();
    QTest::newRow("unknown long option")
        << Arguments{"--frob"} << Action::UsageError << QByteArray()
        << QByteArray("unrecognized option '--frob'");
    QTest::newRow("unknown long option keeps its bytes")
        << Arguments{"--caf\xe9"} << Action::UsageError << QByteArray()
        << QByteArray("unrecognized option '--caf\xe9'");
    // Options are still read after a file, so the fault in "-x" is found and "a.txt" is dropped
    // from the result.
    QTest::newRow("unknown option beside a file")
        << Arguments{"a.txt", "-x"} << Action::UsageError << QByteArray()
        << QByteArray("invalid option -- 'x'");
    QTest::newRow("value given to --help")
        << Arguments{"--help=yes"} << Action::UsageError << QByteArray()
        << QByteArray("option '--help' doesn't allow an argument");
    QTest::newRow("Qt's option without its value")
        << Arguments{"-platform"} << Action::UsageError << QByteArray()
        << QByteArray("option '-platform' requires an argument");
    // Qt's options are known with one dash only. The error names the option, and "offscreen" after
    // it is not reported as a file.
    QTest::newRow("Qt's option with two dashes")
        << Arguments{"--platform", "offscreen"} << Action::UsageError << QByteArray()
        << QByteArray("unrecognized option '--platform'");
  }

  void parse() {
    QFETCH(Arguments, arguments);
    QFETCH(Action, action);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, error);
    const quorvale::CommandLine got = quorvale::ParseCommandLine(arguments, kCurrentDir);
    QCOMPARE(got.action, action);
    QCOMPARE(got.file, file);
    const QByteArray gotError = QByteArray::fromStdString(got.error);
    // The empty case needs its own check: every text starts with the empty string, so `startsWith`
    // alone would let an unexpected error pass.
    if (error.isEmpty()) {
      QVERIFY2(gotError.isEmpty(), gotError.constData());
    } else {
      // The row gives only the beginning of the message, which may go on after it, but it must
      // stay on one line without a newline at its end.
      QVERIFY2(gotError.startsWith(error), gotError.constData());
      QVERIFY2(!gotError.contains('\n'), gotError.constData());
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
    QTest::newRow("abbreviated") << Arguments{"--l", "--ig"} << Action::Start << QByteArray()
                                 << true << true;
    // Giving an option again leaves it on; it does not switch it back off.
    QTest::newRow("given twice") << Arguments{"--lf", "--lf", "-i", "-i"} << Action::Start
                                 << QByteArray() << true << true;
    // The letters are read one by one: i asks to ignore case, then V turns the action into
    // `Version`. The rules come back unset with it, so `ignoreCase` is false although -i was
    // given.
    QTest::newRow("-i joined with another short option")
        << Arguments{"-iV"} << Action::Version << QByteArray() << false << false;
    QTest::newRow("after --, a file's name")
        << Arguments{"--", "--lf"} << Action::Start << QByteArray("/home/user/news/--lf") << false
        << false;
    QTest::newRow("--lf takes no value")
        << Arguments{"--lf=yes"} << Action::UsageError << QByteArray() << false << false;
    // A single dash is not a way to shorten "--lf", although "--l" is accepted above.
    QTest::newRow("no short form of --lf")
        << Arguments{"-l"} << Action::UsageError << QByteArray() << false << false;
    QTest::newRow("--help wins over both")
        << Arguments{"--lf", "-i", "--help"} << Action::Help << QByteArray() << false << false;
  }

  // The rules are compared in every row, so they must be off for `Help`, `Version` and
  // `UsageError` too, whatever options came before.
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

  // The memory limit every count of the window gets, beside whatever else the
  // arguments ask for; a SIZE the counter would refuse is refused here too.
  void memoryLimit_data() {
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QByteArray>("error");

    // 256 × 2^20 is 268435456 bytes, the "256 MiB by default" that the help text is checked for
    // below.
    const quint64 byDefault = quint64{256} << 20;
    QTest::newRow("by default") << Arguments{"a.txt"} << Action::Start
                                << QByteArray("/home/user/news/a.txt") << byDefault << QByteArray();
    // The parentheses keep the shift apart from the row's own `<<`: without them 64 and 20 would
    // go in as two cells. The limit is 67108864 bytes.
    QTest::newRow("--memory-limit=SIZE") << Arguments{"--memory-limit=64M"} << Action::Start
                                         << QByteArray() << (quint64{64} << 20) << QByteArray();
    QTest::newRow("--memory-limit SIZE after a file")
        << Arguments{"a.txt", "--memory-limit", "3GiB"} << Action::Start
        << QByteArray("/home/user/news/a.txt") << (quint64{3} << 30) << QByteArray();
    // A number without a suffix is taken as bytes.
    QTest::newRow("abbreviated, in bytes") << Arguments{"--mem=1000"} << Action::Start
                                           << QByteArray() << quint64{1000} << QByteArray();
    // The later 2k replaces 1K and is not added to it. The suffix counts in steps of 1024 in
    // either case of letter, so the result is 2 × 1024 = 2048.
    QTest::newRow("the last one given")
        << Arguments{"--memory-limit=1K", "--memory-limit=2k"} << Action::Start << QByteArray()
        << quint64{2048} << QByteArray();
    // This is 2^64-1, the most 64 bits hold. One more, tried below, must be refused and not wrap
    // round to 0.
    QTest::newRow("the largest") << Arguments{"--memory-limit=18446744073709551615"}
                                 << Action::Start << QByteArray() << quint64{UINT64_MAX}
                                 << QByteArray();
    // In the rows that don't end in `Start` the limit is only there to fill its column:
    // `memoryLimit()` does not compare it for them.
    QTest::newRow("0 is refused") << Arguments{"--memory-limit=0"} << Action::UsageError
                                  << QByteArray() << byDefault
                                  << QByteArray("invalid memory limit: '0'");
    QTest::newRow("past 2^64-1 is refused")
        << Arguments{"--memory-limit=18446744073709551616"} << Action::UsageError << QByteArray()
        << byDefault << QByteArray("invalid memory limit: '18446744073709551616'");
    // "M" and "GiB" are accepted above, but "MB" is not a suffix the parser knows. The message
    // quotes the whole SIZE as given.
    QTest::newRow("an unknown suffix is refused")
        << Arguments{"--memory-limit", "5MB", "a.txt"} << Action::UsageError << QByteArray()
        << byDefault << QByteArray("invalid memory limit: '5MB'");
    QTest::newRow("needs its size")
        << Arguments{"--memory-limit"} << Action::UsageError << QByteArray() << byDefault
        << QByteArray("option '--memory-limit' requires an argument");
    // The same order rule as for unknown options: a bad size after "--help" does no harm, while
    // one before it is the error reported.
    QTest::newRow("--help wins over a bad size after it")
        << Arguments{"--help", "--memory-limit=0"} << Action::Help << QByteArray() << byDefault
        << QByteArray();
    QTest::newRow("a bad size wins over --help after it")
        << Arguments{"--memory-limit=0", "--help"} << Action::UsageError << QByteArray()
        << byDefault << QByteArray("invalid memory limit: '0'");
  }

  void memoryLimit() {
    QFETCH(Arguments, arguments);
    QFETCH(Action, action);
    QFETCH(QByteArray, file);
    QFETCH(quint64, limit);
    QFETCH(QByteArray, error);
    const quorvale::CommandLine got = quorvale::ParseCommandLine(arguments, kCurrentDir);
    QCOMPARE(got.action, action);
    QCOMPARE(got.file, file);
    // Unlike in `parse()`, the whole message is compared, so a change of wording after the quoted
    // size would fail here.
    QCOMPARE(QByteArray::fromStdString(got.error), error);
    // The braces give the limit the type of the column, as `QCOMPARE` wants both sides alike, and
    // they would not compile if that lost bits.
    if (action == Action::Start) QCOMPARE(quint64{got.memoryLimit}, limit);
  }

  // Qt's own options go to the application object, with their values,
  // wherever they stand; the program's own options and the file beside them
  // are read as without them.
  void qtOptions_data() {
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Arguments>("qtArguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");

    QTest::newRow("-platform offscreen")
        << Arguments{"-platform", "offscreen"} << Arguments{"-platform", "offscreen"}
        << QByteArray() << QByteArray("offscreen") << QByteArray();
    // "--lf" and "a.txt" are taken out and the rest keeps its order. "-reverse" has no value, so
    // nothing needs to follow it.
    QTest::newRow("among the program's own, with a file")
        << Arguments{"--lf", "-platform", "xcb", "a.txt", "-display", ":3", "-reverse"}
        << Arguments{"-platform", "xcb", "-display", ":3", "-reverse"}
        << QByteArray("/home/user/news/a.txt") << QByteArray("xcb") << QByteArray(":3");
    QTest::newRow("-style=NAME") << Arguments{"-style=Fusion"} << Arguments{"-style=Fusion"}
                                 << QByteArray() << QByteArray() << QByteArray();
    // "-qwindowtitle" takes the next argument whatever it looks like, so "-platform" is a title
    // here and the platform stays empty. A plain search for "-platform" would wrongly answer
    // "-display".
    QTest::newRow("a value that reads like an option")
        << Arguments{"-qwindowtitle", "-platform", "-display", ":1"}
        << Arguments{"-qwindowtitle", "-platform", "-display", ":1"} << QByteArray() << QByteArray()
        << QByteArray(":1");
    // Both pairs are passed on to Qt untouched; it is `QtOptionValue` that must answer with the
    // last one.
    QTest::newRow("the last -platform counts")
        << Arguments{"-platform", "xcb", "-platform", "offscreen"}
        << Arguments{"-platform", "xcb", "-platform", "offscreen"} << QByteArray()
        << QByteArray("offscreen") << QByteArray();
    QTest::newRow("after -- a file's name")
        << Arguments{"--", "-reverse"} << Arguments{} << QByteArray("/home/user/news/-reverse")
        << QByteArray() << QByteArray();
  }

  // `QtOptionValue` is asked for both options in every row, and must give an empty value where the
  // option was not passed.
  void qtOptions() {
    QFETCH(Arguments, arguments);
    QFETCH(Arguments, qtArguments);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    const quorvale::CommandLine got = quorvale::ParseCommandLine(arguments, kCurrentDir);
    QCOMPARE(got.action, Action::Start);
    QVERIFY(got.qtArguments == qtArguments);
    QCOMPARE(got.file, file);
    QCOMPARE(quorvale::QtOptionValue(got, "-platform"), platform);
    QCOMPARE(quorvale::QtOptionValue(got, "-display"), display);
  }

  // Every FILE is taken, in order, each joined to the current folder; "--"
  // lets one that begins with "-" follow.
  void severalFilesInOrder() {
    // "/srv/news" is absolute and stays as it is, and the "--" itself does not appear among the
    // files.
    const quorvale::CommandLine got =
        quorvale::ParseCommandLine(Arguments{"a.txt", "/srv/news", "--", "-b.txt"}, kCurrentDir);
    QCOMPARE(got.action, Action::Start);
    QCOMPARE(got.files, (std::vector<QByteArray>{"/home/user/news/a.txt", "/srv/news",
                                                 "/home/user/news/-b.txt"}));
    // A failed `QCOMPARE` leaves the test function, so `front()` is reached only when the list
    // above matched and is not empty.
    QCOMPARE(got.file, got.files.front());
    QVERIFY(quorvale::ParseCommandLine(Arguments{"--lf"}, kCurrentDir).files.empty());
  }

  // With POSIXLY_CORRECT, as GNU tools do, the options end at the file.
  void optionsEndAtTheFileWhenAsked() {
    // The last argument asks for the POSIX order. "-i" comes before the file and still counts;
    // "--lf" comes after it and becomes a second file, where without the flag it would set its
    // rule.
    const quorvale::CommandLine got =
        quorvale::ParseCommandLine(Arguments{"-i", "a.txt", "--lf"}, kCurrentDir, true);
    QCOMPARE(got.action, Action::Start);
    QCOMPARE(got.files, (std::vector<QByteArray>{"/home/user/news/a.txt", "/home/user/news/--lf"}));
    QVERIFY(got.rules.ignoreCase);
    QVERIFY(!got.rules.unixLineEnds);
  }

  void helpNamesTheProgramItsOptionsAndTheFile() {
    const std::string help = quorvale::HelpText();
    QVERIFY2(help.starts_with("Usage: quorvale [OPTION]... [FILE]...\n"), help.c_str());
    // The two spaces after "--" make that part match the entry for "--" itself; without them
    // "--help" would satisfy it.
    for (const char* part :
         {"-h, --help", "-V, --version", "--lf", "-i, --ignore-case", "--memory-limit=SIZE",
          "256 MiB by default", "FILE", "--  ", "-platform NAME"}) {
      QVERIFY2(help.find(part) != std::string::npos, part);
    }
    QVERIFY(help.ends_with('\n'));
    // Fits a terminal of 80 columns.
    for (const QByteArray& line : QByteArray::fromStdString(help).split('\n')) {
      // The size counts bytes, so a character outside ASCII weighs more than the columns it fills.
      // The final newline leaves an empty last piece, which passes.
      QVERIFY2(line.size() < 80, line.constData());
    }
  }
};

}  // namespace

// The class with `Q_OBJECT` is defined in this source file, so moc's output for it has to be
// included below.
QUORVALE_TEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
