// SPDX-License-Identifier: MIT
// What the progress bar of a long count shows for the bytes read so far.
#include "count_progress.h"

#include <QtTest>
#include <cstdint>
#include <limits>

#include "test_support.h"

namespace {

// Checks the percentage PercentRead gives from nothing read to past the end, with no value when
// the size is unknown.
class CountProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void percentRead_data() {
    QTest::addColumn<quint64>("bytesRead");
    QTest::addColumn<quint64>("bytesToRead");
    QTest::addColumn<int>("percent");  // -1: a busy indicator
    constexpr quint64 kHuge = std::numeric_limits<std::uint64_t>::max();
    QTest::newRow("nothing read yet") << quint64{0} << quint64{2000} << 0;
    QTest::newRow("a third, rounded down") << quint64{1} << quint64{3} << 33;
    QTest::newRow("just below the end") << quint64{1999} << quint64{2000} << 99;
    // Multiplying by 100 first would overflow 64 bits, and as doubles both numbers round to the
    // same value and would give 100.
    QTest::newRow("a byte short of 100 in a huge file") << kHuge - 1 << kHuge << 99;
    QTest::newRow("all read") << quint64{2000} << quint64{2000} << 100;
    // Held at 100, where 2100 of 2000 would make 105.
    QTest::newRow("read past the size") << quint64{2100} << quint64{2000} << 100;
    // kHuge is odd, so its halved value falls just short of 50 percent and rounds down.
    QTest::newRow("half of a huge file") << kHuge / 2 << kHuge << 49;
    QTest::newRow("unknown size") << quint64{500} << quint64{0} << -1;
    QTest::newRow("unknown size, nothing read") << quint64{0} << quint64{0} << -1;
  }
  void percentRead() {
    QFETCH(quint64, bytesRead);
    QFETCH(quint64, bytesToRead);
    QFETCH(int, percent);
    const std::optional<int> shown = quorvale::PercentRead(bytesRead, bytesToRead);
    // No percentage is negative, so -1 can stand for the empty optional.
    QCOMPARE(shown.value_or(-1), percent);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(CountProgressTest)
#include "count_progress_test.moc"
