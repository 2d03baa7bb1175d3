// SPDX-License-Identifier: MIT
// The main window: building it from its description, fonts and scaling to
// the screen, keyboard and focus, menus and their keys, readable colours,
// scrolling and its outer geometry, and the window's state as assistive
// technology sees it.
#include "main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdlib>

#include "about_box.h"
#include "access_keys.h"
#include "application.h"
#include "checkable_menu_items.h"
#include "open_dialog_settings.h"
#include "readable_colours.h"
#include "scaling.h"
#include "ui_main_window.h"
#include "window_icon.h"

namespace quorvale {

namespace {

// The platform's thin-border height: the fields' sunken edge is drawn from it.
constexpr int kThinBorderHeight = 1;
// Pixels one click on a scroll bar's arrow moves the client area.
constexpr int kScrollLineStep = 8;
// What the stored outer size holds besides the client area on the classic
// platform the description was made for, at 96 pixels per inch: a 4-pixel
// frame on each side, a 19-pixel title bar and a 19-pixel menu bar. The rest
// is the client area the controls were placed in (232 x 55 as stored).
constexpr QSize kDesignedNonClient(2 * 4, 2 * 4 + 19 + 19);

// The font height as the description stores it: negative for a character
// height in pixels.
void ApplyFontHeight(QWidget* control, int height) {
  QFont font = control->font();
  font.setPixelSize(std::abs(height));
  control->setFont(font);
}

// The classic backgrounds behind the fixed text colours, for themes whose own
// would leave that text unreadable: a white field and the light grey face of a
// classic push button.
constexpr QColor kClassicFieldBackground(255, 255, 255);
constexpr QColor kClassicButtonFace(240, 240, 240);

// The platform's keys for a standard command, or `fallback` where it names
// none (as a platform with the Windows key scheme does for Quit).
QList<QKeySequence> StandardKeysOr(QKeySequence::StandardKey command,
                                   const QKeySequence& fallback) {
  const QList<QKeySequence> keys = QKeySequence::keyBindings(command);
  return keys.isEmpty() ? QList<QKeySequence>{fallback} : keys;
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Qt's own interface for a main window never tells that it is busy; this one
// does while the window counts.
class MainWindowAccessible : public QAccessibleWidget {
 public:
  explicit MainWindowAccessible(MainWindow* window)
      : QAccessibleWidget(window, QAccessible::Window) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = static_cast<const MainWindow*>(widget())->isCounting();
    return state;
  }
};

QAccessibleInterface* MainWindowAccessibleFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(MainWindow::staticMetaObject.className())) return nullptr;
  auto* window = qobject_cast<MainWindow*>(object);
  return window != nullptr ? new MainWindowAccessible(window) : nullptr;
}

// Focus that leaves for a menu or another window, and comes back from it: the
// field keeps what it had selected across it.
bool isPassingFocusReason(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
         reason == Qt::MenuBarFocusReason;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()) {
  InstallCheckableMenuItems();
  static const bool accessibleFactoryInstalled = [] {
    QAccessible::installFactory(MainWindowAccessibleFactory);
    return true;
  }();
  static_cast<void>(accessibleFactoryInstalled);
  ui_->setupUi(this);
  countLabel = ui_->countLabel;
  fileNameField = ui_->fileNameField;
  countField = ui_->countField;
  runButton = ui_->runButton;
  mainMenu = ui_->mainMenu;
  fileMenu = ui_->fileMenu;
  openAction = ui_->openAction;
  exitAction = ui_->exitAction;
  optionsMenu = ui_->optionsMenu;
  unixLineEndsAction = ui_->unixLineEndsAction;
  ignoreCaseAction = ui_->ignoreCaseAction;
  helpMenu = ui_->helpMenu;
  aboutAction = ui_->aboutAction;
  setWindowIcon(ProgramIcon());
  openDialog = new OpenDialogSettings(this);
  openDialog->Filter = WithMailAndNewsArchives(property("openDialog.Filter").toString());
  // A file dropped on the window is chosen as File > Open would choose it.
  setAcceptDrops(true);

  outerGeometry_ = property("OuterGeometry").toRect();
  move(outerGeometry_.topLeft());
  resize(outerGeometry_.size());

  for (QWidget* control : {static_cast<QWidget*>(countLabel), static_cast<QWidget*>(fileNameField),
                           static_cast<QWidget*>(countField), static_cast<QWidget*>(runButton)}) {
    ApplyFontHeight(control, control->property("FontHeight").toInt());
  }
  ScaleToScreen();
  SizeLabelToCaption();
  SizeFieldToFont(fileNameField);
  SizeFieldToFont(countField);

  KeepColoursReadable();
  for (QLineEdit* field : {fileNameField, countField}) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this, field] { keptSelections_.remove(field); });
  }
  lastFocused_ = fileNameField;
  // A menu closed by a click elsewhere, or by keys and clicks mixed, can leave
  // the window with no focused control.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || now == mainMenu)
      QTimer::singleShot(0, this, &MainWindow::RestoreLostFocus);
  });
  for (QMenu* menu : {fileMenu, optionsMenu}) {
    connect(menu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, &MainWindow::RestoreLostFocus); });
  }
  countLabel->installEventFilter(this);
  runButton->installEventFilter(this);

  SetUpCountFeedback();
  AssignMenuAccessKeys();
  for (QMenu* menu : {fileMenu, optionsMenu, helpMenu})
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::AssignMenuAccessKeys);
  SetStandardKeys();

  for (QScrollBar* bar : {ClientArea()->horizontalScrollBar(), ClientArea()->verticalScrollBar()}) {
    bar->setSingleStep(kScrollLineStep);
    // A dragged thumb takes effect when it is released.
    bar->setTracking(false);
  }
  UpdateScrollRange();
}

