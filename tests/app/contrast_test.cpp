// SPDX-License-Identifier: MIT
// Contrast ratios of text and background colours, and the background chosen
// to keep a fixed text colour readable.
#include "contrast.h"

#include <QtTest>

#include "test_support.h"

namespace {

class ContrastTest : public QObject {
  Q_OBJECT

 private slots:
  void contrastRatio_data() {
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("equal colours") << QColor(0x12608a) << QColor(0x12608a) << 1.0;
    QTest::newRow("navy on white") << QColor(0x000080) << QColor(Qt::white) << 16.01;
    QTest::newRow("blue on white") << QColor(0x0000ff) << QColor(Qt::white) << 8.59;
    QTest::newRow("red on white") << QColor(0xff0000) << QColor(Qt::white) << 4.00;
    QTest::newRow("green on black") << QColor(0x00ff00) << QColor(Qt::black) << 15.30;
    // Either side of the limit: #767676 is the lightest grey that passes on
    // white, #777777 the darkest that fails.
    QTest::newRow("#767676 on white") << QColor(0x767676) << QColor(Qt::white) << 4.54;
    QTest::newRow("#777777 on white") << QColor(0x777777) << QColor(Qt::white) << 4.48;
    // The window's fixed colours on the dark grey of a dark theme.
    QTest::newRow("navy on #3d3d3d") << QColor(0x000080) << QColor(0x3d3d3d) << 1.47;
    QTest::newRow("blue on #3d3d3d") << QColor(0x0000ff) << QColor(0x3d3d3d) << 1.26;
    QTest::newRow("black on #424245") << QColor(Qt::black) << QColor(0x424245) << 2.10;
    QTest::newRow("alpha ignored") << QColor(0, 0, 0, 0) << QColor(255, 255, 255, 10) << 21.0;
  }
  void contrastRatio() {
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    const double got = quorvale::ContrastRatio(first, second);
    QVERIFY2(qAbs(got - ratio) < 0.01, qPrintable(QString::number(got, 'f', 4)));
  }

  void relativeLuminanceEnds() {
    QCOMPARE(quorvale::RelativeLuminance(Qt::black), 0.0);
    QCOMPARE(quorvale::RelativeLuminance(Qt::white), 1.0);
    // Green weighs most, blue least.
    QVERIFY(quorvale::RelativeLuminance(QColor(0, 255, 0)) >
            quorvale::RelativeLuminance(QColor(255, 0, 0)));
    QVERIFY(quorvale::RelativeLuminance(QColor(255, 0, 0)) >
            quorvale::RelativeLuminance(QColor(0, 0, 255)));
  }

  void readableBackground_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("themed");
    QTest::addColumn<QColor>("expected");
    const QColor classic(0xf0f0f0);
    QTest::newRow("light theme kept") << QColor(0x000080) << QColor(Qt::white) << QColor(Qt::white);
    QTest::newRow("silver kept") << QColor(0x0000ff) << QColor(0xc0c0c0) << QColor(0xc0c0c0);
    QTest::newRow("dark theme replaced") << QColor(0x000080) << QColor(0x3d3d3d) << classic;
    QTest::newRow("just enough kept") << QColor(0x767676) << QColor(Qt::white) << QColor(Qt::white);
    QTest::newRow("just too little replaced") << QColor(0x777777) << QColor(Qt::white) << classic;
    QTest::newRow("mid grey kept for black")
        << QColor(Qt::black) << QColor(0x808080) << QColor(0x808080);
    QTest::newRow("mid grey replaced for navy") << QColor(0x000080) << QColor(0x808080) << classic;
  }
  void readableBackground() {
    QFETCH(QColor, text);
    QFETCH(QColor, themed);
    QFETCH(QColor, expected);
    QCOMPARE(quorvale::ReadableBackground(text, themed, QColor(0xf0f0f0)), expected);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(ContrastTest)
#include "contrast_test.moc"
