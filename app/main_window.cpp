// SPDX-License-Identifier: MIT
// The main window: building it from its description, its readable colours,
// the parts of a count's feedback, its events, and the window's state as
// assistive technology sees it. Its geometry is in window_geometry.cpp, its
// keys and focus in window_keys.cpp, its commands in window_commands.cpp.
#include "main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "application.h"
#include "checkable_menu_items.h"
#include "open_dialog_settings.h"
#include "readable_colours.h"
#include "ui_main_window.h"
#include "window_icon.h"

namespace quorvale {

namespace {

// The classic backgrounds behind the fixed text colours, for themes whose own
// would leave that text unreadable: a white field and the light grey face of a
// classic push button.
constexpr QColor kClassicFieldBackground(255, 255, 255);
constexpr QColor kClassicButtonFace(240, 240, 240);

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
  setWindowIcon(ProgramIcon());
  openDialog_ = new OpenDialogSettings(this);
  openDialog_->setObjectName(QStringLiteral("openDialog"));
  openDialog_->Filter = WithMailAndNewsArchives(property("openDialog.Filter").toString());
  // A file dropped on the window is chosen as File > Open would choose it.
  setAcceptDrops(true);

  outerGeometry_ = property("OuterGeometry").toRect();
  move(outerGeometry_.topLeft());
  resize(outerGeometry_.size());

  ApplyStoredFonts();
  ScaleToScreen();
  SizeLabelToCaption();
  SizeFieldToFont(ui_->fileNameField);
  SizeFieldToFont(ui_->countField);

  KeepColoursReadable();
  SetUpKeysAndFocus();
  SetUpCountFeedback();
  SetUpRuleNote();
  SetUpScrolling();
}

MainWindow::~MainWindow() = default;

CountRules MainWindow::countRules() const {
  CountRules rules;
  rules.unixLineEnds = ui_->unixLineEndsAction->isChecked();
  rules.ignoreCase = ui_->ignoreCaseAction->isChecked();
  return rules;
}

void MainWindow::setCountRules(CountRules rules) {
  ui_->unixLineEndsAction->setChecked(rules.unixLineEnds);
  ui_->ignoreCaseAction->setChecked(rules.ignoreCase);
}

void MainWindow::SetUpCountFeedback() {
  runCaption_ = ui_->runButton->text();
  runAction_ = new QAction(this);
  runAction_->setObjectName(QStringLiteral("runAction"));
  runAction_->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
  runAction_->setShortcutContext(Qt::WindowShortcut);
  connect(runAction_, &QAction::triggered, this, &MainWindow::countPosts);
  addAction(runAction_);
  //: Run's tooltip: what it does and its keys, F5 (%1) and Ctrl+R (%2).
  runTip_ = tr("Count the posts of the chosen file (%1 or %2)")
                .arg(runAction_->shortcuts().at(0).toString(QKeySequence::NativeText),
                     runAction_->shortcuts().at(1).toString(QKeySequence::NativeText));
  ui_->runButton->setToolTip(runTip_);

  cancelAction_ = new QAction(this);
  cancelAction_->setObjectName(QStringLiteral("cancelAction"));
  cancelAction_->setShortcut(QKeySequence(Qt::Key_Escape));
  cancelAction_->setShortcutContext(Qt::WindowShortcut);
  cancelAction_->setEnabled(false);
  connect(cancelAction_, &QAction::triggered, this, &MainWindow::cancelCount);
  addAction(cancelAction_);

  // Below the client area, hidden until a count has lasted half a second.
  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(false);
  progressBar_ = new QProgressBar(bar);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  //: The progress bar's name to assistive technology.
  progressBar_->setAccessibleName(tr("Count progress"));
  progressBar_->setRange(0, 100);
  bar->addWidget(progressBar_, 1);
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

void MainWindow::SetUpRuleNote() {
  // In the bar below the client area, beside the progress bar, which never
  // shows at the same time.
  ruleNotePanel_ = new QWidget(statusBar());
  ruleNotePanel_->setObjectName(QStringLiteral("ruleNotePanel"));
  auto* layout = new QVBoxLayout(ruleNotePanel_);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  ruleNote_ = new QLabel(ruleNotePanel_);
  ruleNote_->setObjectName(QStringLiteral("ruleNote"));
  ruleNote_->setWordWrap(true);
  ruleNote_->setTextFormat(Qt::PlainText);
  layout->addWidget(ruleNote_);
  ruleNoteButton_ = new QPushButton(ruleNotePanel_);
  ruleNoteButton_->setObjectName(QStringLiteral("ruleNoteButton"));
  ruleNoteButton_->setAutoDefault(false);
  connect(ruleNoteButton_, &QPushButton::clicked, this, &MainWindow::countWithNotedRule);
  layout->addWidget(ruleNoteButton_, 0, Qt::AlignLeft);
  statusBar()->addWidget(ruleNotePanel_, 1);
  ruleNotePanel_->hide();
}

void MainWindow::KeepColoursReadable() {
  // The description fixes the text colours, while the backgrounds behind them
  // follow the theme; a dark theme would leave navy and black text on dark
  // grey. The fields show their selection only while they have the focus,
  // also when the whole window is inactive.
  for (QLineEdit* field : {ui_->fileNameField, ui_->countField}) {
    KeepTextReadable(field, {QPalette::Text, QPalette::Base, kClassicFieldBackground, true});
  }
  KeepTextReadable(ui_->runButton,
                   {QPalette::ButtonText, QPalette::Button, kClassicButtonFace, false});
  KeepBackgroundFilled(ui_->clientWidget);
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

}  // namespace quorvale
