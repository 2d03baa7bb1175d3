// SPDX-License-Identifier: MIT
// The application object: title, main window, message loop, the error
// boundary around every delivery, the error box, termination and shutdown.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvale/errors.h"

class QSocketNotifier;

namespace quorvale {

/// Exactly one per process. Its notify() is the program's one error boundary:
/// an error that escapes the delivery of an event (every command handler runs
/// inside one, see RunInErrorBoundary) is shown by ReportError and the loop
/// goes on.
class QuorvaleApplication : public QApplication {
  Q_OBJECT

 public:
  /// Hands Qt the program's name and Qt's own options that the program's
  /// command line held (CommandLine::qtArguments); the program reads the
  /// rest itself (ParseCommandLine).
  explicit QuorvaleApplication(const char* programName,
                               const std::vector<std::string>& qtArguments = {});
  ~QuorvaleApplication() override;

  /// The application object of this process; null before it is built.
  static QuorvaleApplication* Instance() {
    return static_cast<QuorvaleApplication*>(QCoreApplication::instance());
  }

  /// The caption of every error box. The task-bar entry shows the main
  /// window's own title.
  QString AppTitle() const { return appTitle_; }
  /// Sets AppTitle, cut to 255 characters. Window titles stay as they are:
  /// nothing is appended to them.
  void SetAppTitle(const QString& title);

  /// Builds a Window, hidden, and makes it the main window unless there is
  /// one. If building fails the reference stays empty and the error goes on
  /// to the caller.
  template <class Window>
  void CreateMainWindow(Window*& reference) {
    reference = nullptr;
    auto window = std::make_unique<Window>();
    // Its platform window is made at once, still hidden.
    window->winId();
    reference = window.release();
    if (!mainWindow_) {
      mainWindow_ = reference;
      // A new main window starts a new session of the program.
      terminateRequested_ = false;
    }
  }
  /// The window CreateMainWindow made first; null after shutdown.
  QWidget* MainWindow() const { return mainWindow_; }

  /// Shows the main window and runs the loop until RequestTerminate; returns
  /// the loop's exit code.
  int RunMessageLoop();

  /// Ends the message loop, and every loop running inside it, with exit code
  /// 0. Called when the main window closes, on a session end and on SIGTERM
  /// or SIGHUP; a count in progress is stopped and waited for.
  void RequestTerminate();
  /// Whether RequestTerminate has been called since the main window was made.
  bool TerminateRequested() const { return terminateRequested_; }

  /// Shows an error that escaped a handler and returns: nothing for EAbort,
  /// otherwise ErrorText with the full-stop rule in a box captioned AppTitle.
  /// An ESourceError shows its cause's text so, with the source's name and
  /// what is wrong under it (SourceErrorDetail).
  void ReportError(const Exception& error);
  /// The same for an error that is not one of the program's own, such as
  /// memory running out inside a library; `text` is what the user sees.
  void ReportForeignError(std::string_view text);

  /// A modal box with the error icon and one OK button, owned by the main
  /// window; the program's windows take no input while it shows, and the
  /// window active before is active again afterwards. A `detail` stands
  /// under the text in a smaller font (Qt's informative text).
  void ShowErrorBox(const QString& text, const QString& caption, const QString& detail = {});
  /// The same with the information icon, captioned AppTitle: a word about a
  /// result that is right but may surprise. With an `action`, a button of
  /// that text stands beside OK, which stays the default and the Escape
  /// button; returns whether the action's button closed the box.
  bool ShowInformationBox(const QString& text, const QString& action = {});
  /// The same with a button for each of `actions`, in that order after OK;
  /// returns the index of the one that closed the box, or -1 for OK, Enter,
  /// Escape and the window's close.
  int ShowInformationBox(const QString& text, const QStringList& actions,
                         const QString& detail = {});

  /// Destroys what the application object owns: the main window with its
  /// components. Safe to call more than once.
  void ApplicationShutdown();

  /// Ends the loop like a logon end on SIGTERM and SIGHUP, from the loop's
  /// thread. Call after construction; calling again installs the handlers
  /// again.
  void InstallTerminationSignals();

  /// Delivers the event inside the error boundary; runs a CommandEvent's work.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void OnTerminationSignal();
  int ShowMessageBox(QMessageBox::Icon icon, const QString& text, const QString& caption,
                     const QStringList& actions = {}, const QString& detail = {});

  QString appTitle_;
  QPointer<QWidget> mainWindow_;
  bool terminateRequested_ = false;
  QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace quorvale
