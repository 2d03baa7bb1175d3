// SPDX-License-Identifier: MIT
// The start-up show command and how the main window first appears for it.
#include "startup.h"

#include <QtTest>
#include <string>

#include "test_support.h"

namespace {

// Checks how a numeric show command becomes a window state and which command is reported on Linux.
// QtTest feeds the `_data` rows to the slot of the same name, one run per row.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void startupShowCommandRule_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("expected");
    // States are stored as int, so the enum needs no metatype to serve as a column.
    QTest::newRow("3 maximised") << 3 << int(quorvale::StartupState::Maximized);
    QTest::newRow("7 minimised") << 7 << int(quorvale::StartupState::Minimized);
    QTest::newRow("10 default") << 10 << int(quorvale::StartupState::Normal);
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

  // Together with the row for 10, this makes Normal the state of a start on Linux.
  void linuxHasNoShowCommand() { QCOMPARE(quorvale::StartupShowCommand(), 10); }
};

}  // namespace

QUORVALE_TEST_MAIN(StartupTest)
#include "startup_test.moc"
