// SPDX-License-Identifier: MIT
// Contrast ratios of text and background colours, and the background chosen
// to keep a fixed text colour readable.
#include "contrast.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include "test_support.h"

namespace {

// A picture of a control, 60 x 20: a face of `face`, each row `step` lighter
// than the one above in each channel, with a block of `text` in its middle
// (rows 5 to 14, columns 20 to 39), a border one pixel wide of `edge` round
// it (the glyphs' smoothed edges).
QImage Picture(const QColor& face, int step, const QColor& text, const QColor& edge) {
  QImage picture(60, 20, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  for (int y = 0; y < picture.height(); ++y) {
    const QColor row(face.red() + step * y, face.green() + step * y, face.blue() + step * y);
    painter.fillRect(QRect(0, y, picture.width(), 1), row);
  }
  painter.fillRect(QRect(19, 4, 22, 12), edge);
  painter.fillRect(QRect(20, 5, 20, 10), text);
  return picture;
}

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
    QTest::newRow("alpha ignored") << QColor(0, 0, 0) << QColor(255, 255, 255, 10) << 21.0;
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

  // The contrast a picture of a control gives its text: the face decides,
  // not the text's smoothed edges nor transparent corners.
  void paintedContrast_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<double>("ratio");
    // Luminances by hand: #383838 0.0396, #efefef 0.8633, #b0b0b0 0.4342.
    QTest::newRow("black on Adwaita-Dark's face")
        << Picture(QColor(0x383838), 0, Qt::black, QColor(0x202020)) << QColor(Qt::black) << 1.79;
    QTest::newRow("black on a light face")
        << Picture(QColor(0xefefef), 0, Qt::black, QColor(0x777777)) << QColor(Qt::black) << 18.27;
    QTest::newRow("edges of low contrast do not decide")
        << Picture(Qt::white, 0, QColor(0x000080), QColor(0x9090c0)) << QColor(0x000080) << 16.01;
    // Rows #606060 to #f8f8f8; with the text's rows shorter, the median
    // pixel lies in row 10, #b0b0b0.
    QTest::newRow("a gradient: its median pixel")
        << Picture(QColor(0x606060), 8, Qt::black, Qt::black) << QColor(Qt::black) << 9.68;
    // Mostly transparent white, which counted would give 21.
    QImage band(60, 20, QImage::Format_ARGB32);
    band.fill(QColor(255, 255, 255, 0));
    QPainter(&band).fillRect(QRect(0, 0, 60, 6), QColor(0x383838));
    QTest::newRow("transparent pixels are left out") << band << QColor(Qt::black) << 1.79;
    QTest::newRow("nothing but text")
        << Picture(Qt::black, 0, Qt::black, Qt::black) << QColor(Qt::black) << 21.0;
  }
  void paintedContrast() {
    QFETCH(QImage, picture);
    QFETCH(QColor, text);
    QFETCH(double, ratio);
    const double got = quorvale::PaintedContrast(picture, text);
    QVERIFY2(qAbs(got - ratio) < 0.1, qPrintable(QString::number(got)));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(ContrastTest)
#include "contrast_test.moc"
