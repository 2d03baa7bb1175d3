// SPDX-License-Identifier: MIT
// Shared helpers of the window tests: the test's application object, the
// window's controls found by their names, acting on a modal box or dialog
// from inside its own loop, and Qt paths in the shared scratch folder.
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "application.h"
#include "main_window.h"
#include "open_dialog_settings.h"
#include "temp_folder.h"

namespace quorvale::test {

/// The path of `name` inside the scratch folder, as Qt takes paths.
inline QString PathIn(const TempFolder& folder, const QString& name) {
  return QString::fromStdString(folder.File(name.toStdString()));
}

/// The scratch folder's own path, as Qt takes paths.
inline QString FolderPath(const TempFolder& folder) {
  return QString::fromStdString(folder.Path().string());
}

/// Builds the main window through the application object, as the program
/// does; the pointer empties when the window is destroyed.
inline QPointer<MainWindow> CreateMainWindow() {
  MainWindow* window = nullptr;
  QuorvaleApplication::Instance()->CreateMainWindow(window);
  return window;
}

/// The controls of a main window, found by the object names the window gives
/// them, as a tool from outside finds them; each fails the test where its
/// control is missing rather than hand on a null pointer.
class WindowParts {
 public:
  explicit WindowParts(const QWidget* window) : window_(window) {}

  QLineEdit* fileNameField() const { return Find<QLineEdit>("fileNameField"); }
  QLineEdit* countField() const { return Find<QLineEdit>("countField"); }
  QLabel* countLabel() const { return Find<QLabel>("countLabel"); }
  QPushButton* runButton() const { return Find<QPushButton>("runButton"); }
  QMenuBar* mainMenu() const { return Find<QMenuBar>("mainMenu"); }
  QMenu* fileMenu() const { return Find<QMenu>("fileMenu"); }
  QMenu* optionsMenu() const { return Find<QMenu>("optionsMenu"); }
  QMenu* helpMenu() const { return Find<QMenu>("helpMenu"); }
  QAction* openAction() const { return Find<QAction>("openAction"); }
  QAction* openFolderAction() const { return Find<QAction>("openFolderAction"); }
  QAction* exitAction() const { return Find<QAction>("exitAction"); }
  QAction* unixLineEndsAction() const { return Find<QAction>("unixLineEndsAction"); }
  QAction* ignoreCaseAction() const { return Find<QAction>("ignoreCaseAction"); }
  QAction* aboutAction() const { return Find<QAction>("aboutAction"); }
  QAction* runAction() const { return Find<QAction>("runAction"); }
  QAction* cancelAction() const { return Find<QAction>("cancelAction"); }
  QProgressBar* progressBar() const { return Find<QProgressBar>("progressBar"); }
  QWidget* ruleNotePanel() const { return Find<QWidget>("ruleNotePanel"); }
  QLabel* ruleNote() const { return Find<QLabel>("ruleNote"); }
  QPushButton* ruleNoteButton() const { return Find<QPushButton>("ruleNoteButton"); }
  OpenDialogSettings* openDialog() const { return Find<OpenDialogSettings>("openDialog"); }

 private:
  template <class Part>
  Part* Find(const char* name) const {
    Part* part = window_ != nullptr ? window_->findChild<Part*>(QLatin1String(name)) : nullptr;
    if (part == nullptr) qFatal("the window has no %s", name);
    return part;
  }

  const QWidget* window_;
};

/// The controls of `window`.
inline WindowParts Parts(const QWidget* window) { return WindowParts(window); }

/// Runs `action` on the next modal widget once it is showing, from inside its
/// own loop. Gives up after `timeoutMs`; `fired` tells whether it ran.
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> action, int timeoutMs = 10000)
      : state_(std::make_shared<State>()) {
    state_->action = std::move(action);
    auto* timer = new QTimer;
    timer->setInterval(2);
    QElapsedTimer clock;
    clock.start();
    std::weak_ptr<State> weak = state_;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, weak, clock, timeoutMs] {
      const std::shared_ptr<State> state = weak.lock();
      if (!state || clock.elapsed() > timeoutMs) {
        timer->deleteLater();
        return;
      }
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      state->fired = true;
      state->action(modal);
    });
    timer->start();
  }

  bool Fired() const { return state_->fired; }

 private:
  struct State {
    std::function<void(QWidget*)> action;
    bool fired = false;
  };
  std::shared_ptr<State> state_;
};

/// What an error box showed, recorded before it was closed with OK.
struct BoxSeen {
  bool shown = false;
  QString text;
  /// The line under the text: the source's name and the cause.
  QString informativeText;
  QString title;
  /// The captions of every button, as the box shows them.
  QStringList buttonTexts;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::WindowModality modality = Qt::NonModal;
  Qt::TextFormat format = Qt::AutoText;
  QWidget* parent = nullptr;
  int width = 0;
};

/// Arms a watcher that records the next message box and presses its OK.
inline std::pair<std::shared_ptr<BoxSeen>, ModalWatcher> ExpectBox() {
  auto seen = std::make_shared<BoxSeen>();
  ModalWatcher watcher([seen](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr) {
      widget->close();
      return;
    }
    seen->shown = true;
    seen->text = box->text();
    seen->informativeText = box->informativeText();
    for (const QAbstractButton* button : box->buttons()) seen->buttonTexts.append(button->text());
    seen->title = box->windowTitle();
    seen->icon = box->icon();
    seen->buttons = box->standardButtons();
    seen->modality = box->windowModality();
    seen->format = box->textFormat();
    seen->parent = box->parentWidget();
    seen->width = box->width();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  return {seen, std::move(watcher)};
}

/// Runs the application's loop until something ends it, with a safety stop
/// that ends it with 99; returns the loop's exit code.
inline int RunLoopUntilTerminated(int timeoutMs = 10000) {
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  safety.start(timeoutMs);
  return QCoreApplication::exec();
}

}  // namespace quorvale::test

/// main() of a window test: the program's own application object, so that
/// its error boundary is the one under test.
#define QUORVALE_TEST_MAIN(TestObject)                   \
  int main(int argc, char** argv) {                      \
    quorvale::QuorvaleApplication application(argv[0]);  \
    application.SetAppTitle(QStringLiteral("Quorvale")); \
    application.InstallTerminationSignals();             \
    TestObject test;                                     \
    return QTest::qExec(&test, argc, argv);              \
  }
