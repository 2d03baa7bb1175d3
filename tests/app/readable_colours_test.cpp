// SPDX-License-Identifier: MIT
// The window's fixed text colours stay readable in any theme: the fields and
// the Run button take the classic background where the theme's would leave
// their text at less than 4.5:1, keep the theme's otherwise, and follow the
// theme when it changes while the window is open.
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>

#include "contrast.h"
#include "main_window.h"
#include "test_support.h"

using quorvale::test::Parts;

namespace {

constexpr QColor kWhite(255, 255, 255);
constexpr QColor kButtonFace(240, 240, 240);
constexpr std::array<QPalette::ColorGroup, 2> kGroups = {QPalette::Active, QPalette::Inactive};

// A theme made from `base` behind the fields' text and `button` behind the
// button's, with the light text and dark window of a dark theme around them
// wherever either is dark.
QPalette Theme(const QPalette& from, const QColor& base, const QColor& button) {
  QPalette theme = from;
  const bool dark = quorvale::RelativeLuminance(base) < 0.2;
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    theme.setColor(group, QPalette::Base, base);
    theme.setColor(group, QPalette::Button, button);
    if (!dark) continue;
    theme.setColor(group, QPalette::Window, QColor(0x222020));
    theme.setColor(group, QPalette::WindowText, kWhite);
    theme.setColor(group, QPalette::Text, kWhite);
    theme.setColor(group, QPalette::ButtonText, kWhite);
    theme.setColor(group, QPalette::Highlight, QColor(0x12608a));
  }
  return theme;
}