MainWindow::~MainWindow() = default;

CountRules MainWindow::countRules() const {
  CountRules rules;
  rules.unixLineEnds = unixLineEndsAction->isChecked();
  rules.ignoreCase = ignoreCaseAction->isChecked();
  return rules;
}

void MainWindow::setCountRules(CountRules rules) {
  unixLineEndsAction->setChecked(rules.unixLineEnds);
  ignoreCaseAction->setChecked(rules.ignoreCase);
}

QScrollArea* MainWindow::ClientArea() const { return ui_->clientArea; }

QSize MainWindow::ControlsExtent() const {
  QSize extent(0, 0);
  for (const QWidget* control :
       ui_->clientWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isHidden()) continue;
    extent =
        extent.expandedTo(QSize(control->x() + control->width(), control->y() + control->height()));
  }
  return extent;
}

void MainWindow::ScaleToScreen() {
  const int designPixelsPerInch = property("PixelsPerInch").toInt();
  const int designTextHeight = property("TextHeight").toInt();
  const int pixelsPerInch = logicalDpiY();
  QFont windowFont(property("WindowFontName").toString());
  int windowFontHeight = property("WindowFontHeight").toInt();
  if (pixelsPerInch != designPixelsPerInch) {
    windowFontHeight = MulDivRound(windowFontHeight, pixelsPerInch, designPixelsPerInch);
  }
  windowFont.setPixelSize(std::abs(windowFontHeight));
  windowTextHeight_ =
      QFontMetrics(windowFont).size(Qt::TextSingleLine, QStringLiteral("0")).height();
  if (windowTextHeight_ == designTextHeight) return;

  for (QWidget* control : {static_cast<QWidget*>(countLabel), static_cast<QWidget*>(fileNameField),
                           static_cast<QWidget*>(countField), static_cast<QWidget*>(runButton)}) {
    control->setGeometry(ScaleEdges(control->geometry(), windowTextHeight_, designTextHeight));
    const int fontHeight = ScaleFontHeight(control->property("FontHeight").toInt(),
                                           windowTextHeight_, designTextHeight, pixelsPerInch);
    control->setProperty("FontHeight", fontHeight);
    ApplyFontHeight(control, fontHeight);
  }
}

void MainWindow::SizeLabelToCaption() {
  // An empty caption is measured as one space.
  const QString caption = countLabel->text().isEmpty() ? QStringLiteral(" ") : countLabel->text();
  countLabel->resize(
      QFontMetrics(countLabel->font()).size(Qt::TextSingleLine | Qt::TextExpandTabs, caption));
  UpdateScrollRange();
}

void MainWindow::SizeFieldToFont(QLineEdit* field) {
  field->resize(field->width(), QFontMetrics(field->font()).height() + 8 * kThinBorderHeight);
  UpdateScrollRange();
}

