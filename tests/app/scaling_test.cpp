// SPDX-License-Identifier: MIT
// Scaling the window's description to the screen: rounding, control
// rectangles and font heights.
#include "scaling.h"

#include <QtTest>
#include <string>

#include "test_support.h"

namespace {

// Checks integer scaling functions against tables of worked results. QtTest pairs a test slot with
// the `_data` slot of the same name and runs it once per row; `QFETCH` reads a column by name and
// type, so both halves must agree. Plain rounding comes first, then rectangles and font heights,
// which are scaled from a base of 13.
class ScalingTest : public QObject {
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
    QTest::newRow("negative divisor") << 13 << 1 << -2 << -7;
    QTest::newRow("font -11 at 120 dpi") << -11 << 120 << 96 << -14;  // -13.75
    QTest::newRow("zero") << 0 << 16 << 13 << 0;
    // 2000000000 * 3 is 6000000000, which does not fit in 32 bits, so the product needs a wider
    // type before the division brings it back into range.
    QTest::newRow("large product") << 2000000000 << 3 << 4 << 1500000000;
    // Division by zero must yield -1 instead of trapping.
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
    // Edges are scaled, not sizes: top 29 gives 35.7 -> 36 and bottom 49 gives 60.3 -> 60, so the
    // height is 24, whereas 20 * 16 / 13 alone would round to 25.
    QTest::newRow("run button at H 16") << QRect(5, 29, 75, 20) << 16 << QRect(6, 36, 92, 24);
    QTest::newRow("count label left at H 16")
        << QRect(128, 5, 97, 16) << 16 << QRect(158, 6, 119, 20);
    QTest::newRow("count field at H 16") << QRect(144, 25, 81, 26) << 16 << QRect(177, 31, 100, 32);
    QTest::newRow("unchanged at H 13") << QRect(5, 0, 116, 23) << 13 << QRect(5, 0, 116, 23);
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

  // The detour through whole points shows in the result: -11 at H 16 scaled directly is -13.5 and
  // would round to -14, not to the expected -13.
  void fontHeightScalesInWholePoints() {
    QFETCH(int, height);
    QFETCH(int, h);
    QFETCH(int, dpi);
    QFETCH(int, expected);
    QCOMPARE(quorvale::ScaleFontHeight(height, h, 13, dpi), expected);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(ScalingTest)
#include "scaling_test.moc"