// The colour drawn in the middle of an empty field: its background.
QColor DrawnBackground(QWidget* field) {
  const QImage image = field->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A style that paints every push button's face in a dark grey of its own,
// whatever the button's palette holds, as Adwaita-Dark does.
class OwnFaceStyle : public QProxyStyle {
 public:
  OwnFaceStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelButtonCommand) {
      painter->fillRect(option->rect, QColor(0x383838));
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// A style that, as Adwaita's and Breeze's do, stops the contents of a scroll
// area without a frame from painting their own background, so that the
// window's colour shows through.
class FlatScrollAreaStyle : public QProxyStyle {
 public:
  FlatScrollAreaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    auto* area = qobject_cast<QScrollArea*>(widget);
    if (area == nullptr || area->frameShape() != QFrame::NoFrame) return;
    area->viewport()->setAutoFillBackground(false);
    for (QWidget* child : area->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setAutoFillBackground(false);
  }
  using QProxyStyle::polish;
};

// The colour the window shows in its client area between the controls: below
// the file-name field, right of Run, left of the count.
QColor ColourBetweenControls(QWidget* window) {
  const QWidget* client = window->findChild<QWidget*>(QStringLiteral("clientWidget"));
  if (client == nullptr) return {};
  const QPoint between = client->mapTo(window, QPoint(110, 40));
  return window->grab().toImage().pixelColor(between);
}

// CheckReadable, ending the test at its first failure.
#define CHECK_READABLE(fieldBase, buttonFace) \
  do {                                        \
    CheckReadable(fieldBase, buttonFace);     \
    if (QTest::currentTestFailed()) return;   \
  } while (false)

class ReadableColoursTest : public QObject {
  Q_OBJECT

 private:
  QPointer<quorvale::MainWindow> window_;
  QPalette original_;

  // Checks every fixed text colour against the background the control has,
  // and the fields' inactive selection against their background.
  void CheckReadable(const QColor& fieldBase, const QColor& buttonFace) {
    for (QLineEdit* field : {Parts(window_).fileNameField(), Parts(window_).countField()}) {
      const QPalette palette = field->palette();
      for (const QPalette::ColorGroup group : kGroups) {
        const QColor text = palette.color(group, QPalette::Text);
        const QColor base = palette.color(group, QPalette::Base);
        QCOMPARE(base, fieldBase);
        QVERIFY2(quorvale::ContrastRatio(text, base) >= 4.5,
                 qPrintable(field->objectName() + " " + text.name() + " on " + base.name()));
      }
      // The selection shows only while the field has the focus.
      QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight),
               palette.color(QPalette::Inactive, QPalette::Base));
      QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText),
               palette.color(QPalette::Inactive, QPalette::Text));
      QCOMPARE(DrawnBackground(field), fieldBase);
    }
    const QPalette button = Parts(window_).runButton()->palette();
    for (const QPalette::ColorGroup group : kGroups) {
      QCOMPARE(button.color(group, QPalette::ButtonText), QColor(Qt::black));
      QCOMPARE(button.color(group, QPalette::Button), buttonFace);
    }
    // The face as drawn, which the style shades, still leaves the black text
    // readable.
    const QImage image = Parts(window_).runButton()->grab().toImage();
    const QColor drawn = image.pixelColor(6, image.height() / 2);
    QVERIFY2(quorvale::ContrastRatio(Qt::black, drawn) >= 4.5, qPrintable(drawn.name()));
  }

  // Sets the application's palette, as a theme does, and waits until the
  // window has it: the application hands it on through the event loop.
  void SetTheme(const QPalette& theme) {
    QApplication::setPalette(theme);
    QTRY_COMPARE(window_->palette().color(QPalette::Active, QPalette::Base),
                 theme.color(QPalette::Active, QPalette::Base));
    QCoreApplication::processEvents();
  }

 private slots:
  void initTestCase() { original_ = QApplication::palette(); }

  void init() {
    QApplication::setPalette(original_);
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  void cleanup() {
    quorvale::QuorvaleApplication::Instance()->ApplicationShutdown();
    QApplication::setPalette(original_);
  }

  void fixedTextColoursStayReadable_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("button");
    QTest::addColumn<QColor>("fieldBase");
    QTest::addColumn<QColor>("buttonFace");
    // A light theme changes nothing: the theme's own colours stay.
    QTest::newRow("light") << QColor(Qt::white) << QColor(0xefefef) << QColor(Qt::white)
                           << QColor(0xefefef);
    QTest::newRow("silver") << QColor(0xc0c0c0) << QColor(0xd4d0c8) << QColor(0xc0c0c0)
                            << QColor(0xd4d0c8);
    // qt6ct's "darker" scheme.
    QTest::newRow("dark") << QColor(0x3d3d3d) << QColor(0x424245) << kWhite << kButtonFace;
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::black) << kWhite << kButtonFace;
    // Black text still reads on mid grey, navy and blue no longer do.
    QTest::newRow("mid grey") << QColor(0x808080) << QColor(0x808080) << kWhite << QColor(0x808080);
  }
  void fixedTextColoursStayReadable() {
    QFETCH(QColor, base);
    QFETCH(QColor, button);
    QFETCH(QColor, fieldBase);
    QFETCH(QColor, buttonFace);
    SetTheme(Theme(original_, base, button));
    if (QTest::currentTestFailed()) return;
    CHECK_READABLE(fieldBase, buttonFace);
    // A window built while the theme is in force is the same.
    quorvale::QuorvaleApplication::Instance()->ApplicationShutdown();
    window_ = quorvale::test::CreateMainWindow();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    CHECK_READABLE(fieldBase, buttonFace);
  }

  void followsTheThemeBackAndForth() {
    const QColor lightBase = original_.color(QPalette::Active, QPalette::Base);
    const QColor lightButton = original_.color(QPalette::Active, QPalette::Button);
    QVERIFY(quorvale::ContrastRatio(QColor(0x000080), lightBase) >= 4.5);
    CHECK_READABLE(lightBase, lightButton);
    const QPalette dark = Theme(original_, QColor(0x3d3d3d), QColor(0x424245));
    SetTheme(dark);
    CHECK_READABLE(kWhite, kButtonFace);
    // Back to a light theme: its own colours again, not the classic ones.
    SetTheme(Theme(original_, QColor(0xfafafa), QColor(0xe0e0e0)));
    CHECK_READABLE(QColor(0xfafafa), QColor(0xe0e0e0));
    SetTheme(dark);
    CHECK_READABLE(kWhite, kButtonFace);
    // A theme that changes nothing but the backgrounds the fields have
    // replaced, to ones light enough again: nothing of the fields' own
    // palette changes.
    QPalette lightFields = dark;
    for (const QPalette::ColorGroup group : kGroups) {
      lightFields.setColor(group, QPalette::Base, QColor(0xf8f8f8));
    }
    SetTheme(lightFields);
    CHECK_READABLE(QColor(0xf8f8f8), kButtonFace);
  }

  // Where the application's style paints the button's face itself, the
  // button gets a style that paints it from its palette; the fields, whose
  // backgrounds that style paints from their palettes, keep the
  // application's.
  void faceAStylePaintsItselfIsReplaced() {
    const QString before = QApplication::style()->name();
    const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
    QPushButton* run = Parts(window_).runButton();
    QCOMPARE(run->style(), QApplication::style());
    QVERIFY(quorvale::PaintedContrast(run->grab().toImage(), Qt::black) >= 4.5);
    quorvale::QuorvaleApplication::Instance()->ApplicationShutdown();
    QApplication::setStyle(new OwnFaceStyle);
    QPushButton probe(QStringLiteral("Run"));
    probe.resize(75, 20);
    QVERIFY2(quorvale::PaintedContrast(probe.grab().toImage(), Qt::black) < 4.5,
             "the style does not paint its own face");
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    run = Parts(window_).runButton();
    QVERIFY(run->style() != QApplication::style());
    const double ratio = quorvale::PaintedContrast(run->grab().toImage(), Qt::black);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    for (QLineEdit* field : {Parts(window_).fileNameField(), Parts(window_).countField()}) {
      QCOMPARE(field->style(), QApplication::style());
    }
  }

  // The window's lime stays where a style would show its own window colour
  // instead: in a window built under that style, and in one open when the
  // style comes.
  void limeHoldsWhereAStyleFlattensTheScrollArea() {
    const QColor lime(0, 255, 0);
    QCOMPARE(ColourBetweenControls(window_), lime);
    const QString before = QApplication::style()->name();
    const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
    QApplication::setStyle(new FlatScrollAreaStyle);
    QTRY_COMPARE(ColourBetweenControls(window_), lime);
    quorvale::QuorvaleApplication::Instance()->ApplicationShutdown();
    QScrollArea probe;
    probe.setFrameShape(QFrame::NoFrame);
    auto* contents = new QWidget;
    contents->setAutoFillBackground(true);
    probe.setWidget(contents);
    probe.show();
    QVERIFY2(!contents->autoFillBackground(), "the style leaves the contents' fill alone");
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QTRY_COMPARE(ColourBetweenControls(window_), lime);
  }

  void followsAPaletteGivenToTheWindow() {
    window_->setPalette(Theme(original_, QColor(0x3d3d3d), QColor(0x424245)));
    CHECK_READABLE(kWhite, kButtonFace);
    window_->setPalette(QPalette());
    CHECK_READABLE(original_.color(QPalette::Active, QPalette::Base),
                   original_.color(QPalette::Active, QPalette::Button));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(ReadableColoursTest)
#include "readable_colours_test.moc"
