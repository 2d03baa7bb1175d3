// The application shell and the main window: geometry, look, components,
// keyboard and focus, scrolling, the error boundary and its boxes, the end of
// the loop and the start-up failures.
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
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <new>
#include <stdexcept>

#include "application.h"
#include "open_dialog.h"
#include "quorvale/errors.h"
#include "shell_rules.h"
#include "test_support.h"
#include "unit1.h"

namespace {

using quorvale::test::ExpectBox;
using quorvale::test::ModalWatcher;
using quorvale::test::RunLoopUntilTerminated;

constexpr QColor kLime(0, 255, 0);
constexpr QColor kNavy(0, 0, 128);
constexpr QColor kBlue(0, 0, 255);
constexpr QColor kBlack(0, 0, 0);

// Raises whatever it is given when it receives any event: stands for a
// command handler whose error must reach the application's boundary.
class Raiser : public QObject {
 public:
  std::function<void()> raise;
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) raise();
    return QObject::event(event);
  }
};

void Deliver(std::function<void()> raise) {
  Raiser raiser;
  raiser.raise = std::move(raise);
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&raiser, &event);
}

QWidget* controlByName(const QString& name) {
  if (name == "Label1") return Form1->Label1;
  if (name == "Edit1") return Form1->Edit1;
  if (name == "Edit2") return Form1->Edit2;
  if (name == "Button1") return Form1->Button1;
  return nullptr;
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  quorvale::TApplication& app() { return *quorvale::TApplication::Instance(); }
  QTemporaryDir dir_;
  QString exportPath_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    exportPath_ = dir_.filePath("export.txt");
    QFile file(exportPath_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Message-ID: <1@x>\r\nSubject: a\r\nMessage-ID: <2@x>\r\n");
  }

  void init() {
    app().CreateMainWindow(Form1);
    QVERIFY(Form1 != nullptr);
    QCOMPARE(app().MainWindow(), Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
  }

  void cleanup() {
    app().ApplicationShutdown();
    FinalizeUnit1();
    QVERIFY(Form1 == nullptr);
  }

  void windowOuterGeometryTitleAndIcon() {
    QCOMPARE(Form1->frameGeometry(), QRect(258, 258, 240, 101));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Quorvale"));
    QCOMPARE(app().AppTitle(), QStringLiteral("Quorvale"));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage image = icon.pixmap(32, 32).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    }
    QVERIFY(colours.size() > 2);
    QVERIFY(colours.size() <= 16);
    // Every drawn pixel is one of the standard 16 colours.
    const QSet<QRgb> sixteenColours = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (const QRgb colour : colours) {
      if (qAlpha(colour) == 0) continue;
      QVERIFY2(sixteenColours.contains(colour & 0xFFFFFF), qPrintable(QString::number(colour, 16)));
    }
    QVERIFY(Form1->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(Form1->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(Form1->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  }

  void componentsAsDescribed() {
    QCOMPARE(Form1->Label1->text(), QStringLiteral("Number of Posts"));
    QCOMPARE(Form1->Button1->text(), QStringLiteral("Run"));
    QVERIFY(Form1->Edit1->text().isEmpty());
    QVERIFY(Form1->Edit2->text().isEmpty());
    QVERIFY(Form1->Edit1->isReadOnly());
    QVERIFY(Form1->Edit2->isReadOnly());
    QCOMPARE(Form1->Edit1->maxLength(), 32767);  // Qt's own limit; the field adds none
    for (QWidget* control :
         {static_cast<QWidget*>(Form1->Label1), static_cast<QWidget*>(Form1->Edit1),
          static_cast<QWidget*>(Form1->Edit2), static_cast<QWidget*>(Form1->Button1)}) {
      QCOMPARE(control->window(), Form1);
    }
    QCOMPARE(Form1->OpenDialog1->parent(), Form1);
    QCOMPARE(Form1->OpenDialog1->Filter,
             QStringLiteral("Exported News files (*.txt)|*.txt|All files|*.*"));
    QCOMPARE(Form1->OpenDialog1->FilterIndex, 1);
    QVERIFY(Form1->OpenDialog1->FileName.isEmpty());
    QVERIFY(Form1->OpenDialog1->Title.isEmpty());
    QVERIFY(!Form1->OpenDialog1->Options.fileMustExist);
    QVERIFY(!Form1->OpenDialog1->Options.pathMustExist);
    QCOMPARE(Form1->menuBar(), Form1->MainMenu1);
    QCOMPARE(Form1->MainMenu1->actions(), QList<QAction*>{Form1->File1->menuAction()});
    QCOMPARE(Form1->File1->actions(), (QList<QAction*>{Form1->Open1, Form1->Exit1}));
    QCOMPARE(Form1->File1->title(), QStringLiteral("&File"));
    QCOMPARE(Form1->Open1->text(), QStringLiteral("&Open"));
    QCOMPARE(Form1->Exit1->text(), QStringLiteral("&Exit"));
    QVERIFY(Form1->Open1->shortcut().isEmpty());
    QVERIFY(Form1->Exit1->shortcut().isEmpty());
    QVERIFY(!Form1->Label1->focusPolicy());
  }

  void coloursAndFonts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("designHeight");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("Label1") << "Label1" << -12 << true << int(QPalette::WindowText) << kNavy;
    QTest::newRow("Edit1") << "Edit1" << -11 << false << int(QPalette::Text) << kNavy;
    QTest::newRow("Edit2") << "Edit2" << -13 << false << int(QPalette::Text) << kBlue;
    QTest::newRow("Button1") << "Button1" << -13 << true << int(QPalette::ButtonText) << kBlack;
  }
  void coloursAndFonts() {
    QFETCH(QString, control);
    QFETCH(int, designHeight);
    QFETCH(bool, bold);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    QWidget* widget = controlByName(control);
    const int h = Form1->WindowTextHeight();
    const int expectedHeight =
        h == 13 ? designHeight
                : quorvale::ScaleFontHeight(designHeight, h, 13, Form1->logicalDpiY());
    QCOMPARE(widget->font().pixelSize(), -expectedHeight);
    QCOMPARE(widget->font().bold(), bold);
    // "Comic Sans MS" comes out as Comic Neue through fontconfig's alias.
    QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Comic Neue"));
    QCOMPARE(widget->palette().color(QPalette::Active, QPalette::ColorRole(role)), colour);
    QCOMPARE(widget->palette().color(QPalette::Inactive, QPalette::ColorRole(role)), colour);
  }

  void labelOpaqueOnLimeAndFieldsOnWindowColour() {
    const QImage client = Form1->ClientArea()->viewport()->grab().toImage();
    // Right of the controls, and under the label: the window's lime.
    QCOMPARE(QColor(client.pixel(client.width() - 2, client.height() - 2)), kLime);
    const QImage label = Form1->Label1->grab().toImage();
    QCOMPARE(QColor(label.pixel(label.width() - 1, label.height() - 1)), kLime);
    QVERIFY(Form1->Label1->autoFillBackground());
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    for (QLineEdit* field : {Form1->Edit1, Form1->Edit2}) {
      QCOMPARE(field->palette().color(QPalette::Active, QPalette::Base), base);
      const QImage image = field->grab().toImage();
      QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2)), base);
    }
  }

  void controlsPlacedAndSizedByTheirFonts() {
    const int h = Form1->WindowTextHeight();
    const auto scaled = [h](QRect design) {
      return h == 13 ? design : quorvale::ScaleEdges(design, h, 13);
    };
    const QFontMetrics labelMetrics(Form1->Label1->font());
    QCOMPARE(Form1->Label1->geometry(),
             QRect(scaled(QRect(128, 5, 97, 16)).topLeft(),
                   labelMetrics.size(Qt::TextSingleLine, "Number of Posts")));
    const QRect edit1 = scaled(QRect(5, 0, 116, 23));
    QCOMPARE(Form1->Edit1->geometry(), QRect(edit1.x(), edit1.y(), edit1.width(),
                                             QFontMetrics(Form1->Edit1->font()).height() + 8));
    const QRect edit2 = scaled(QRect(144, 25, 81, 26));
    QCOMPARE(Form1->Edit2->geometry(), QRect(edit2.x(), edit2.y(), edit2.width(),
                                             QFontMetrics(Form1->Edit2->font()).height() + 8));
    QCOMPARE(Form1->Button1->geometry(), scaled(QRect(5, 29, 75, 20)));
    // However the controls were scaled, the window keeps its outer size.
    QCOMPARE(Form1->frameGeometry().size(), QSize(240, 101));
  }

  void firstFocusOnEdit1() { QCOMPARE(QApplication::focusWidget(), Form1->Edit1); }

  void focusKeys_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("to");
    QTest::newRow("Tab Edit1") << "Edit1" << int(Qt::Key_Tab) << 0 << "Edit2";
    QTest::newRow("Tab Edit2") << "Edit2" << int(Qt::Key_Tab) << 0 << "Button1";
    QTest::newRow("Tab wraps") << "Button1" << int(Qt::Key_Tab) << 0 << "Edit1";
    QTest::newRow("Shift+Tab wraps")
        << "Edit1" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "Button1";
    QTest::newRow("Shift+Tab Button1")
        << "Button1" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "Edit2";
    QTest::newRow("Ctrl+Tab stays")
        << "Edit1" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "Edit1";
    QTest::newRow("Right on Button1") << "Button1" << int(Qt::Key_Right) << 0 << "Edit1";
    QTest::newRow("Down on Button1") << "Button1" << int(Qt::Key_Down) << 0 << "Edit1";
    QTest::newRow("Left on Button1") << "Button1" << int(Qt::Key_Left) << 0 << "Edit2";
    QTest::newRow("Up on Button1") << "Button1" << int(Qt::Key_Up) << 0 << "Edit2";
    QTest::newRow("Alt+Right stays")
        << "Button1" << int(Qt::Key_Right) << int(Qt::AltModifier) << "Button1";
    QTest::newRow("Right in a field moves the caret")
        << "Edit1" << int(Qt::Key_Right) << 0 << "Edit1";
    QTest::newRow("Escape stays") << "Button1" << int(Qt::Key_Escape) << 0 << "Button1";
  }
  void focusKeys() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, to);
    controlByName(from)->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), controlByName(from));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), controlByName(to));
  }

  void enterRunsOnlyOnButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("edit2");
    QTest::newRow("Enter on Button1") << "Button1" << int(Qt::Key_Return) << 0 << "2";
    QTest::newRow("keypad Enter on Button1")
        << "Button1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "2";
    QTest::newRow("Space on Button1") << "Button1" << int(Qt::Key_Space) << 0 << "2";
    QTest::newRow("Shift+Enter") << "Button1" << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                 << "";
    QTest::newRow("Ctrl+Enter") << "Button1" << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                << "";
    QTest::newRow("Alt+Enter") << "Button1" << int(Qt::Key_Return) << int(Qt::AltModifier) << "";
    QTest::newRow("Enter on Edit1") << "Edit1" << int(Qt::Key_Return) << 0 << "";
    QTest::newRow("Enter on Edit2") << "Edit2" << int(Qt::Key_Return) << 0 << "";
    QTest::newRow("Escape on Button1") << "Button1" << int(Qt::Key_Escape) << 0 << "";
  }
  void enterRunsOnlyOnButton() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, edit2);
    SelectedFileName = QFile::encodeName(exportPath_);
    controlByName(focus)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(controlByName(focus), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Form1->Edit2->text(), edit2);
  }

  void buttonDrawnAsDefaultOnlyWithFocus() {
    QVERIFY(!Form1->Button1->isDefault());
    Form1->Button1->setFocus(Qt::TabFocusReason);
    QVERIFY(Form1->Button1->isDefault());
    QTest::keyClick(Form1->Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->Edit1);
    QVERIFY(!Form1->Button1->isDefault());
  }

  void selectionFollowsFocus() {
    SelectedFileName = QFile::encodeName(exportPath_);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("2"));
    // Keyboard focus selects the whole count.
    QTest::keyClick(Form1->Button1, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Form1->Edit2);
    QCOMPARE(Form1->Edit2->selectedText(), QStringLiteral("2"));
    // Leaving drops the selection from view.
    QTest::keyClick(Form1->Edit2, Qt::Key_Tab);
    QVERIFY(!Form1->Edit2->hasSelectedText());
    // A pointer click places the caret and selects nothing.
    QTest::mouseClick(Form1->Edit2, Qt::LeftButton, {},
                      QPoint(Form1->Edit2->width() - 4, Form1->Edit2->height() / 2));
    QCOMPARE(QApplication::focusWidget(), Form1->Edit2);
    QVERIFY(!Form1->Edit2->hasSelectedText());
  }

  void fieldsCannotBeChanged_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    for (const char* field : {"Edit1", "Edit2"}) {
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
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    Form1->Button1->setFocus(Qt::OtherFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    QVERIFY(edit->hasSelectedText());
    if (!typed.isEmpty()) QTest::keyClicks(edit, typed);
    if (key != 0) QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit->text(), QStringLiteral("name.txt"));
  }

  void copyFromField() {
    Form1->Edit2->setText(QStringLiteral("1234"));
    Form1->Edit2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form1->Edit2, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1234"));
  }

  void altFThenOOpensTheDialog() {
    bool sawDialog = false;
    ModalWatcher watcher([&sawDialog](QWidget* modal) {
      sawDialog = qobject_cast<QFileDialog*>(modal) != nullptr;
      modal->close();
    });
    QTest::keyClick(Form1, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(Form1->File1->isVisible());
    QTest::keyClick(Form1->File1, Qt::Key_O);
    QVERIFY(watcher.Fired());
    QVERIFY(sawDialog);
    QTRY_VERIFY(Form1->isActiveWindow());
    // The access keys are assigned again each time the drop-down opens.
    QCOMPARE(Form1->Open1->text(), QStringLiteral("&Open"));
  }

  void altFThenEEndsTheLoop() {
    QTimer::singleShot(0, [] {
      QTest::keyClick(Form1, Qt::Key_F, Qt::AltModifier);
      QTRY_VERIFY(Form1->File1->isVisible());
      QTest::keyClick(Form1->File1, Qt::Key_E);
    });
    QCOMPARE(RunLoopUntilTerminated(), 0);
    QVERIFY(Form1 == nullptr || !Form1->isVisible());
    QVERIFY(app().TerminateRequested());
  }

  void closeBoxEndsTheLoop() {
    QTimer::singleShot(0, [] { Form1->close(); });
    QCOMPARE(RunLoopUntilTerminated(), 0);
    QVERIFY(!Form1->isVisible());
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
    QTimer::singleShot(0, [signalNumber] { std::raise(signalNumber); });
    QCOMPARE(RunLoopUntilTerminated(), 0);
  }

  void scrollBarsFollowClientArea() {
    const QSize extent = Form1->ControlsExtent();
    QCOMPARE(extent, QSize(std::max(225, Form1->Label1->geometry().right() + 1),
                           std::max(Form1->Edit2->geometry().bottom(),
                                    Form1->Button1->geometry().bottom()) +
                               1));
    QScrollArea* area = Form1->ClientArea();
    const int menuHeight = Form1->MainMenu1->height();
    const auto resizeClient = [&](int width, int height) {
      Form1->resize(width, height + menuHeight);
      QTRY_COMPARE(area->size(), QSize(width, height));
    };
    resizeClient(extent.width() + 40, extent.height() + 40);
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
    resizeClient(extent.width() - 1, extent.height() + 40);
    QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
    resizeClient(extent.width() + 40, extent.height() - 1);
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    resizeClient(extent.width() + 40, extent.height() + 40);
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());

    resizeClient(100, 30);
    QScrollBar* bar = area->horizontalScrollBar();
    QCOMPARE(bar->singleStep(), 8);
    QCOMPARE(bar->pageStep(), area->viewport()->width());
    QVERIFY(!bar->hasTracking());
    // Scrolling moves the controls together.
    const QPoint before = Form1->Button1->mapTo(area, QPoint(0, 0));
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(Form1->Button1->mapTo(area, QPoint(0, 0)), before - QPoint(8, 0));
  }

  void maximisingKeepsControlsInPlace() {
    const QRect button = Form1->Button1->geometry();
    const QPoint inArea = Form1->Button1->mapTo(Form1->ClientArea(), QPoint(0, 0));
    Form1->showMaximized();
    QTRY_VERIFY(Form1->isMaximized());
    QTRY_VERIFY(Form1->width() > 240);
    QCOMPARE(Form1->Button1->geometry(), button);
    QCOMPARE(Form1->Button1->mapTo(Form1->ClientArea(), QPoint(0, 0)), inArea);
    const QImage client = Form1->ClientArea()->viewport()->grab().toImage();
    QCOMPARE(QColor(client.pixel(client.width() - 2, client.height() - 2)), kLime);
  }

  void errorBoxShowsTextWithFullStopRule_data() {
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("File not found") << "File not found"
                                    << "File not found.";
    QTest::newRow("full stop kept") << "Done."
                                    << "Done.";
    QTest::newRow("!") << "Stop!"
                       << "Stop!";
    QTest::newRow(")") << "Code (5)"
                       << "Code (5)";
    QTest::newRow("?") << "Why?"
                       << "Why?.";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("markup shown as text") << "<b>x</b>"
                                          << "<b>x</b>.";
  }
  void errorBoxShowsTextWithFullStopRule() {
    QFETCH(QString, errorText);
    QFETCH(QString, shown);
    auto [seen, watcher] = ExpectBox();
    Deliver([errorText] { throw quorvale::Exception(errorText.toStdString()); });
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, shown);
    QCOMPARE(seen->title, QStringLiteral("Quorvale"));
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->modality, Qt::ApplicationModal);
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->parent, Form1);
    QTRY_VERIFY(Form1->isActiveWindow());
  }

  void abortIsSilent() {
    auto [seen, watcher] = ExpectBox();
    Deliver([] { throw quorvale::EAbort(); });
    QVERIFY(!seen->shown);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void foreignErrorsAreShown_data() {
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
      throw std::length_error("vector too long");
    });
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, shown);
  }

  void twoErrorsInARowEachShownWindowUsable() {
    SelectedFileName = QFile::encodeName(dir_.filePath("missing.txt"));
    for (int round = 0; round < 2; ++round) {
      auto [seen, watcher] = ExpectBox();
      QTest::mouseClick(Form1->Button1, Qt::LeftButton);
      QVERIFY2(seen->shown, qPrintable(QString("round %1").arg(round)));
      QCOMPARE(seen->text, QStringLiteral("File not found."));
      QTRY_VERIFY(Form1->isActiveWindow());
      QVERIFY(Form1->Button1->isEnabled());
    }
    // Still usable: a good file counts.
    SelectedFileName = QFile::encodeName(exportPath_);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("2"));
  }

  void shutdownDestroysWindowBeforeEmptyingSelectedFileName() {
    SelectedFileName = "/tmp/chosen.txt";
    QByteArray atDestruction;
    connect(Form1, &QObject::destroyed, [&atDestruction] { atDestruction = SelectedFileName; });
    app().ApplicationShutdown();
    FinalizeUnit1();
    QCOMPARE(atDestruction, QByteArray("/tmp/chosen.txt"));
    QVERIFY(SelectedFileName.isEmpty());
    QVERIFY(Form1 == nullptr);
    QVERIFY(app().MainWindow() == nullptr);
  }

  void errorBeforeTheLoopShowsApplicationErrorAndExitsWith1() {
    QProcess probe;
    probe.start(QStringLiteral(QUORVALE_PROBE_PATH));
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 1);
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QRegularExpression pattern(
        "raiser ([0-9A-F]{8})\ncaption Application Error\nicon 3\n"
        "text Exception EInOutError in module startup_failure_probe at ([0-9A-F]{8})\\.\nFile not "
        "found\\.\n");
    const QRegularExpressionMatch match = pattern.match(out);
    QVERIFY2(match.hasMatch(), qPrintable(out));
    const qulonglong raiser = match.captured(1).toULongLong(nullptr, 16);
    const qulonglong reported = match.captured(2).toULongLong(nullptr, 16);
    // The reported address lies inside the function that raised the error.
    QVERIFY2(reported > raiser && reported < raiser + 0x100, qPrintable(out));
  }

  void noDisplaySaysSoAndExitsWith1_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("default platform") << "";
    QTest::newRow("xcb") << "xcb";
    QTest::newRow("wayland") << "wayland";
  }
  void noDisplaySaysSoAndExitsWith1() {
    QFETCH(QString, platform);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    if (!platform.isEmpty()) environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("DISPLAY", ":97");  // no X server there
    environment.insert("WAYLAND_DISPLAY", "quorvale-test-no-such-socket");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVALE_APP_PATH));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("cannot open a display"), qPrintable(err));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