void MainWindow::AssignMenuAccessKeys() {
  const auto assign = [](const QList<QAction*>& items) {
    QStringList captions;
    QList<QAction*> captioned;
    for (QAction* item : items) {
      if (item->isSeparator()) continue;
      // The caption as stored, kept apart from the shown text with its marker.
      if (!item->property("Caption").isValid()) item->setProperty("Caption", item->text());
      captions.append(item->property("Caption").toString());
      captioned.append(item);
    }
    const QStringList marked = AssignAccessKeys(captions);
    for (qsizetype i = 0; i < captioned.size(); ++i) captioned.at(i)->setText(marked.at(i));
  };
  assign(mainMenu->actions());
  for (const QAction* title : mainMenu->actions()) {
    if (title->menu() != nullptr) assign(title->menu()->actions());
  }
}

void MainWindow::SetStandardKeys() {
  // Beside the access keys: the desktop's own keys for Open and Quit, which a
  // desktop such as KDE lets the user change.
  openAction->setShortcuts(StandardKeysOr(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
  exitAction->setShortcuts(StandardKeysOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
}

void MainWindow::SetUpCountFeedback() {
  runCaption_ = runButton->text();
  runAction = new QAction(this);
  runAction->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
  runAction->setShortcutContext(Qt::WindowShortcut);
  connect(runAction, &QAction::triggered, this, &MainWindow::countPosts);
  addAction(runAction);
  //: Run's tooltip: what it does and its keys, F5 (%1) and Ctrl+R (%2).
  runTip_ = tr("Count the posts of the chosen file (%1 or %2)")
                .arg(runAction->shortcuts().at(0).toString(QKeySequence::NativeText),
                     runAction->shortcuts().at(1).toString(QKeySequence::NativeText));
  runButton->setToolTip(runTip_);

  cancelAction = new QAction(this);
  cancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
  cancelAction->setShortcutContext(Qt::WindowShortcut);
  cancelAction->setEnabled(false);
  connect(cancelAction, &QAction::triggered, this, &MainWindow::cancelCount);
  addAction(cancelAction);

  // Below the client area, hidden until a count has lasted half a second.
  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(false);
  progressBar = new QProgressBar(bar);
  //: The progress bar's name to assistive technology.
  progressBar->setAccessibleName(tr("Count progress"));
  progressBar->setRange(0, 100);
  bar->addWidget(progressBar, 1);
  setStatusBar(bar);
  bar->hide();

  progressDelay_ = new QTimer(this);
  progressDelay_->setSingleShot(true);
  // Never early: a count that ends within half a second shows nothing.
  progressDelay_->setTimerType(Qt::PreciseTimer);
  progressDelay_->setInterval(500);
  connect(progressDelay_, &QTimer::timeout, this, &MainWindow::ShowCountProgress);
  progressUpdate_ = new QTimer(this);
  progressUpdate_->setInterval(100);
  connect(progressUpdate_, &QTimer::timeout, this, &MainWindow::UpdateCountProgress);
}

void MainWindow::KeepColoursReadable() {
  // The description fixes the text colours, while the backgrounds behind them
  // follow the theme; a dark theme would leave navy and black text on dark
  // grey. The fields show their selection only while they have the focus,
  // also when the whole window is inactive.
  for (QLineEdit* field : {fileNameField, countField}) {
    KeepTextReadable(field, {QPalette::Text, QPalette::Base, kClassicFieldBackground, true});
  }
  KeepTextReadable(runButton, {QPalette::ButtonText, QPalette::Button, kClassicButtonFace, false});
  KeepBackgroundFilled(ui_->clientWidget);
}

void MainWindow::about() { ShowAbout(this); }

void MainWindow::UpdateScrollRange() {
  if (ui_ == nullptr || ui_->clientWidget == nullptr) return;
  ui_->clientWidget->setMinimumSize(ControlsExtent());
}

void MainWindow::ShowFromStart(QLineEdit* field) {
  keptSelections_.remove(field);
  field->home(false);
}

void MainWindow::RestoreLostFocus() {
  if (!isActiveWindow() || QApplication::activePopupWidget() != nullptr) return;
  QWidget* focus = QApplication::focusWidget();
  // The menu bar holds the focus rightly while a title of it is highlighted.
  if (focus == mainMenu && mainMenu->activeAction() != nullptr) return;
  if (focus != nullptr && focus != mainMenu && isAncestorOf(focus)) return;
  QWidget* target = lastFocused_ != nullptr ? lastFocused_.data() : fileNameField;
  target->setFocus(Qt::MenuBarFocusReason);
}

QSize MainWindow::StoredClientSize() const { return outerGeometry_.size() - kDesignedNonClient; }

QSize MainWindow::SizeForFonts() const {
  // The menu bar's real height follows the desktop's font, and it wraps to
  // more lines when its titles do not fit the width.
  const QSize client = StoredClientSize();
  const int menuHeight = mainMenu->hasHeightForWidth() ? mainMenu->heightForWidth(client.width())
                                                       : mainMenu->sizeHint().height();
  const int barHeight = statusBar()->isVisible() ? statusBar()->sizeHint().height() : 0;
  return {client.width(), menuHeight + client.height() + barHeight};
}

void MainWindow::FitOuterGeometry() {
  if (!outerFitPending_ || !isVisible() || windowState() != Qt::WindowNoState) return;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  if (margins.isNull()) return;
  outerFitPending_ = false;
  // The stored outer size, unless the desktop's fonts make the menu bar
  // taller than the classic one: then the window grows, so that the stored
  // client area stays whole below it.
  const QSize stored(outerGeometry_.width() - margins.left() - margins.right(),
                     outerGeometry_.height() - margins.top() - margins.bottom());
  resize(stored.expandedTo(SizeForFonts()));
  move(outerGeometry_.topLeft());
}

void MainWindow::FitToFonts() {
  if (windowState() != Qt::WindowNoState) return;
  // A larger font grows the window as far as the client area needs; a
  // smaller one leaves the size the user has.
  const QSize needed = size().expandedTo(SizeForFonts());
  if (needed != size()) resize(needed);
}

bool MainWindow::event(QEvent* event) {
  const bool result = QMainWindow::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      FitOuterGeometry();
      break;
    case QEvent::ApplicationFontChange:
    case QEvent::FontChange:
      // The menu bar takes the new font once its own events are through.
      QTimer::singleShot(0, this, &MainWindow::FitToFonts);
      break;
    default:
      break;
  }
  return result;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // No question is asked and nothing is saved; closing the main window ends
  // the program.
  event->accept();
  auto* application = QuorvaleApplication::Instance();
  if (application != nullptr && application->MainWindow() == this) application->RequestTerminate();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn &&
      (watched == runButton || watched == fileNameField || watched == countField)) {
    lastFocused_ = static_cast<QWidget*>(watched);
  }
  if (watched == runButton) {
    switch (event->type()) {
      case QEvent::FocusIn:
        // Enter clicks the button while it has the focus, so it is drawn as
        // the default button just then.
        runButton->setDefault(true);
        break;
      case QEvent::FocusOut:
        runButton->setDefault(false);
        break;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (isEnterKey(key->key())) {
          // Shift, Ctrl or Alt with Enter does nothing.
          return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        }
        const bool forward = key->key() == Qt::Key_Right || key->key() == Qt::Key_Down;
        const bool backward = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up;
        if (!forward && !backward) break;
        if ((modifiers & Qt::AltModifier) == 0) focusNextPrevChild(forward);
        return true;
      }
      default:
        break;
    }
    return false;
  }
  if (watched == fileNameField || watched == countField) {
    auto* field = static_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::FontChange) SizeFieldToFont(field);
    if (field == fileNameField && event->type() == QEvent::KeyPress) {
      // Enter in the file-name field runs, as Run's keys do; with Shift, Ctrl
      // or Alt it does nothing.
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      if (isEnterKey(key->key())) {
        if (modifiers == Qt::NoModifier) runAction->trigger();
        return true;
      }
    }
    if (event->type() == QEvent::FocusOut) {
      // Qt drops a field's selection when the menu bar takes the focus.
      if (isPassingFocusReason(static_cast<QFocusEvent*>(event)->reason())) {
        keptSelections_.insert(
            field, {field->selectionStart(), field->selectionLength(), field->cursorPosition()});
      }
    }
    if (event->type() == QEvent::FocusIn) {
      // A field entered other than by the pointer shows its whole text
      // selected; coming back from a menu or another window gives it what it
      // had.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (isPassingFocusReason(reason)) {
        const auto kept = keptSelections_.constFind(field);
        if (kept != keptSelections_.constEnd()) {
          if (kept->length > 0 && kept->cursor == kept->start) {
            field->setSelection(kept->start + kept->length, -kept->length);
          } else if (kept->length > 0) {
            field->setSelection(kept->start, kept->length);
          } else {
            field->setCursorPosition(kept->cursor);
          }
          keptSelections_.erase(kept);
        }
      } else if (reason != Qt::MouseFocusReason) {
        field->selectAll();
      }
    }
    return false;
  }
  if (watched == countLabel && event->type() == QEvent::FontChange) SizeLabelToCaption();
  return false;
}

}  // namespace quorvale
