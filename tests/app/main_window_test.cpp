// SPDX-License-Identifier: MIT
// The application shell and the main window: geometry, look, components,
// keyboard and focus, scrolling, the error boundary and its boxes, the end of
// the loop and the start-up failures.
#include "main_window.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <csignal>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "application.h"
#include "box_width.h"
#include "full_stop_rows.h"
#include "open_dialog_settings.h"
#include "quorvale/errors.h"
#include "read_only_field.h"
#include "test_support.h"

namespace {

using quorvale::test::ExpectBox;
using quorvale::test::ModalWatcher;
using quorvale::test::Parts;
using quorvale::test::RunLoopUntilTerminated;

// QColor's equality covers the alpha and the colour model as well as the channels. Colours read
// from images are therefore built from the pixel's QRgb, which gives an opaque RGB colour like
// these.
constexpr QColor kLime(0, 255, 0);
constexpr QColor kNavy(0, 0, 128);
constexpr QColor kBlue(0, 0, 255);
constexpr QColor kBlack(0, 0, 0);

// The window at one screen density, worked out by hand from the scaling rule
// (every division rounded to the nearest, halves away from zero). The window
// font "MS Sans Serif", -11 at 96 dpi, is -11 * dpi / 96 pixels high there,
// and fontconfig gives DejaVu Sans for it, whose "0" is H pixels high.
// Rectangles scale edge by edge by H / 13; a font height of -p pixels is
// p * 72 / dpi points, scaled by H / 13, and back to pixels.
struct Density {
  // The key of the row: it must equal the screen's vertical logical dpi after rounding to a whole
  // number.
  int dpi;
  int textHeight;  // H
  // Pixel heights of the label's, the file-name field's, the count field's
  // and Run's fonts (stored: 12, 11, 13, 13).
  int labelFont, fileNameFont, countFont, runFont;
  // Where the controls stand (stored: 128,5; 5,0 116 wide; 144,25 81 wide;
  // 5,29 75 x 20).
  QPoint labelAt;
  // Of the two fields' rectangles only x, y and width are compared; a field's height follows its
  // font, so the test works it out as font height plus 8. runRect is compared whole.
  QRect fileNameEdges, countEdges, runRect;
};
// Widths are differences of rounded edges, not rounded widths. At 120 dpi the file-name field runs
// from 6.54 -> 7 to 158.23 -> 158, which is 151 wide, while 116 * 17/13 = 151.69 would round to
// 152. A new row has to be worked out the same way.
constexpr Density kDensities[] = {
    // As designed: H is 13, nothing scales.
    {96, 13, 12, 11, 13, 13, {128, 5}, {5, 0, 116, 23}, {144, 25, 81, 26}, {5, 29, 75, 20}},
    // -13.75 rounds to a 14-pixel window font, H 17. Label: 12 px = 7.2 -> 7
    // pt, * 17/13 = 9.15 -> 9 pt = 15 px; file name: 6.6 -> 7 pt, the same;
    // count and Run: 7.8 -> 8 pt, 10.46 -> 10 pt = 16.67 -> 17 px. Edges:
    // 128 -> 167.38, 5 -> 6.54, 121 -> 158.23, 144 -> 188.31, 25 -> 32.69,
    // 225 -> 294.23, 29 -> 37.92, 80 -> 104.62, 49 -> 64.08, 23 -> 30.08, 51 -> 66.69.
    {120, 17, 15, 15, 17, 17, {167, 7}, {7, 0, 151, 30}, {188, 33, 106, 34}, {7, 38, 98, 26}},
    // -16.5 rounds to -17, H 20. Label: 6 pt * 20/13 = 9.23 -> 9 pt = 18 px;
    // file name: 5.5 -> 6 pt, the same; count and Run: 6.5 -> 7 pt, 10.77 ->
    // 11 pt = 22 px. Edges: 128 -> 196.92, 5 -> 7.69, 121 -> 186.15, 144 ->
    // 221.54, 25 -> 38.46, 225 -> 346.15, 29 -> 44.62, 80 -> 123.08, 49 -> 75.38,
    // 23 -> 35.38, 51 -> 78.46.
    {144, 20, 18, 18, 22, 22, {197, 8}, {8, 0, 178, 35}, {222, 38, 124, 40}, {8, 45, 115, 30}},
};

// The hand-worked row for the screen's density; null when there is none.
const Density* DensityOfScreen() {
  // The logical dpi is a floating-point number, so it is rounded before it is compared with the
  // whole numbers of the table: 119.9 finds the row for 120.
  const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
  for (const Density& density : kDensities) {
    if (density.dpi == dpi) return &density;
  }
  // The callers turn null into a failure with a message of its own, instead of comparing the
  // controls with sizes meant for another density. A row that is found lives in a constant table,
  // so the pointer stays good for the whole run.
  return nullptr;
}

// Raises whatever it is given when it receives any event: stands for a
// command handler whose error must reach the application's boundary.
class Raiser : public QObject {
 public:
  // Has to be set before a QEvent::User arrives: calling an empty std::function throws
  // std::bad_function_call, which would reach the boundary in place of the intended error.
  std::function<void()> raise;
  // Only QEvent::User calls raise(); other event types go straight to QObject. When raise()
  // throws, the return below is not reached and the exception leaves through Qt's event delivery,
  // as it would from a real handler.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) raise();
    return QObject::event(event);
  }
};

// sendEvent() delivers at once through the application's notify(), so when this returns the error
// has been dealt with and any box for it has been shown and closed. That is why the receiver and
// the event can live on the stack, and why a test sets up its ExpectBox() before calling this: a
// modal box would otherwise keep the call waiting.
void Deliver(std::function<void()> raise) {
  Raiser raiser;
  raiser.raise = std::move(raise);
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&raiser, &event);
}

