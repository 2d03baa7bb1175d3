// SPDX-License-Identifier: MIT
// The menus' automatic access keys.
#include "access_keys.h"

#include <QtTest>
#include <string>

#include "test_support.h"

namespace {

// Compares the whole list AssignAccessKeys returns with the expected one, so a row fixes both
// where each ampersand lands and that the captions keep their order.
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
    // The keys are compared without regard to case: the e of exit also uses up the E of Edit,
    // which moves on to d.
    QTest::newRow("case-blind") << QStringList{"exit", "Edit"} << QStringList{"&exit", "E&dit"};
    QTest::newRow("digits count") << QStringList{"1 file", "10"} << QStringList{"&1 file", "1&0"};
    QTest::newRow("punctuation skipped") << QStringList{"...Save"} << QStringList{"...&Save"};
    // Ab takes a and Ba takes b, so the third caption finds both its letters used and stays
    // unmarked.
    QTest::newRow("no free character")
        << QStringList{"Ab", "Ba", "ab"} << QStringList{"&Ab", "&Ba", "ab"};
    // Qt shows && as one ampersand; left single, it would make D the access key.
    QTest::newRow("ampersand kept literal") << QStringList{"R&D"} << QStringList{"&R&&D"};
    QTest::newRow("accented letter skipped")
        << QStringList{"\u00c9tat"} << QStringList{"\u00c9&tat"};
  }

  void accessKeysTakeFirstFreeCharacter() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QCOMPARE(quorvale::AssignAccessKeys(captions), expected);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(AccessKeysTest)
#include "access_keys_test.moc"
