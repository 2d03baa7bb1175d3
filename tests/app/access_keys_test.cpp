// SPDX-License-Identifier: MIT
// The automatic access keys of the menus and of a box's buttons.
#include "access_keys.h"

#include <QPushButton>
#include <QtTest>
#include <string>

#include "test_support.h"

namespace {

// Each `_data` slot fills a table whose rows the slot of the same name is run with, and `QFETCH`
// finds a column by its name and exact type. Whole lists are compared, since the key one caption
// takes decides what is left for the others.
class AccessKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void accessKeysTakeFirstFreeCharacter_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("menu bar") << QStringList{"File"} << QStringList{"&File"};
    QTest::newRow("File drop-down") << QStringList{"Open", "Exit"} << QStringList{"&Open", "&Exit"};
    QTest::newRow("clash moves on")
        << QStringList{"Open", "Options"} << QStringList{"&Open", "O&ptions"};
    // "exit" takes e, which also uses up the E of "Edit", so that caption moves on to d.
    QTest::newRow("case-blind") << QStringList{"exit", "Edit"} << QStringList{"&exit", "E&dit"};
    QTest::newRow("digits count") << QStringList{"1 file", "10"} << QStringList{"&1 file", "1&0"};
    QTest::newRow("punctuation skipped") << QStringList{"...Save"} << QStringList{"...&Save"};
    QTest::newRow("no free character")
        << QStringList{"Ab", "Ba", "ab"} << QStringList{"&Ab", "&Ba", "ab"};
    // These captions are plain text, so their ampersand is doubled to stay visible and R gets the
    // marker.
    QTest::newRow("ampersand kept literal") << QStringList{"R&D"} << QStringList{"&R&&D"};
    QTest::newRow("accented letter skipped")
        << QStringList{"\u00c9tat"} << QStringList{"\u00c9&tat"};
  }

  void accessKeysTakeFirstFreeCharacter() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QCOMPARE(quorvale::AssignAccessKeys(captions), expected);
  }

  void completedKeysKeepThoseGiven_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("box with OK") << QStringList{"&OK", "Count With Unix Line Ends"}
                                 << QStringList{"&OK", "&Count With Unix Line Ends"};
    // Keys already given are held back before any are handed out: "&Open" owns O although it comes
    // second, so "Open Again" takes p.
    QTest::newRow("given key taken from the first character")
        << QStringList{"Open Again", "&Open"} << QStringList{"O&pen Again", "&Open"};
    QTest::newRow("German") << QStringList{"&OK", "Mit Unix-Zeilenenden zählen"}
                            << QStringList{"&OK", "&Mit Unix-Zeilenenden zählen"};
    QTest::newRow("two without") << QStringList{"&OK", "Count Again", "Case"}
                                 << QStringList{"&OK", "&Count Again", "C&ase"};
    QTest::newRow("literal ampersand is no key")
        << QStringList{"&OK", "R&&D"} << QStringList{"&OK", "&R&&D"};
    // R belongs to "&Rest". In "R&&&D" the first two ampersands are the literal one and the third
    // marks D.
    QTest::newRow("literal ampersand before a letter")
        << QStringList{"R&&D", "&Rest"} << QStringList{"R&&&D", "&Rest"};
    QTest::newRow("no free character") << QStringList{"&OK", "o"} << QStringList{"&OK", "o"};
    // An ampersand with nothing after it marks nothing, so "A&" still gets A, and "Ab" has to take
    // b.
    QTest::newRow("marker at the end is none")
        << QStringList{"A&", "Ab"} << QStringList{"&A&", "A&b"};
  }
  void completedKeysKeepThoseGiven() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QCOMPARE(quorvale::CompleteAccessKeys(captions), expected);
  }

  void buttonsGetTheCompletedKeys() {
    QPushButton ok(QStringLiteral("&OK"));
    QPushButton again(QStringLiteral("Count With Unix Line Ends"));
    quorvale::CompleteButtonAccessKeys({&ok, &again});
    QCOMPARE(ok.text(), QStringLiteral("&OK"));
    QCOMPARE(again.text(), QStringLiteral("&Count With Unix Line Ends"));
    // `QPushButton` derives its shortcut from the marker in its text, so the new caption must
    // bring Alt+C with it.
    QCOMPARE(again.shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(AccessKeysTest)
#include "access_keys_test.moc"