// Each test function starts with a new, shown and active window from init() and gives it up in
// cleanup(); the application, the folder and the export file are shared by them all. Qt Test calls
// a _data function before init(), so the data functions must not touch window_ and name controls
// by strings instead.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // The pointer is dereferenced without a check, so the application object has to exist before the
  // first test runs.
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  // Lasts for the whole class. No test may create missing.txt in it, because
  // twoErrorsInARowEachShownWindowUsable() needs that name to be absent.
  quorvale::test::TempFolder dir_{"quorvale-app-test"};
  // Set once by initTestCase() and only read afterwards; the tests that count this file expect 2.
  QString exportPath_;
  // A QPointer turns null by itself when the window is destroyed, which lets the tests check that
  // ApplicationShutdown() really destroys it.
  QPointer<quorvale::MainWindow> window_;

  // Looks the control up in the current window_ at the moment of the call, so the result must not
  // be kept across a shutdown. An unlisted name gives null, which most callers use unchecked: a
  // data row with a new name needs a line here too.
  QWidget* controlByName(const QString& name) const {
    if (name == "countLabel") return Parts(window_).countLabel();
    if (name == "fileNameField") return Parts(window_).fileNameField();
    if (name == "countField") return Parts(window_).countField();
    if (name == "runButton") return Parts(window_).runButton();
    return nullptr;
  }

 private slots:
  // Runs once, before the first init(), so the export file is there for every test.
  void initTestCase() {
    QVERIFY(std::filesystem::is_directory(dir_.Path()));
    exportPath_ = quorvale::test::PathIn(dir_, "export.txt");
    QFile file(exportPath_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Two Message-ID lines with another header between them, hence the count of 2. The QFile
    // closes at the end of this function, which writes its buffer out before any count reads the
    // file.
    file.write("Message-ID: <1@x>\r\nSubject: a\r\nMessage-ID: <2@x>\r\n");
  }

  // The application must know the window as its main window before it is shown, since error boxes
  // take it as their parent and the shutdown destroys it.
  void init() {
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    QCOMPARE(app().MainWindow(), window_.data());
    window_->show();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // and key tests would fail at random without this wait.
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  // Qt Test calls this after a failed test as well, so one failure does not leave its window to
  // the next test. No event loop runs here between the two statements: the window has to be gone
  // when ApplicationShutdown() returns, not merely be marked for later deletion.
  void cleanup() {
    app().ApplicationShutdown();
    QVERIFY(window_.isNull());
  }

  void windowOuterGeometryTitleAndIcon() {
    // frameGeometry() includes the window manager's frame, so 240 x 101 is the outer size; the
    // menu bar and the client area get what the frame leaves of it.
    QCOMPARE(window_->frameGeometry(), QRect(258, 258, 240, 101));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Quorvale"));
    QCOMPARE(app().AppTitle(), QStringLiteral("Quorvale"));
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!window_->windowIcon().isNull());
    // The built-in icon, which shows where the icon theme has none.
    const QIcon icon(QStringLiteral(":/quorvale/quorvale.xpm"));
    // With 32 x 32 as the only size, the pixmap below comes out unscaled. Scaling could blend
    // neighbouring pixels into colours that the picture does not have, and the palette check would
    // fail.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage image = icon.pixmap(32, 32).toImage();
    // Collects distinct values with their alpha, so fully transparent pixels add an entry of their
    // own to the count checked below.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    }
    // More than two values means that there is a real drawing here, not a blank or a one-colour
    // shape on its background.
    QVERIFY(colours.size() > 2);
    QVERIFY(colours.size() <= 16);
    // Every drawn pixel is one of the standard 16 colours.
    const QSet<QRgb> sixteenColours = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (const QRgb colour : colours) {
      // A fully transparent pixel shows no colour, so its channels need not belong to the sixteen.
      if (qAlpha(colour) == 0) continue;
      // pixel() returns the alpha in the top byte, while the set holds bare channels. The mask
      // brings them together: 0xFF800000 becomes 0x800000, which the set contains.
      QVERIFY2(sixteenColours.contains(colour & 0xFFFFFF), qPrintable(QString::number(colour, 16)));
    }
    QVERIFY(window_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(window_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window_->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  }

  // The lists of actions are compared whole and in order, so adding, removing or moving a menu
  // item has to be followed here.
  void componentsAsDescribed() {
    QCOMPARE(Parts(window_).countLabel()->text(), QStringLiteral("Number of Posts"));
    QCOMPARE(Parts(window_).runButton()->text(), QStringLiteral("Run"));
    QVERIFY(Parts(window_).fileNameField()->text().isEmpty());
    QVERIFY(Parts(window_).countField()->text().isEmpty());
    QVERIFY(Parts(window_).fileNameField()->isReadOnly());
    QVERIFY(Parts(window_).countField()->isReadOnly());
    QCOMPARE(Parts(window_).fileNameField()->maxLength(),
             32767);  // Qt's own limit; the field adds none
    for (QWidget* control : {static_cast<QWidget*>(Parts(window_).countLabel()),
                             static_cast<QWidget*>(Parts(window_).fileNameField()),
                             static_cast<QWidget*>(Parts(window_).countField()),
                             static_cast<QWidget*>(Parts(window_).runButton())}) {
      // window() climbs through all parents to the top level, so this holds although the controls
      // sit inside the scrolled client area and not directly in the window.
      QCOMPARE(control->window(), window_.data());
    }
    QCOMPARE(Parts(window_).openDialog()->parent(), window_.data());
    QCOMPARE(Parts(window_).openDialog()->Filter,
             quorvale::WithMailAndNewsArchives(
                 QStringLiteral("Exported News files (*.txt)|*.txt|All files|*.*")));
    QCOMPARE(Parts(window_).openDialog()->FilterIndex, 1);
    QVERIFY(Parts(window_).openDialog()->FileName.isEmpty());
    QVERIFY(Parts(window_).openDialog()->Title.isEmpty());
    QVERIFY(!Parts(window_).openDialog()->Options.fileMustExist);
    // Compares the objects, not their contents: the menu bar that the test helper hands out must
    // be the one the window shows.
    QCOMPARE(window_->menuBar(), Parts(window_).mainMenu());
    QCOMPARE(Parts(window_).mainMenu()->actions(),
             (QList<QAction*>{Parts(window_).fileMenu()->menuAction(),
                              Parts(window_).optionsMenu()->menuAction(),
                              Parts(window_).helpMenu()->menuAction()}));
    QCOMPARE(Parts(window_).fileMenu()->actions(),
             (QList<QAction*>{Parts(window_).openAction(), Parts(window_).openFolderAction(),
                              Parts(window_).exitAction()}));
    QCOMPARE(
        Parts(window_).optionsMenu()->actions(),
        (QList<QAction*>{Parts(window_).unixLineEndsAction(), Parts(window_).ignoreCaseAction()}));
    QCOMPARE(Parts(window_).helpMenu()->actions(), QList<QAction*>{Parts(window_).aboutAction()});
    QCOMPARE(Parts(window_).fileMenu()->title(), QStringLiteral("&File"));
    QCOMPARE(Parts(window_).optionsMenu()->title(), QStringLiteral("&Options"));
    QCOMPARE(Parts(window_).helpMenu()->title(), QStringLiteral("&Help"));
    QCOMPARE(Parts(window_).openAction()->text(), QStringLiteral("&Open"));
    QCOMPARE(Parts(window_).exitAction()->text(), QStringLiteral("&Exit"));
    QCOMPARE(Parts(window_).unixLineEndsAction()->text(), QStringLiteral("&Unix Line Ends (LF)"));
    QCOMPARE(Parts(window_).ignoreCaseAction()->text(), QStringLiteral("&Ignore Case"));
    QCOMPARE(Parts(window_).aboutAction()->text(), QStringLiteral("&About Quorvale"));
    // The rules are plain checkable items, off until the user or the command
    // line turns them on.
    for (const QAction* item :
         {Parts(window_).unixLineEndsAction(), Parts(window_).ignoreCaseAction()}) {
      QVERIFY(item->isCheckable());
      QVERIFY(!item->isChecked());
      QVERIFY(item->isEnabled());
    }
    // Ties the default of CountRules to the unchecked items above: both rules off.
    QCOMPARE(window_->countRules(), quorvale::CountRules{});
    // Qt::NoFocus is zero, so the label takes the focus neither by Tab nor by a click. The ring in
    // focusKeys() and the caption clicks in menuGivesFocusAndSelectionBack() rest on this.
    QVERIFY(!Parts(window_).countLabel()->focusPolicy());
  }

  // The palette role differs by kind of control, since each paints its text with its own:
  // WindowText for a label, Text for a field, ButtonText for a button. Role and colour therefore
  // travel together in a row.
  void coloursAndFonts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");
    // Needs only the screen, not the window, which does not exist yet when this function runs.
    const Density* density = DensityOfScreen();
    QVERIFY2(density != nullptr, "no hand-worked sizes for this screen's density");
    QTest::newRow("countLabel") << "countLabel" << density->labelFont << true
                                << int(QPalette::WindowText) << kNavy;
    QTest::newRow("fileNameField")
        << "fileNameField" << density->fileNameFont << false << int(QPalette::Text) << kNavy;
    QTest::newRow("countField") << "countField" << density->countFont << false
                                << int(QPalette::Text) << kBlue;
    QTest::newRow("runButton") << "runButton" << density->runFont << true
                               << int(QPalette::ButtonText) << kBlack;
  }
  void coloursAndFonts() {
    QFETCH(QString, control);
    QFETCH(int, fontHeight);
    QFETCH(bool, bold);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    QWidget* widget = controlByName(control);
    // pixelSize() is -1 for a font that was sized in points, so this also demands that the font
    // was set in pixels.
    QCOMPARE(widget->font().pixelSize(), fontHeight);
    QCOMPARE(widget->font().bold(), bold);
    // "Comic Sans MS" comes out as Comic Neue through fontconfig's alias.
    QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Comic Neue"));
    // Both colour groups are checked, because the inactive one is used while another window, such
    // as an error box, is active. The fixed colours must not change then.
    QCOMPARE(widget->palette().color(QPalette::Active, QPalette::ColorRole(role)), colour);
    QCOMPARE(widget->palette().color(QPalette::Inactive, QPalette::ColorRole(role)), colour);
  }

  void labelOpaqueOnLimeAndFieldsOnWindowColour() {
    // Grabbing the viewport leaves out the menu bar, so the coordinates below count from the
    // client area's own corner.
    const QImage client = window_->ClientArea()->viewport()->grab().toImage();
    // Right of the controls, and under the label: the window's lime.
    QCOMPARE(QColor(client.pixel(client.width() - 2, client.height() - 2)), kLime);
    const QImage label = Parts(window_).countLabel()->grab().toImage();
    QCOMPARE(QColor(label.pixel(label.width() - 1, label.height() - 1)), kLime);
    // The label must paint its own background; the lime pixel alone could also come from what lies
    // behind it.
    QVERIFY(Parts(window_).countLabel()->autoFillBackground());
    // The expected field colour is read from the application's palette and not fixed, so the check
    // follows the desktop's theme.
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    for (QLineEdit* field : {Parts(window_).fileNameField(), Parts(window_).countField()}) {
      QCOMPARE(field->palette().color(QPalette::Active, QPalette::Base), base);
      const QImage image = field->grab().toImage();
      // Both fields are still empty in a new window, so the pixel in the middle shows the
      // background and cannot hit a glyph.
      QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2)), base);
    }
  }

  void controlsPlacedAndSizedByTheirFonts() {
    const Density* density = DensityOfScreen();
    QVERIFY2(density != nullptr, "no hand-worked sizes for this screen's density");
    // The row was chosen by the screen's dpi, but the window scales by its own. If the two
    // differed, every size below would be compared with the wrong row.
    QCOMPARE(window_->logicalDpiY(), density->dpi);
    QVERIFY2(window_->WindowTextHeight() == density->textHeight,
             qPrintable(QStringLiteral("H is %1: DejaVu Sans does not stand in for MS Sans Serif?")
                            .arg(window_->WindowTextHeight())));
    // The label is as large as its caption, the fields as high as their font.
    const QFontMetrics labelMetrics(Parts(window_).countLabel()->font());
    // A control's geometry is relative to its parent, so these positions do not include the menu
    // bar or the frame.
    QCOMPARE(Parts(window_).countLabel()->geometry(),
             QRect(density->labelAt, labelMetrics.size(Qt::TextSingleLine, "Number of Posts")));
    const QRect fileName = density->fileNameEdges;
    QCOMPARE(Parts(window_).fileNameField()->geometry(),
             QRect(fileName.x(), fileName.y(), fileName.width(),
                   QFontMetrics(Parts(window_).fileNameField()->font()).height() + 8));
    const QRect count = density->countEdges;
    QCOMPARE(Parts(window_).countField()->geometry(),
             QRect(count.x(), count.y(), count.width(),
                   QFontMetrics(Parts(window_).countField()->font()).height() + 8));
    QCOMPARE(Parts(window_).runButton()->geometry(), density->runRect);
    // However the controls were scaled, the window keeps its outer size.
    QCOMPARE(window_->frameGeometry().size(), QSize(240, 101));
  }

  void firstFocusOnFileNameField() {
    QCOMPARE(QApplication::focusWidget(), Parts(window_).fileNameField());
  }

  // The ring is file name, count, Run and back to the file name. On Run, Right and Down go forward
  // like Tab, and Left and Up go back like Shift+Tab. Qt reports Shift+Tab as Key_Backtab, so the
  // rows send that key together with the Shift modifier.
  void focusKeys_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("to");
    QTest::newRow("Tab fileNameField") << "fileNameField" << int(Qt::Key_Tab) << 0 << "countField";
    QTest::newRow("Tab countField") << "countField" << int(Qt::Key_Tab) << 0 << "runButton";
    QTest::newRow("Tab wraps") << "runButton" << int(Qt::Key_Tab) << 0 << "fileNameField";
    QTest::newRow("Shift+Tab wraps")
        << "fileNameField" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "runButton";
    QTest::newRow("Shift+Tab runButton")
        << "runButton" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "countField";
    QTest::newRow("Ctrl+Tab stays")
        << "fileNameField" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "fileNameField";
    QTest::newRow("Right on runButton")
        << "runButton" << int(Qt::Key_Right) << 0 << "fileNameField";
    QTest::newRow("Down on runButton") << "runButton" << int(Qt::Key_Down) << 0 << "fileNameField";
    QTest::newRow("Left on runButton") << "runButton" << int(Qt::Key_Left) << 0 << "countField";
    QTest::newRow("Up on runButton") << "runButton" << int(Qt::Key_Up) << 0 << "countField";
    QTest::newRow("Alt+Right stays")
        << "runButton" << int(Qt::Key_Right) << int(Qt::AltModifier) << "runButton";
    // A field keeps the arrow keys for its caret, so only Run passes the focus on with them. The
    // test checks the focus and not where the caret went.
    QTest::newRow("Right in a field moves the caret")
        << "fileNameField" << int(Qt::Key_Right) << 0 << "fileNameField";
    QTest::newRow("Escape stays") << "runButton" << int(Qt::Key_Escape) << 0 << "runButton";
  }
  void focusKeys() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, to);
    controlByName(from)->setFocus(Qt::OtherFocusReason);
    // Confirms the starting point. In the rows where the focus stays, the last comparison would
    // otherwise say nothing about the key.
    QCOMPARE(QApplication::focusWidget(), controlByName(from));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), controlByName(to));
  }

  void largerSystemFontGrowsTheWindowToKeepTheClientArea() {
    // The stored client area is 232 x 55 below the menu bar, whatever height
    // the desktop's font gives the menu bar.
    const QFont before = QApplication::font();
    // The QTRY macros return from the function when they fail. The guard puts the old font back on
    // that path too, so that later tests do not measure a window with 40-pixel text.
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    const int menuBefore = Parts(window_).mainMenu()->height();
    QFont large = before;
    large.setPixelSize(40);
    QApplication::setFont(large);
    // The new font reaches the menu bar through events, so its height changes some time after
    // setFont(). The wait also proves that the bar did grow, without which the checks below would
    // test nothing.
    QTRY_VERIFY(Parts(window_).mainMenu()->height() > menuBefore);
    // With a fixed outer height, the taller menu bar would take its room from the client area. The
    // window has to grow instead, or the vertical scroll bar checked below would appear.
    QTRY_VERIFY(window_->ClientArea()->height() >= 55);
    QVERIFY(window_->width() >= 232);
    QTRY_VERIFY(!window_->ClientArea()->verticalScrollBar()->isVisible());
    QTRY_VERIFY(!window_->ClientArea()->horizontalScrollBar()->isVisible());
  }

  // An empty count means that the key did not start Run, since init() gives a window with an empty
  // count field. Enter works on the file name and on Run but not on the count, and modifiers
  // switch it off; F5 and Ctrl+R are independent of the focus.
  void runKeys_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("count");
    QTest::newRow("Enter on runButton") << "runButton" << int(Qt::Key_Return) << 0 << "2";
    QTest::newRow("keypad Enter on runButton")
        << "runButton" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "2";
    QTest::newRow("Space on runButton") << "runButton" << int(Qt::Key_Space) << 0 << "2";
    QTest::newRow("Shift+Enter") << "runButton" << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                 << "";
    QTest::newRow("Ctrl+Enter") << "runButton" << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                << "";
    QTest::newRow("Alt+Enter") << "runButton" << int(Qt::Key_Return) << int(Qt::AltModifier) << "";
    QTest::newRow("Enter on fileNameField") << "fileNameField" << int(Qt::Key_Return) << 0 << "2";
    QTest::newRow("keypad Enter on fileNameField")
        << "fileNameField" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "2";
    QTest::newRow("Shift+Enter on fileNameField")
        << "fileNameField" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "";
    QTest::newRow("Enter on countField") << "countField" << int(Qt::Key_Return) << 0 << "";
    QTest::newRow("Escape on runButton") << "runButton" << int(Qt::Key_Escape) << 0 << "";
    // Run's keys, wherever the focus is.
    QTest::newRow("F5 on countField") << "countField" << int(Qt::Key_F5) << 0 << "2";
    QTest::newRow("F5 on runButton") << "runButton" << int(Qt::Key_F5) << 0 << "2";
    QTest::newRow("Ctrl+R on fileNameField")
        << "fileNameField" << int(Qt::Key_R) << int(Qt::ControlModifier) << "2";
    QTest::newRow("R alone") << "countField" << int(Qt::Key_R) << 0 << "";
  }
  void runKeys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, count);
    // The same good file is chosen for the rows that expect nothing as well, so an empty count
    // there cannot come from a missing file.
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    controlByName(focus)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(controlByName(focus), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // No wait is needed: the key's handler comes back only after the count has ended, although the
    // count runs the event loop meanwhile.
    QCOMPARE(Parts(window_).countField()->text(), count);
  }

  // Looks at three moments: before Run has the focus, while it has it, and after Tab has wrapped
  // the focus round to the file name.
  void buttonDrawnAsDefaultOnlyWithFocus() {
    QVERIFY(!Parts(window_).runButton()->isDefault());
    Parts(window_).runButton()->setFocus(Qt::TabFocusReason);
    QVERIFY(Parts(window_).runButton()->isDefault());
    QTest::keyClick(Parts(window_).runButton(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Parts(window_).fileNameField());
    QVERIFY(!Parts(window_).runButton()->isDefault());
  }

  // Follows one value through three ways of moving the focus. Keyboard focus selects the whole
  // text, so that it can be copied at once; leaving the field clears the selection; a mouse click
  // gives the focus without selecting.
  void selectionFollowsFocus() {
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));
    // Keyboard focus selects the whole count.
    QTest::keyClick(Parts(window_).runButton(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Parts(window_).countField());
    QCOMPARE(Parts(window_).countField()->selectedText(), QStringLiteral("2"));
    // Leaving drops the selection from view.
    QTest::keyClick(Parts(window_).countField(), Qt::Key_Tab);
    // hasSelectedText() asks for the selection itself and not its painting, so the field has to
    // clear it when the focus leaves.
    QVERIFY(!Parts(window_).countField()->hasSelectedText());
    // A pointer click places the caret and selects nothing.
    QTest::mouseClick(Parts(window_).countField(), Qt::LeftButton, {},
                      QPoint(Parts(window_).countField()->width() - 4,
                             Parts(window_).countField()->height() / 2));
    QCOMPARE(QApplication::focusWidget(), Parts(window_).countField());
    QVERIFY(!Parts(window_).countField()->hasSelectedText());
  }

  // Steps: "alt+f" opens the File menu by keyboard, "esc" presses Escape
  // where the keys go, "click-file" clicks the File title in the menu bar,
  // "click-label" clicks the caption over the count, "alt" taps Alt alone.
  void menuGivesFocusAndSelectionBack_data() {
    // Every sequence ends with the menu closed and no title highlighted. In "Alt+F, Esc, Esc" the
    // first Escape closes the drop-down but leaves its title highlighted, and the second leaves
    // the menu bar, so both are needed before the focus can return.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("steps");
    for (const char* field : {"fileNameField", "countField"}) {
      QTest::addRow("%s: Alt+F, Esc, Esc", field) << field << QStringList{"alt+f", "esc", "esc"};
      QTest::addRow("%s: click File twice", field)
          << field << QStringList{"click-file", "click-file"};
      QTest::addRow("%s: click File, Esc, Esc", field)
          << field << QStringList{"click-file", "esc", "esc"};
      QTest::addRow("%s: Alt+F, click File", field) << field << QStringList{"alt+f", "click-file"};
      QTest::addRow("%s: Alt+F, click the caption", field)
          << field << QStringList{"alt+f", "click-label"};
      QTest::addRow("%s: Alt, click File, click File", field)
          << field << QStringList{"alt", "click-file", "click-file"};
      QTest::addRow("%s: Alt, Esc", field) << field << QStringList{"alt", "esc"};
    }
  }
  void menuGivesFocusAndSelectionBack() {
    QFETCH(QString, field);
    QFETCH(QStringList, steps);
    auto* edit = static_cast<QLineEdit*>(controlByName(field));
    edit->setText(QStringLiteral("name.txt"));
    // The file-name field already has the focus in a new window, and setting it again would send
    // no focus event and select nothing. Going by way of Run makes the Tab focus on the next line
    // a real one that selects the text.
    Parts(window_).runButton()->setFocus(Qt::OtherFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    QCOMPARE(edit->selectedText(), QStringLiteral("name.txt"));
    // In the menu bar's own coordinates, as the click below needs them. Opening and closing the
    // menu does not move the title, so one reading serves for all steps.
    const QPoint fileTitle =
        Parts(window_).mainMenu()->actionGeometry(Parts(window_).fileMenu()->menuAction()).center();
    for (const QString& step : steps) {
      // Picks the receiver as a real keyboard would: an open popup comes first, then the focused
      // widget, then the window when nothing has the focus.
      QWidget* keys = QApplication::activePopupWidget() != nullptr
                          ? QApplication::activePopupWidget()
                      : QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                               : window_.data();
      // Each step waits for what it does before the next one comes.
      const bool menuOpen = QApplication::activePopupWidget() != nullptr;
      // Both states are read before the step because the step turns them over. With a title
      // highlighted this is true, and after a tap on Alt the test waits for false; with none it
      // waits for true.
      const bool titleHighlighted = Parts(window_).mainMenu()->activeAction() != nullptr;
      if (step == "alt+f") {
        QTest::keyClick(keys, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(Parts(window_).fileMenu()->isVisible());
      } else if (step == "esc") {
        QTest::keyClick(keys, Qt::Key_Escape);
        // Esc closes an open menu, else leaves the highlighted title.
        if (menuOpen) {
          QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        } else {
          QTRY_VERIFY(Parts(window_).mainMenu()->activeAction() == nullptr);
        }
      } else if (step == "alt") {
        // Pressed and released with no other key in between, which is what makes it a tap that the
        // menu bar answers and not the start of a key combination.
        QTest::keyPress(keys, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(keys, Qt::Key_Alt);
        // Alt alone highlights the first title, or leaves a highlighted one.
        QTRY_COMPARE(Parts(window_).mainMenu()->activeAction() != nullptr, !titleHighlighted);
      } else if (step == "click-file") {
        QTest::mouseClick(Parts(window_).mainMenu(), Qt::LeftButton, {}, fileTitle);
        // A click on the title of the open menu closes it, else opens it.
        QTRY_COMPARE(Parts(window_).fileMenu()->isVisible(), !menuOpen);
      } else if (step == "click-label") {
        // Coordinates are relative to the popup, so (-5, -5) lies just outside its top left
        // corner. The caption is clicked separately afterwards, once the popup no longer takes the
        // mouse.
        if (QWidget* popup = QApplication::activePopupWidget()) {
          // Outside the popup: it closes, as a click elsewhere closes it.
          QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-5, -5));
        }
        QTest::mouseClick(Parts(window_).countLabel(), Qt::LeftButton);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
      }
      // What the step posted (a focus given back, a menu's hide) is
      // delivered before the next step, as between two steps of a user.
      QCoreApplication::processEvents();
    }
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    // The focus alone is not enough: a field that got it back without its selection would make the
    // user select the text again before copying it.
    QCOMPARE(edit->selectedText(), QStringLiteral("name.txt"));
  }

  // Uses Shift+Tab's focus reason, so the whole count is selected before the dialog opens and must
  // be selected again after it.
  void cancelledDialogGivesFocusAndSelectionBack() {
    Parts(window_).countField()->setText(QStringLiteral("42"));
    Parts(window_).runButton()->setFocus(Qt::OtherFocusReason);
    Parts(window_).countField()->setFocus(Qt::BacktabFocusReason);
    // Has to exist before the O key is pressed: the dialog runs a loop of its own inside that key
    // press, and the press returns only when the watcher has closed the dialog. Closing it without
    // a choice counts as cancelling.
    ModalWatcher watcher([](QWidget* modal) { modal->close(); });
    QTest::keyClick(window_, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(Parts(window_).fileMenu()->isVisible());
    QTest::keyClick(Parts(window_).fileMenu(), Qt::Key_O);
    QVERIFY(watcher.Fired());
    // The focus widget can be asked for only once the window is active again, which the window
    // manager settles some time after the dialog is gone.
    QTRY_VERIFY(window_->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), Parts(window_).countField());
    QCOMPARE(Parts(window_).countField()->selectedText(), QStringLiteral("42"));
  }

  void clickInReadOnlyFieldShowsTheCaret_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("fileNameField") << "fileNameField";
    QTest::newRow("countField") << "countField";
  }
  void clickInReadOnlyFieldShowsTheCaret() {
    QFETCH(QString, field);
    // The caret functions belong to ReadOnlyField and not to QLineEdit. The checked cast fails
    // with a message if the window used a plain line edit here.
    auto* edit = qobject_cast<quorvale::ReadOnlyField*>(controlByName(field));
    QVERIFY(edit != nullptr);
    QVERIFY(edit->isReadOnly());
    edit->setText(QStringLiteral("123"));
    Parts(window_).runButton()->setFocus(Qt::OtherFocusReason);
    // The file-name field has the focus at the start, so it is moved to Run first. The caret seen
    // below is then the work of the click.
    QVERIFY(!edit->CaretShown());
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(edit->CaretShown());
    // Drawn in the text colour where the caret stands.
    const QRect caret = edit->CaretRect();
    const QImage image = edit->grab().toImage();
    // CaretRect() is in the field's coordinates, as is the grabbed picture, so its centre can be
    // looked up directly. This proves that the caret is painted and not merely reported as shown.
    QCOMPARE(QColor(image.pixel(caret.center())), edit->palette().color(QPalette::Text));
    Parts(window_).runButton()->setFocus(Qt::TabFocusReason);
    QVERIFY(!edit->CaretShown());
  }

  // A row gives either characters to type or one key with its modifiers; 0 and the empty string
  // stand for nothing sent.
  void fieldsCannotBeChanged_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    for (const char* field : {"fileNameField", "countField"}) {
      QTest::addRow("%s typing", field) << field << 0 << 0 << "xyz";
      QTest::addRow("%s paste", field) << field << int(Qt::Key_V) << int(Qt::ControlModifier) << "";
      QTest::addRow("%s cut", field) << field << int(Qt::Key_X) << int(Qt::ControlModifier) << "";
      QTest::addRow("%s delete", field) << field << int(Qt::Key_Delete) << 0 << "";
      QTest::addRow("%s backspace", field) << field << int(Qt::Key_Backspace) << 0 << "";
      QTest::addRow("%s undo", field) << field << int(Qt::Key_Z) << int(Qt::ControlModifier) << "";
    }
  }
  void fieldsCannotBeChanged() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    auto* edit = static_cast<QLineEdit*>(controlByName(field));
    edit->setText(QStringLiteral("name.txt"));
    // Differs from the field's text, so a paste that worked would show up in the last comparison.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    Parts(window_).runButton()->setFocus(Qt::OtherFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    // With everything selected, an accepted key would replace or delete the whole text, which is
    // the easiest change to notice. Without a selection, Delete at the end of the text would do
    // nothing even in an editable field.
    QVERIFY(edit->hasSelectedText());
    if (!typed.isEmpty()) QTest::keyClicks(edit, typed);
    if (key != 0) QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit->text(), QStringLiteral("name.txt"));
  }

  // Read-only fields still allow copying. The Tab focus selects the whole count, so Ctrl+C needs
  // no selecting first.
  void copyFromField() {
    Parts(window_).countField()->setText(QStringLiteral("1234"));
    Parts(window_).countField()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Parts(window_).countField(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1234"));
  }

  void altFThenOOpensTheDialog() {
    bool sawDialog = false;
    ModalWatcher watcher([&sawDialog](QWidget* modal) {
      // Noted while the dialog is still open, before it is closed on the next line; after the key
      // press has returned there is no dialog left to look at.
      sawDialog = qobject_cast<QFileDialog*>(modal) != nullptr;
      modal->close();
    });
    QTest::keyClick(window_, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(Parts(window_).fileMenu()->isVisible());
    QTest::keyClick(Parts(window_).fileMenu(), Qt::Key_O);
    QVERIFY(watcher.Fired());
    QVERIFY(sawDialog);
    QTRY_VERIFY(window_->isActiveWindow());
    // The access keys are assigned again each time the drop-down opens.
    QCOMPARE(Parts(window_).openAction()->text(), QStringLiteral("&Open"));
  }

  // Alt+O opens Options; each item's access key turns its rule on, and again
  // off. The focus goes back to the field it was on.
  void optionsByAccessKeys_data() {
    // Each key turns over its own rule and leaves the other alone. For "I, U, I": ignore case goes
    // on, Unix line ends goes on, ignore case goes off again, which leaves true and false.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("unixLineEnds");
    QTest::addColumn<bool>("ignoreCase");
    QTest::newRow("U") << QList<int>{Qt::Key_U} << true << false;
    QTest::newRow("I") << QList<int>{Qt::Key_I} << false << true;
    QTest::newRow("U, I") << QList<int>{Qt::Key_U, Qt::Key_I} << true << true;
    QTest::newRow("U, U") << QList<int>{Qt::Key_U, Qt::Key_U} << false << false;
    QTest::newRow("I, U, I") << QList<int>{Qt::Key_I, Qt::Key_U, Qt::Key_I} << true << false;
  }
  void optionsByAccessKeys() {
    QFETCH(QList<int>, keys);
    QFETCH(bool, unixLineEnds);
    QFETCH(bool, ignoreCase);
    Parts(window_).countField()->setFocus(Qt::TabFocusReason);
    for (const int key : keys) {
      // Choosing an item closes the drop-down, so the menu is opened anew for each key. Waiting
      // for it to close below keeps the next Alt+O from reaching a menu that is still on its way
      // out.
      QTest::keyClick(window_, Qt::Key_O, Qt::AltModifier);
      QTRY_VERIFY(Parts(window_).optionsMenu()->isVisible());
      QTest::keyClick(Parts(window_).optionsMenu(), Qt::Key(key));
      QTRY_VERIFY(!Parts(window_).optionsMenu()->isVisible());
    }
    QCOMPARE(Parts(window_).unixLineEndsAction()->isChecked(), unixLineEnds);
    QCOMPARE(Parts(window_).ignoreCaseAction()->isChecked(), ignoreCase);
    // The checked items and countRules() must tell the same story, since the first is what the
    // user sees and the second is what the window reports as its rules.
    QCOMPARE(window_->countRules().unixLineEnds, unixLineEnds);
    QCOMPARE(window_->countRules().ignoreCase, ignoreCase);
    QTRY_COMPARE(QApplication::focusWidget(), Parts(window_).countField());
    // The access keys are assigned again each time the drop-down opens.
    QCOMPARE(Parts(window_).unixLineEndsAction()->text(), QStringLiteral("&Unix Line Ends (LF)"));
    QCOMPARE(Parts(window_).ignoreCaseAction()->text(), QStringLiteral("&Ignore Case"));
  }

  void setCountRulesChecksTheItems_data() {
    QTest::addColumn<bool>("unixLineEnds");
    QTest::addColumn<bool>("ignoreCase");
    QTest::newRow("neither") << false << false;
    QTest::newRow("Unix line ends") << true << false;
    QTest::newRow("ignore case") << false << true;
    QTest::newRow("both") << true << true;
  }
  void setCountRulesChecksTheItems() {
    QFETCH(bool, unixLineEnds);
    QFETCH(bool, ignoreCase);
    // From the opposite state, so that each item must change.
    window_->setCountRules({!unixLineEnds, !ignoreCase});
    // The braces fill the rules in the order Unix line ends, ignore case. For the row "neither"
    // the window goes from {true, true} to {false, false}, so a setter that only switched items on
    // would fail.
    window_->setCountRules({unixLineEnds, ignoreCase});
    QCOMPARE(Parts(window_).unixLineEndsAction()->isChecked(), unixLineEnds);
    QCOMPARE(Parts(window_).ignoreCaseAction()->isChecked(), ignoreCase);
    QCOMPARE(window_->countRules(), (quorvale::CountRules{unixLineEnds, ignoreCase}));
  }

  void optionsAreNotKeptForTheNextWindow() {
    window_->setCountRules({true, true});
    // Destroys the window in the middle of the test. The application itself stays usable, and a
    // second window can be made at once.
    app().ApplicationShutdown();
    window_ = quorvale::test::CreateMainWindow();
    QCOMPARE(window_->countRules(), quorvale::CountRules{});
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  void altFThenEEndsTheLoop() {
    // Runs from a timer because the loop is started further down: the keys have to arrive while it
    // is running. A QTRY failure in here returns from the lambda only, not from the test.
    QTimer::singleShot(0, [this] {
      QTest::keyClick(window_, Qt::Key_F, Qt::AltModifier);
      QTRY_VERIFY(Parts(window_).fileMenu()->isVisible());
      QTest::keyClick(Parts(window_).fileMenu(), Qt::Key_E);
    });
    QCOMPARE(RunLoopUntilTerminated(), 0);
    // The test accepts either outcome, a window already destroyed when the loop ends or one that
    // is only hidden. The QPointer makes the first case visible as null.
    QVERIFY(window_ == nullptr || !window_->isVisible());
    QVERIFY(app().TerminateRequested());
  }

  void closeBoxEndsTheLoop() {
    QTimer::singleShot(0, [this] { window_->close(); });
    QCOMPARE(RunLoopUntilTerminated(), 0);
    // Closing only hides the window: the object is still there to be asked, and cleanup() destroys
    // it.
    QVERIFY(!window_->isVisible());
  }

  void terminationSignalEndsTheLoop_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void terminationSignalEndsTheLoop() {
    QFETCH(int, signalNumber);
    // Qt Test puts its own handlers in place when it starts.
    app().InstallTerminationSignals();
    // Raised from a timer, so the loop is already running when the signal comes. The test then
    // shows that a signal caught during the loop ends it with code 0, instead of ending the
    // process.
    QTimer::singleShot(0, [signalNumber] { std::raise(signalNumber); });
    QCOMPARE(RunLoopUntilTerminated(), 0);
  }

  void scrollBarsFollowClientArea() {
    // 225 is the right edge of the count field, 144 + 81. QRect's right() and bottom() give the
    // last pixel inside, hence the 1 added: Run at 29 and 20 high has its bottom at 48 and needs
    // 49 rows.
    const QSize extent = window_->ControlsExtent();
    QCOMPARE(extent, QSize(std::max(225, Parts(window_).countLabel()->geometry().right() + 1),
                           std::max(Parts(window_).countField()->geometry().bottom(),
                                    Parts(window_).runButton()->geometry().bottom()) +
                               1));
    QScrollArea* area = window_->ClientArea();
    const int menuHeight = Parts(window_).mainMenu()->height();
    // resize() sets the window's size without the frame but with the menu bar, so the bar's height
    // is added to the client height wanted. The window manager may apply the size later, hence the
    // wait before any scroll bar is looked at.
    const auto resizeClient = [&](int width, int height) {
      window_->resize(width, height + menuHeight);
      QTRY_COMPARE(area->size(), QSize(width, height));
    };
    resizeClient(extent.width() + 40, extent.height() + 40);
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
    // One pixel too narrow, with 40 to spare in height. The horizontal bar takes some of the
    // height when it appears, and the spare pixels keep that from calling up the vertical bar as
    // well.
    resizeClient(extent.width() - 1, extent.height() + 40);
    QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
    resizeClient(extent.width() + 40, extent.height() - 1);
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    // Back to the roomy size, to show that the bars also go away again and are not only added.
    resizeClient(extent.width() + 40, extent.height() + 40);
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());

    // Much smaller than the extent, so there is room to scroll by a whole step; nearer to the full
    // width the bar would stop short of 8 pixels.
    resizeClient(100, 30);
    QScrollBar* bar = area->horizontalScrollBar();
    QCOMPARE(bar->singleStep(), 8);
    // A page is the visible width, so paging moves on by exactly one view.
    QCOMPARE(bar->pageStep(), area->viewport()->width());
    // Without tracking, the bar does not report its value while the slider is dragged, only when
    // it is released, so the view moves then.
    QVERIFY(!bar->hasTracking());
    // Scrolling moves the controls together.
    const QPoint before = Parts(window_).runButton()->mapTo(area, QPoint(0, 0));
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The button keeps its place in the scrolled content, so its geometry() would not change.
    // Mapped to the area it moves 8 pixels to the left, the single step checked above.
    QCOMPARE(Parts(window_).runButton()->mapTo(area, QPoint(0, 0)), before - QPoint(8, 0));
  }

  void maximisingKeepsControlsInPlace() {
    const QRect button = Parts(window_).runButton()->geometry();
    // Position as seen in the area, besides the geometry within the content. Together they rule
    // out scaling, moving and centring of the controls in the larger window.
    const QPoint inArea = Parts(window_).runButton()->mapTo(window_->ClientArea(), QPoint(0, 0));
    window_->showMaximized();
    QTRY_VERIFY(window_->isMaximized());
    // The maximised state can be reported before the new size arrives, so the test also waits
    // until the window is wider than its designed 240 pixels.
    QTRY_VERIFY(window_->width() > 240);
    QCOMPARE(Parts(window_).runButton()->geometry(), button);
    QCOMPARE(Parts(window_).runButton()->mapTo(window_->ClientArea(), QPoint(0, 0)), inArea);
    const QImage client = window_->ClientArea()->viewport()->grab().toImage();
    QCOMPARE(QColor(client.pixel(client.width() - 2, client.height() - 2)), kLime);
  }

  void errorBoxShowsTextWithFullStopRule_data() {
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("shown");
    for (const quorvale::test::FullStopRow& row : quorvale::test::kFullStopRows) {
      // Text is taken by pointer and length and not up to a terminating zero, so a zero character
      // inside a row would be kept.
      QTest::newRow(row.name) << QString::fromUtf8(row.text.data(), qsizetype(row.text.size()))
                              << QString::fromUtf8(row.shown.data(), qsizetype(row.shown.size()));
    }
  }

  void errorBoxShowsTextWithFullStopRule() {
    QFETCH(QString, errorText);
    QFETCH(QString, shown);
    // The watcher has to stay alive until Deliver() has returned, since it is what closes the box.
    // What it saw is kept in seen, because the box is gone by the time of the checks.
    auto [seen, watcher] = ExpectBox();
    Deliver([errorText] { throw quorvale::Exception(errorText.toStdString()); });
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, shown);
    QCOMPARE(seen->title, QStringLiteral("Quorvale"));
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->modality, Qt::ApplicationModal);
    // Plain text keeps characters such as < and & in an error's text from being read as markup.
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->parent, window_.data());
    QTRY_VERIFY(window_->isActiveWindow());
  }

  void errorBoxAtLeastAsWideAsTheMainWindow_data() {
    QTest::addColumn<QString>("errorText");
    // One letter makes the text ask for almost no width, so the minimum has to come from the box
    // itself. The 200 letters of the other row check that a long text does not push the width
    // below it.
    QTest::newRow("short text") << "x";
    QTest::newRow("long text") << QString(200, QLatin1Char('w'));
  }
  void errorBoxAtLeastAsWideAsTheMainWindow() {
    QFETCH(QString, errorText);
    auto [seen, watcher] = ExpectBox();
    Deliver([errorText] { throw quorvale::Exception(errorText.toStdString()); });
    QVERIFY(seen->shown);
    // The window manager shortens a caption that does not fit its box.
    QVERIFY2(seen->width >= quorvale::kErrorBoxMinimumWidth,
             qPrintable(QString::number(seen->width)));
    QVERIFY2(seen->width >= window_->frameGeometry().width(),
             qPrintable(QString::number(seen->width)));
  }

  // applicationDisplayName() falls back to the application's name while no display name is set, so
  // the two being equal is how the first check tells that nothing has been set.
  void titlesGetNoDisplayNameAppended() {
    // Qt appends an application display name, once set, to every window
    // title that does not end with it: "Open" would show as "Open — Quorvale".
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCOMPARE(window_->windowTitle(), QStringLiteral("Quorvale"));
  }

  // The exception must still be caught at the boundary: if it were not, it would come out of
  // Deliver() and the checks would not be reached. The second check looks for any other modal
  // window left open.
  void abortIsSilent() {
    auto [seen, watcher] = ExpectBox();
    Deliver([] { throw quorvale::EAbort(); });
    QVERIFY(!seen->shown);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void foreignErrorsAreShown_data() {
    // An exception's type cannot be a column, so a number picks the one to throw: 0 for
    // std::bad_alloc, any other value for std::length_error.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("out of memory") << 0 << "Out of memory.";
    QTest::newRow("library error") << 1 << "vector too long.";
  }
  void foreignErrorsAreShown() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    auto [seen, watcher] = ExpectBox();
    Deliver([kind] {
      if (kind == 0) throw std::bad_alloc();
      // Thrown without a full stop and expected with one, so a standard library error goes through
      // the same full stop rule as the program's own errors.
      throw std::length_error("vector too long");
    });
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, shown);
  }

  void twoErrorsInARowEachShownWindowUsable() {
    // Stays chosen through both rounds, since a failed count must not clear the file name.
    window_->setSelectedFileName(QFile::encodeName(quorvale::test::PathIn(dir_, "missing.txt")));
    for (int round = 0; round < 2; ++round) {
      // Made anew in each round, so the second box has to be seen by itself and the first cannot
      // stand in for it.
      auto [seen, watcher] = ExpectBox();
      QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
      QVERIFY2(seen->shown, qPrintable(QString("round %1").arg(round)));
      QCOMPARE(seen->text, QStringLiteral("File not found."));
      // The next click is meant for an active window, as a user's would be. Without the wait, the
      // second round could start while the box is still giving the activation back.
      QTRY_VERIFY(window_->isActiveWindow());
      QVERIFY(Parts(window_).runButton()->isEnabled());
    }
    // Still usable: a good file counts.
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));
  }

  void shutdownDestroysWindowWithItsChosenFile() {
    // Only stored here: no count runs in this test, so the file need not exist.
    window_->setSelectedFileName("/tmp/chosen.txt");
    app().ApplicationShutdown();
    QVERIFY(window_.isNull());
    QVERIFY(app().MainWindow() == nullptr);
    // Nothing is left for a second call.
    app().ApplicationShutdown();
    // The chosen file went with the window: a new one starts with none.
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_->selectedFileName().isEmpty());
  }

  // Needs a process of its own, because the error is meant to end the program, and only from
  // outside can its exit code be read.
  void errorBeforeTheLoopShowsApplicationErrorAndExitsWith1() {
    QProcess probe;
    probe.start(QStringLiteral(QUORVALE_PROBE_PATH));
    QVERIFY(probe.waitForFinished(30000));
    // NormalExit rules out an end by a signal, for which the exit code checked next would have no
    // meaning.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 1);
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QRegularExpression pattern(
        "raiser ([0-9A-F]{8})\ncaption Application Error\nicon 3\n"
        "text Exception EInOutError in module quorvale_startup_failure_probe at "
        "([0-9A-F]{8})\\.\nFile not "
        "found\\.\n");
    const QRegularExpressionMatch match = pattern.match(out);
    QVERIFY2(match.hasMatch(), qPrintable(out));
    // Both addresses are printed as eight hexadecimal digits, hence base 16. If raiser is
    // 00401000, a reported address from 00401001 to 004010FF passes. The function's first byte
    // does not, since the raising call comes after the entry.
    const qulonglong raiser = match.captured(1).toULongLong(nullptr, 16);
    const qulonglong reported = match.captured(2).toULongLong(nullptr, 16);
    // The reported address lies inside the function that raised the error.
    QVERIFY2(reported > raiser && reported < raiser + 0x100, qPrintable(out));
  }

  void noDisplaySaysSoAndExitsWith1_data() {
    QTest::addColumn<QString>("platform");
    // An empty name leaves the variable unset, so Qt chooses the platform by itself.
    QTest::newRow("default platform") << "";
    QTest::newRow("xcb") << "xcb";
    QTest::newRow("wayland") << "wayland";
  }
  void noDisplaySaysSoAndExitsWith1() {
    QFETCH(QString, platform);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test run may have set this variable for itself, and the program would inherit it. A
    // platform that needs no display would then let the program start and not fail.
    environment.remove("QT_QPA_PLATFORM");
    if (!platform.isEmpty()) environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("DISPLAY", ":97");  // no X server there
    environment.insert("WAYLAND_DISPLAY", "quorvale-test-no-such-socket");
    // Has to come before start(), since a process gets its environment when it is started.
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVALE_APP_PATH));
    QVERIFY(program.waitForFinished(30000));
    // Qt's own answer to a platform that cannot be loaded is to abort the process, which would
    // count as a crash. The program has to notice the lack of a display first and leave in the
    // ordinary way.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // Exactly one line break means one line of output, so messages from Qt about its platform
    // plugins must not appear beside the program's own.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("cannot open a display"), qPrintable(err));
  }
};

}  // namespace

// The class is declared in a source file and uses Q_OBJECT, so the code that moc generates is
// included after it; it needs the complete class, and without it the test would not link.
QUORVALE_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
