// SPDX-License-Identifier: MIT
// The application object: the error boundary, the error boxes, the message
// loop and its end.
#include "application.h"

#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access_keys.h"
#include "box_width.h"
#include "error_boundary.h"
#include "error_texts.h"
#include "quorvale/program_output.h"
#include "source_error.h"
#include "startup.h"
#include "window_icon.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResources() { Q_INIT_RESOURCE(quorvale); }

namespace quorvale {

namespace {

// The width a box needs to show each line of its informative text, a file's
// path and what is wrong with it, on one line, within two thirds of the
// screen: a path broken at its hyphens is hard to read.
int DetailBoxWidth(const QMessageBox& box, const QLabel& label, const QString& detail) {
  int widest = 0;
  for (const QString& line : detail.split(QLatin1Char('\n')))
    widest = std::max(widest, label.fontMetrics().horizontalAdvance(line));
  // The icon's column and the margins around the texts.
  const int icon = box.iconPixmap().isNull()
                       ? 0
                       : static_cast<int>(box.iconPixmap().deviceIndependentSize().width());
  const QMargins margins = box.layout() != nullptr ? box.layout()->contentsMargins() : QMargins();
  const int needed =
      widest + icon + margins.left() + margins.right() + 3 * box.fontMetrics().height();
  const QScreen* screen = box.screen();
  const int limit = screen != nullptr ? screen->availableGeometry().width() * 2 / 3 : needed;
  return std::min(needed, limit);
}

// The arguments handed to Qt: the program's name and Qt's own options, and
// nothing else of the user's command line, which the program reads itself.
// Qt keeps references to them for the application object's whole life.
struct ProgramArguments {
  std::vector<std::string> words;
  std::vector<char*> argv;
  int argc = 0;
};

ProgramArguments& ArgumentsFor(const char* programName,
                               const std::vector<std::string>& qtArguments) {
  static ProgramArguments arguments;
  std::vector<std::string> words{programName != nullptr ? programName : "quorvale"};
  words.insert(words.end(), qtArguments.begin(), qtArguments.end());
  // Called twice for one constructor call: the second must leave the first's
  // pointers as they are.
  if (!arguments.argv.empty() && words == arguments.words) return arguments;
  arguments.words = std::move(words);
  arguments.argv.clear();
  for (std::string& word : arguments.words) arguments.argv.push_back(word.data());
  arguments.argv.push_back(nullptr);
  arguments.argc = static_cast<int>(arguments.words.size());
  return arguments;
}

}  // namespace

QuorvaleApplication::QuorvaleApplication(const char* programName,
                                         const std::vector<std::string>& qtArguments)
    : QApplication(ArgumentsFor(programName, qtArguments).argc,
                   ArgumentsFor(programName, qtArguments).argv.data()) {
  InitResources();
  // The main window's close ends the program (RequestTerminate); an error box
  // closing while no other window is visible must not.
  setQuitOnLastWindowClosed(false);
  setApplicationName(QStringLiteral("quorvale"));
  setApplicationVersion(QString::fromLatin1(Version()));
  setDesktopFileName(QStringLiteral("quorvale"));
  setWindowIcon(ProgramIcon());
  // The program keeps no settings, but Qt's file dialog saves its own state
  // (history, last folder, view) to the user's settings when it closes.
  // Pointing the user scope where nothing can be created keeps the program
  // from writing anything.
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
  // A session that ends ends the program like a logon end, also during a
  // count; the session manager's quit closes the main window, which does so.
  connect(this, &QGuiApplication::commitDataRequest, this, &QuorvaleApplication::RequestTerminate);
  // The loop has already ended then; only a count still running must stop.
  connect(this, &QCoreApplication::aboutToQuit, this, [this] { terminateRequested_ = true; });
  // An error that escapes outside the loop still takes the window down first.
  SetLastResortShutdown([this] { ApplicationShutdown(); });
}

QuorvaleApplication::~QuorvaleApplication() {
  SetLastResortShutdown({});
  ApplicationShutdown();
  RestoreTerminationSignals();
}

void QuorvaleApplication::SetAppTitle(const QString& title) {
  // Not the application's display name: Qt would append that to every window
  // title ("Open — Quorvale").
  appTitle_ = title.left(255);
}

int QuorvaleApplication::RunMessageLoop() {
  if (!mainWindow_) return 0;
  mainWindow_->show();
  return exec();
}

void QuorvaleApplication::RequestTerminate() {
  terminateRequested_ = true;
  QCoreApplication::exit(0);
}

void QuorvaleApplication::ReportError(const Exception& error) {
  if (const auto* source = dynamic_cast<const ESourceError*>(&error)) {
    const std::optional<QString> text = SourceErrorText(*source);
    if (text) ShowErrorBox(*text, appTitle_, SourceErrorDetail(*source));
    return;
  }
  const std::optional<QString> text = ReportErrorText(error);
  if (!text) return;
  ShowErrorBox(*text, appTitle_);
}

void QuorvaleApplication::ReportForeignError(std::string_view text) {
  ShowErrorBox(QString::fromStdString(WithFullStop(text)), appTitle_);
}

void QuorvaleApplication::ShowErrorBox(const QString& text, const QString& caption,
                                       const QString& detail) {
  ShowMessageBox(QMessageBox::Critical, text, caption, {}, detail);
}

bool QuorvaleApplication::ShowInformationBox(const QString& text, const QString& action) {
  if (action.isEmpty()) return ShowMessageBox(QMessageBox::Information, text, appTitle_) == 0;
  return ShowMessageBox(QMessageBox::Information, text, appTitle_, {action}) == 0;
}

int QuorvaleApplication::ShowInformationBox(const QString& text, const QStringList& actions,
                                            const QString& detail) {
  return ShowMessageBox(QMessageBox::Information, text, appTitle_, actions, detail);
}

int QuorvaleApplication::ShowMessageBox(QMessageBox::Icon icon, const QString& text,
                                        const QString& caption, const QStringList& actions,
                                        const QString& detail) {
  const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  QMessageBox box(icon, caption, text, QMessageBox::Ok, mainWindow_);
  // A file name in the text is shown as it is, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  int leastWidth = kErrorBoxMinimumWidth;
  if (!detail.isEmpty()) {
    box.setInformativeText(detail);
    // Qt reads an informative text as markup where it looks like some; a
    // file's name must stay as it is.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
      leastWidth = std::max(leastWidth, DetailBoxWidth(box, *label, detail));
    }
  }
  QList<QPushButton*> actionButtons;
  for (const QString& action : actions)
    actionButtons.append(box.addButton(action, QMessageBox::AcceptRole));
  if (!actions.isEmpty()) {
    // Enter and Escape still close the box as they do without the actions:
    // an action runs only when it is chosen.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  CompleteButtonAccessKeys(box.buttons());
  SetMinimumBoxWidth(box, leastWidth);
  box.exec();
  if (previouslyActive) previouslyActive->activateWindow();
  for (qsizetype i = 0; i < actionButtons.size(); ++i) {
    if (box.clickedButton() == actionButtons.at(i)) return static_cast<int>(i);
  }
  return -1;
}

void QuorvaleApplication::ApplicationShutdown() {
  delete mainWindow_.data();
  mainWindow_ = nullptr;
}

void QuorvaleApplication::InstallTerminationSignals() {
  const int signalSocket = RouteTerminationSignals();
  if (signalSocket < 0 || signalNotifier_ != nullptr) return;
  signalNotifier_ = new QSocketNotifier(signalSocket, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this,
          &QuorvaleApplication::OnTerminationSignal);
}

void QuorvaleApplication::OnTerminationSignal() {
  TakeTerminationSignal(static_cast<int>(signalNotifier_->socket()));
  RequestTerminate();
}

bool QuorvaleApplication::notify(QObject* receiver, QEvent* event) {
  try {
    if (event->type() == CommandEvent::TypeId()) {
      static_cast<CommandEvent*>(event)->Run();
      return true;
    }
    return QApplication::notify(receiver, event);
  } catch (const Exception& error) {
    ReportError(error);
  } catch (const std::bad_alloc&) {
    ReportError(EOutOfMemory());
  } catch (const std::exception& error) {
    // Not one of the program's own errors, but letting it unwind into the
    // event loop would end the program; it is shown like any other.
    ReportForeignError(error.what());
  }
  return true;
}

}  // namespace quorvale
