// SPDX-License-Identifier: MIT
// The file dialog's rules: its filter list and its place on the screen.
#include "open_dialog_settings.h"

#include <QtTest>
#include <string>

#include "test_support.h"

namespace {

// Runs table-driven checks on two free functions without opening a dialog. Qt Test calls each slot
// once per row of the slot with the same name plus _data, and the slot fetches its columns by
// name. The filter check passes ParseFilter's entries through QtNameFilter, so one row covers both
// steps.
class OpenDialogSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void filterBecomesNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the window's filter")
        << "Exported News files (*.txt)|*.txt|All files|*.*"
        << QStringList{"Exported News files (*.txt) (*.txt)", "All files (*)"};
    QTest::newRow("several patterns") << "Texts|*.txt;*.log" << QStringList{"Texts (*.txt *.log)"};
    QTest::newRow("description without pattern dropped") << "A|*.a|B" << QStringList{"A (*.a)"};
    QTest::newRow("empty") << "" << QStringList{};
  }

  void filterBecomesNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const quorvale::NameFilter& entry : quorvale::ParseFilter(filter))
      got.append(quorvale::QtNameFilter(entry));
    QCOMPARE(got, expected);
  }

  void dialogPositionRule_data() {
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QSize(500, 300) << QPoint(262, 156);
    // The monitor's origin counts: x is 1920 + (1280 - 501) / 2 = 2309, and y is 0 + (1024 - 301)
    // / 3 = 241.
    QTest::newRow("second monitor")
        << QRect(1920, 0, 1280, 1024) << QSize(501, 301) << QPoint(2309, 241);
    // The spare space is negative: -101 / 2 gives -50 and -11 / 3 gives -3, where rounding down
    // would give -51 and -4.
    QTest::newRow("dialog larger truncates toward zero")
        << QRect(0, 0, 400, 300) << QSize(501, 311) << QPoint(-50, -3);
  }
  void dialogPositionRule() {
    QFETCH(QRect, monitor);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    QCOMPARE(quorvale::OpenDialogPosition(monitor, dialog), expected);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(OpenDialogSettingsTest)
#include "open_dialog_settings_test.moc"
