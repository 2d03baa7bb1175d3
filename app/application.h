// The application object: title, main window, message loop, the error
// boundary around every delivery, the error box, termination and shutdown.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <exception>
#include <string_view>

#include "quorvale/errors.h"

class QSocketNotifier;
class TForm1;

namespace quorvale {

/// Exactly one per process. Its notify() is the program's one error boundary:
/// an error that escapes the delivery of an event (every command handler runs
/// inside one) is shown by ReportError and the loop goes on.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  /// Takes no arguments of the user's: the command line is ignored.
  explicit TApplication(const char* programName);
  ~TApplication() override;

  static TApplication* Instance() {
    return static_cast<TApplication*>(QCoreApplication::instance());
  }

  /// The text of the task-bar entry and the caption of every error box.
  QString AppTitle() const { return appTitle_; }
  void SetAppTitle(const QString& title);

  /// Builds the main window, hidden, and makes it the main window. If building
  /// fails the reference stays empty and the error goes on to the caller.
  void CreateMainWindow(TForm1*& reference);
  QWidget* MainWindow() const { return mainWindow_; }

  /// Shows the main window by the start-up show command and runs the loop
  /// until RequestTerminate; returns the loop's exit code.
  int RunMessageLoop();

  /// Ends the message loop with exit code 0. Called when the main window
  /// closes, on a session end and on SIGTERM or SIGHUP.
  void RequestTerminate();
  bool TerminateRequested() const { return terminateRequested_; }

  /// Shows an error that escaped a handler and returns: nothing for EAbort,
  /// otherwise ErrorText with the full-stop rule in a box captioned AppTitle.
  void ReportError(const Exception& error);
  /// The same for an error that is not one of the program's own, such as
  /// memory running out inside a library; `text` is what the user sees.
  void ReportForeignError(std::string_view text);

  /// A modal box with the error icon and one OK button, owned by the main
  /// window; the program's windows take no input while it shows, and the
  /// window active before is active again afterwards.
  void ShowErrorBox(const QString& text, const QString& caption);

  /// Destroys what the application object owns: the main window with its
  /// components. Safe to call more than once.
  void ApplicationShutdown();

  /// Ends the loop like a logon end on SIGTERM and SIGHUP, from the loop's
  /// thread. Call once, after construction.
  void InstallTerminationSignals();

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void OnTerminationSignal();

  QString appTitle_;
  QPointer<QWidget> mainWindow_;
  bool terminateRequested_ = false;
  QSocketNotifier* signalNotifier_ = nullptr;
};

/// Whether a display can be reached for the platform Qt would pick (X11 or
/// Wayland). Platforms that need none (offscreen, minimal, vnc ...) answer
/// true. Checked before the application object exists, because Qt ends the
/// process with an abort when no platform can be started.
bool DisplayReachable();

/// The last resort for an error that escapes before (or after) the message
/// loop: installed as the terminate handler, it shows the "Application Error"
/// box with the error's class, the module and module-relative address of the
/// code that raised it, and its text, then shuts down and exits with code 1.
/// The stack is still that of the raise when it runs, which is how it finds
/// the address.
void InstallLastResortHandler();

}  // namespace quorvale
