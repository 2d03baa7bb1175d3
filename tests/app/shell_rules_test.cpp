// The shell's pure rules: scaling, access keys, show command, paths, the
// dialog's filter and the error-box texts.
#include "shell_rules.h"

#include <QtTest>
#include <string>

#include "paths.h"
#include "quorvale/errors.h"
#include "test_support.h"

// Checks free functions that turn plain values into other plain values: scaled sizes, captions
// with access keys, start-up states, split paths, file filters and error texts. The `_data` slots
// fill tables, and QtTest runs the slot of the matching name once per row; a few slots without a
// table check fixed cases. Path rows carry a style and a flag that picks the lead-byte test, so
// Windows and double-byte rules are chosen by argument, not by the host. The slots share no state,
// so their order does not matter.
Q_DECLARE_METATYPE(quorvale::PathStyle)

namespace {

// Lead bytes of code page 932 (Shift-JIS).
bool isShiftJisLeadByte(unsigned char c) {
  // The gap between the ranges matters: code page 932 uses 0xA1 to 0xDF for single-byte katakana,
  // which must not swallow the byte after them. The parameter is unsigned because 0x95 in a signed
  // char would be negative and miss both ranges.
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// QtTest finds the private slots through the meta-object that moc generates. A slot whose name
// ends in `_data` is taken as a table and not run as a test.
class ShellRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void mulDivRoundsHalvesAwayFromZero_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact") << 26 << 16 << 13 << 32;
    QTest::newRow("below half") << 5 << 16 << 13 << 6;      // 6.15
    QTest::newRow("half up") << 13 << 1 << 2 << 7;          // 6.5
    QTest::newRow("negative half") << -13 << 1 << 2 << -7;  // -6.5
    // 13 / -2 is -6.5, so the result is -7; the sign of the quotient decides the direction, not
    // the sign of the value.
    QTest::newRow("negative divisor") << 13 << 1 << -2 << -7;
    QTest::newRow("font -11 at 120 dpi") << -11 << 120 << 96 << -14;  // -13.75
    QTest::newRow("zero") << 0 << 16 << 13 << 0;
    // The product, 6000000000, passes the 32-bit limit although the quotient fits.
    QTest::newRow("large product") << 2000000000 << 3 << 4 << 1500000000;
    QTest::newRow("zero divisor") << 13 << 16 << 0 << -1;
  }
  void mulDivRoundsHalvesAwayFromZero() {
    QFETCH(int, value);
    QFETCH(int, n);
    QFETCH(int, d);
    QFETCH(int, expected);
    QCOMPARE(quorvale::MulDivRound(value, n, d), expected);
  }

  void scaleEdgesMovesEveryEdge_data() {
    QTest::addColumn<QRect>("design");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("Button1 at H 16") << QRect(5, 29, 75, 20) << 16 << QRect(6, 36, 92, 24);
    // Left 128 gives 157.5 -> 158 and right 128 + 97 = 225 gives 276.9 -> 277, which leaves a
    // width of 119. The right edge here is x + width, one more than `QRect::right()`.
    QTest::newRow("Label1 left at H 16") << QRect(128, 5, 97, 16) << 16 << QRect(158, 6, 119, 20);
    // The right edge is again 225 and lands on 277 as in the row above, so controls aligned in the
    // design stay aligned; the width is 277 - 177 = 100.
    QTest::newRow("Edit2 at H 16") << QRect(144, 25, 81, 26) << 16 << QRect(177, 31, 100, 32);
    QTest::newRow("unchanged at H 13") << QRect(5, 0, 116, 23) << 13 << QRect(5, 0, 116, 23);
    // Shrinking follows the same rule: top 22.3 -> 22 and bottom 37.7 -> 38 give a height of 16,
    // where 20 * 10 / 13 = 15.4 would give 15.
    QTest::newRow("smaller at H 10") << QRect(5, 29, 75, 20) << 10 << QRect(4, 22, 58, 16);
  }
  void scaleEdgesMovesEveryEdge() {
    QFETCH(QRect, design);
    QFETCH(int, h);
    QFETCH(QRect, expected);
    QCOMPARE(quorvale::ScaleEdges(design, h, 13), expected);
  }

  void fontHeightScalesInWholePoints_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("expected");
    // -13 px is 10 pt at 96 dpi; 10 * 16 / 13 = 12.3 -> 12 pt -> 16 px.
    QTest::newRow("-13 at H 16") << -13 << 16 << 96 << -16;
    // -11 px is 8 pt; 8 * 16 / 13 = 9.8 -> 10 pt -> 13.3 -> 13 px.
    QTest::newRow("-11 at H 16") << -11 << 16 << 96 << -13;
    // -12 px is 9 pt; 9 * 16 / 13 = 11.1 -> 11 pt -> 14.7 -> 15 px.
    QTest::newRow("-12 at H 16") << -12 << 16 << 96 << -15;
    // At 120 dpi -14 px is 8 pt (8.4); 8 * 17 / 13 = 10.46 -> 10 pt -> 16.7 -> 17 px.
    QTest::newRow("-14 at 120 dpi, H 17") << -14 << 17 << 120 << -17;
  }
  // Heights stay negative throughout. For -14 at H 17, direct scaling would give -18.3 -> -18;
  // rounding to whole points on the way gives -17.
  void fontHeightScalesInWholePoints() {
    QFETCH(int, height);
    QFETCH(int, h);
    QFETCH(int, dpi);
    QFETCH(int, expected);
    QCOMPARE(quorvale::ScaleFontHeight(height, h, 13, dpi), expected);
  }

  void accessKeysTakeFirstFreeCharacter_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("menu bar") << QStringList{"File"} << QStringList{"&File"};
    QTest::newRow("File drop-down") << QStringList{"Open", "Exit"} << QStringList{"&Open", "&Exit"};
    // Captions are served in list order: "Open" takes O, so "Options" moves on to p. Reordering a
    // menu can therefore change its keys.
    QTest::newRow("clash moves on")
        << QStringList{"Open", "Options"} << QStringList{"&Open", "O&ptions"};
    // The e of "exit" also blocks the E of "Edit", which falls to d.
    QTest::newRow("case-blind") << QStringList{"exit", "Edit"} << QStringList{"&exit", "E&dit"};
    QTest::newRow("digits count") << QStringList{"1 file", "10"} << QStringList{"&1 file", "1&0"};
    QTest::newRow("punctuation skipped") << QStringList{"...Save"} << QStringList{"...&Save"};
    // Once a and b are taken, "ab" is left without a marker; no key is handed out twice.
    QTest::newRow("no free character")
        << QStringList{"Ab", "Ba", "ab"} << QStringList{"&Ab", "&Ba", "ab"};
    // A lone ampersand would itself mark a key in Qt, so the one in the caption is doubled while
    // the real marker goes before R.
    QTest::newRow("ampersand kept literal") << QStringList{"R&D"} << QStringList{"&R&&D"};
    // The first character is a letter but gets no key, so the marker lands on the t.
    QTest::newRow("accented letter skipped")
        << QStringList{"\u00c9tat"} << QStringList{"\u00c9&tat"};
  }
  void accessKeysTakeFirstFreeCharacter() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QCOMPARE(quorvale::AssignAccessKeys(captions), expected);
  }

  void startupShowCommandRule_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("expected");
    // The state travels as int, so the enum needs no metatype of its own and a failed comparison
    // prints numbers.
    QTest::newRow("3 maximised") << 3 << int(quorvale::StartupState::Maximized);
    QTest::newRow("7 minimised") << 7 << int(quorvale::StartupState::Minimized);
    QTest::newRow("10 default") << 10 << int(quorvale::StartupState::Normal);
    // Among the codes tested, 3 and 7 change the state; 2 and 6 fall back to Normal like the rest.
    QTest::newRow("2 minimise, ignored") << 2 << int(quorvale::StartupState::Normal);
    QTest::newRow("6 minimise, ignored") << 6 << int(quorvale::StartupState::Normal);
    QTest::newRow("1 normal") << 1 << int(quorvale::StartupState::Normal);
    QTest::newRow("0 hide, ignored") << 0 << int(quorvale::StartupState::Normal);
  }
  void startupShowCommandRule() {
    QFETCH(int, command);
    QFETCH(int, expected);
    QCOMPARE(int(quorvale::StartupStateOf(command)), expected);
  }

  // The table above maps 10 to Normal, so the two results together mean a normal window on a Linux
  // start.
  void linuxHasNoShowCommand() { QCOMPARE(quorvale::StartupShowCommand(), 10); }

  void folderAndNameOfPath_data() {
    // `PathStyle` can be a column through the metatype declaration at the top, which must stand at
    // global scope and ahead of this use.
    QTest::addColumn<quorvale::PathStyle>("style");
    QTest::addColumn<bool>("doubleByte");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    using quorvale::PathStyle;
    QTest::newRow("posix nested") << PathStyle::Posix << false << QByteArray("/usr/bin/quorvale")
                                  << QByteArray("/usr/bin") << QByteArray("quorvale");
    // The split drops the separator from the folder unless it is the root: "/quorvale" gives "/",
    // since an empty folder would mean a bare name.
    QTest::newRow("posix root keeps slash") << PathStyle::Posix << false << QByteArray("/quorvale")
                                            << QByteArray("/") << QByteArray("quorvale");
    QTest::newRow("posix bare name") << PathStyle::Posix << false << QByteArray("quorvale")
                                     << QByteArray() << QByteArray("quorvale");
    QTest::newRow("posix relative") << PathStyle::Posix << false << QByteArray("a/b.txt")
                                    << QByteArray("a") << QByteArray("b.txt");
    QTest::newRow("posix colon is ordinary")
        << PathStyle::Posix << false << QByteArray("/tmp/D:x\\y.txt") << QByteArray("/tmp")
        << QByteArray("D:x\\y.txt");
    // A slash that follows another slash is kept too, so the folder is "//" and not "/".
    QTest::newRow("posix double slash kept")
        << PathStyle::Posix << false << QByteArray("//x") << QByteArray("//") << QByteArray("x");
    // Nothing follows the last slash, so the name is empty and the folder is the path without that
    // slash.
    QTest::newRow("posix trailing slash") << PathStyle::Posix << false << QByteArray("/tmp/dir/")
                                          << QByteArray("/tmp/dir") << QByteArray();
    // 0xFF and 0xFE cannot occur in UTF-8, so the columns hold raw bytes; a trip through QString
    // could alter them.
    QTest::newRow("posix non-UTF-8 bytes")
        << PathStyle::Posix << false << QByteArray("/tmp/\xff\xfe/n\x80.txt")
        << QByteArray("/tmp/\xff\xfe") << QByteArray("n\x80.txt");
    QTest::newRow("posix empty") << PathStyle::Posix << false << QByteArray() << QByteArray()
                                 << QByteArray();
    QTest::newRow("windows nested")
        << PathStyle::Windows << false << QByteArray("D:\\Apps\\Tool\\prog.exe")
        << QByteArray("D:\\Apps\\Tool") << QByteArray("prog.exe");
    QTest::newRow("windows drive root") << PathStyle::Windows << false << QByteArray("D:\\prog.exe")
                                        << QByteArray("D:\\") << QByteArray("prog.exe");
    // On Windows the colon delimits as well and stays with the folder, because "D:" means the
    // drive's current folder while "D:\" means its root.
    QTest::newRow("windows drive relative")
        << PathStyle::Windows << false << QByteArray("D:prog.exe") << QByteArray("D:")
        << QByteArray("prog.exe");
    QTest::newRow("windows bare name") << PathStyle::Windows << false << QByteArray("prog.exe")
                                       << QByteArray() << QByteArray("prog.exe");
    QTest::newRow("windows unc keeps double backslash")
        << PathStyle::Windows << false << QByteArray("\\\\x") << QByteArray("\\\\")
        << QByteArray("x");
    QTest::newRow("windows single backslash")
        << PathStyle::Windows << false << QByteArray("\\x") << QByteArray("\\") << QByteArray("x");
    // 0x95 0x5C is one Shift-JIS character whose second byte is a backslash.
    QTest::newRow("dbcs second byte is no delimiter")
        << PathStyle::Windows << true << QByteArray("C:\\a\x95\\b") << QByteArray("C:\\")
        << QByteArray("a\x95\\b");
    // The same bytes as in the row above, but with no lead-byte test 0x5C counts as a real
    // backslash, so the split falls after 0x95.
    QTest::newRow("dbcs ignored without double-byte code page")
        << PathStyle::Windows << false << QByteArray("C:\\a\x95\\b") << QByteArray("C:\\a\x95")
        << QByteArray("b");
    // Two lead bytes in a row form one character; the backslash is real.
    QTest::newRow("dbcs even run of lead bytes")
        << PathStyle::Windows << true << QByteArray("C:\\\x95\x95\\b") << QByteArray("C:\\\x95\x95")
        << QByteArray("b");
    // The byte in front of the final backslash is itself a trail byte that
    // looks like a backslash, so the final backslash is dropped.
    QTest::newRow("dbcs trail byte before backslash")
        << PathStyle::Windows << true << QByteArray("C:\x95\\\\x") << QByteArray("C:\x95\\")
        << QByteArray("x");
  }
  void folderAndNameOfPath() {
    QFETCH(quorvale::PathStyle, style);
    QFETCH(bool, doubleByte);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    // A null predicate stands for a code page without double-byte characters.
    const quorvale::LeadBytePredicate lead = doubleByte ? isShiftJisLeadByte : nullptr;
    const std::string bytes = path.toStdString();
    // Folder and name get identical arguments so that both split at the same place. They need not
    // add up to the path: "/usr/bin" and "quorvale" have lost the slash between them.
    QCOMPARE(QByteArray::fromStdString(quorvale::FolderOfPath(bytes, style, lead)), folder);
    QCOMPARE(QByteArray::fromStdString(quorvale::NameOfPath(bytes, style, lead)), name);
  }

  void initialDirDropsOneTrailingSeparator_data() {
    QTest::addColumn<quorvale::PathStyle>("style");
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("expected");
    using quorvale::PathStyle;
    QTest::newRow("posix trailing")
        << PathStyle::Posix << QByteArray("/usr/bin/") << QByteArray("/usr/bin");
    QTest::newRow("posix root") << PathStyle::Posix << QByteArray("/") << QByteArray("/");
    QTest::newRow("posix none") << PathStyle::Posix << QByteArray("/usr") << QByteArray("/usr");
    // One separator goes, not the whole run: "/a//" becomes "/a/".
    QTest::newRow("posix only one dropped")
        << PathStyle::Posix << QByteArray("/a//") << QByteArray("/a/");
    // The drive root keeps its backslash, as "D:" alone would name a different folder.
    QTest::newRow("windows drive root")
        << PathStyle::Windows << QByteArray("D:\\") << QByteArray("D:\\");
    QTest::newRow("windows trailing")
        << PathStyle::Windows << QByteArray("D:\\Apps\\") << QByteArray("D:\\Apps");
    QTest::newRow("windows single") << PathStyle::Windows << QByteArray("\\") << QByteArray("\\");
  }
  void initialDirDropsOneTrailingSeparator() {
    QFETCH(quorvale::PathStyle, style);
    QFETCH(QByteArray, dir);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(quorvale::InitialDirValue(dir.toStdString(), style)),
             expected);
  }

  // `decodeName` turns the path's bytes into text as Qt does for file names. `applicationFilePath`
  // needs the application object, which the test's main builds before the slots run.
  void programFilePathIsThisExecutable() {
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(quorvale::ProgramFilePath())),
             QCoreApplication::applicationFilePath());
  }

  void filterBecomesNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Descriptions and patterns alternate between the bars. A description that already names its
    // pattern is kept as it is, so the pattern appears twice. "*.*" becomes "*", because as a Qt
    // wildcard it would demand a dot in the name.
    QTest::newRow("the window's filter")
        << "Exported News files (*.txt)|*.txt|All files|*.*"
        << QStringList{"Exported News files (*.txt) (*.txt)", "All files (*)"};
    QTest::newRow("several patterns") << "Texts|*.txt;*.log" << QStringList{"Texts (*.txt *.log)"};
    // "B" has no pattern to pair with, so it is dropped and the complete pair before it survives.
    QTest::newRow("description without pattern dropped") << "A|*.a|B" << QStringList{"A (*.a)"};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void filterBecomesNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const quorvale::NameFilter& entry : quorvale::ParseFilter(filter))
      got.append(quorvale::QtNameFilter(entry));
    // Comparing whole lists also checks the number and order of the entries.
    QCOMPARE(got, expected);
  }

  void reportErrorText_data() {
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("File not found") << "File not found"
                                    << "File not found.";
    // The text already ends a sentence, so no second full stop is added; "!" and ")" below count
    // as endings too.
    QTest::newRow("ends with full stop") << "Done."
                                         << "Done.";
    QTest::newRow("ends with !") << "Stop!"
                                 << "Stop!";
    QTest::newRow("ends with )") << "Code (5)"
                                 << "Code (5)";
    // A question mark does get a full stop. In these rows the stop is added where the last
    // character's ASCII code lies above that of ".": d, ? and 6 qualify, while blank, !, ) and .
    // do not.
    QTest::newRow("ends with ?") << "Why?"
                                 << "Why?.";
    QTest::newRow("ends with digit") << "I/O error 6"
                                     << "I/O error 6.";
    QTest::newRow("ends with blank") << "Trailing "
                                     << "Trailing ";
    // Empty text stays empty, so there is no box text made of a lone full stop.
    QTest::newRow("empty") << ""
                           << "";
  }
  void reportErrorText() {
    QFETCH(QString, errorText);
    QFETCH(QString, expected);
    const std::optional<std::string> text =
        quorvale::ReportErrorText(quorvale::Exception(errorText.toStdString()));
    // `QVERIFY` returns from the slot on failure, so the optional is not dereferenced when it is
    // empty.
    QVERIFY(text.has_value());
    QCOMPARE(QString::fromStdString(*text), expected);
  }

  // `EAbort` yields no text at all, which differs from the empty string above; an out-of-memory
  // error still has one.
  void abortHasNoText() {
    QVERIFY(!quorvale::ReportErrorText(quorvale::EAbort()).has_value());
    QVERIFY(quorvale::ReportErrorText(quorvale::EOutOfMemory()).has_value());
  }

  void startupErrorText_data() {
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full stop added")
        << "File not found"
        << "Exception EInOutError in module quorvale at 0001A2F0.\nFile not found.";
    // This text has a stricter rule than `ReportErrorText`: "Stop!" gains a full stop here but not
    // there. Merging the two rules would break one of the tables.
    QTest::newRow("plain test: ? also gets one")
        << "Why?"
        << "Exception EInOutError in module quorvale at 0001A2F0.\nWhy?.";
    QTest::newRow("plain test: ! also gets one")
        << "Stop!"
        << "Exception EInOutError in module quorvale at 0001A2F0.\nStop!.";
    QTest::newRow("already ends with .")
        << "Done."
        << "Exception EInOutError in module quorvale at 0001A2F0.\nDone.";
    // Empty text gets no full stop, but the first line and its line break remain.
    QTest::newRow("empty text") << ""
                                << "Exception EInOutError in module quorvale at 0001A2F0.\n";
  }
  void startupErrorText() {
    QFETCH(QString, errorText);
    QFETCH(QString, expected);
    // The address 0x1A2F0 is padded with zeros to eight digits, giving 0001A2F0.
    QCOMPARE(QString::fromStdString(quorvale::StartupErrorText("EInOutError", "quorvale", 0x1A2F0,
                                                               errorText.toStdString())),
             expected);
  }

  // The table's address has few letters and leading zeros; this one fills all eight digits, so
  // nothing is padded or cut.
  void startupErrorAddressIsUpperCaseHex() {
    const std::string text = quorvale::StartupErrorText("E", "m", 0xABCDEF12u, "x");
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral("Exception E in module m at ABCDEF12.\nx."));
  }
};

}  // namespace

// Builds the application object before the test object and returns the result of `qExec`, which is
// zero when all tests pass.
QUORVALE_TEST_MAIN(ShellRulesTest)
#include "shell_rules_test.moc"
