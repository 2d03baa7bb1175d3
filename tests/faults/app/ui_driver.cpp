// SPDX-License-Identifier: MIT
// A preload module for tests: drives the real quorvale window as a user
// would, through its widgets, and reports what the window showed.
//
// Loaded with LD_PRELOAD into the program (offscreen platform), it hooks the
// application's start-up and then, from a timer:
//   1. waits for the main window ("Quorvale", shown and active),
//   2. File > Open: types QUORVALE_DRIVE_FILE into the dialog's file name
//      field and clicks Open (skipped with QUORVALE_DRIVE_CHOOSE=0, so that
//      Run counts standard input; the file's descriptors are still watched),
//   3. clicks Run,
//   4. File > Exit.
// An error box that comes up on the way is read, checked for descriptors of
// the file and closed with OK. Lines on stderr, for the calling script:
//   driver: fd-probe=<n>             descriptors of the file seen while the
//                                    driver holds one open itself: 1 shows
//                                    that the checks below can see one
//   driver: box-title=<caption>      one pair per error box, in order
//   driver: box=<text>
//   driver: box-open-fds=<n>         descriptors of the file while the box shows
//   driver: count=<the count>        after Run has returned
//   driver: open-fds=<n>             descriptors of the file after Run
//   driver: exit                     File > Exit triggered
//   driver: stuck at <step>          a step did not finish in time; the
//                                    program is then ended with exit code 3
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPollMilliseconds = 20;
// The whole drive, start-up to exit; far above what a healthy run needs.
constexpr qint64 kDeadlineMilliseconds = 20000;

void Say(const QString& line) {
  std::fprintf(stderr, "driver: %s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
}

// Descriptors of this process that refer to `path` (already resolved).
int OpenDescriptorsOf(const std::string& path) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) continue;
    if (path == std::string(target, static_cast<std::size_t>(size))) ++count;
  }
  ::closedir(dir);
  return count;
}

// Shows that OpenDescriptorsOf sees a descriptor of the file: opens it under
// a spelling of its own (so that a fault watching the exact name lets it
// through), counts, closes. Gives the count seen while it was open.
int ProbeDescriptorCheck(const std::string& resolved) {
  const std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos) return -1;
  const std::string otherSpelling = resolved.substr(0, slash) + "/." + resolved.substr(slash);
  const int fd = ::open(otherSpelling.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int seen = OpenDescriptorsOf(resolved);
  ::close(fd);
  return seen;
}

std::string Resolved(const QByteArray& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.constData(), resolved) == nullptr) return path.toStdString();
  return resolved;
}

// A left click in the middle of a widget, delivered through the application
// like the pointer's own press and release.
void Click(QWidget* widget) {
  const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

class Driver : public QObject {
 public:
  explicit Driver(QObject* parent)
      : QObject(parent),
        file_(qgetenv("QUORVALE_DRIVE_FILE")),
        resolvedFile_(Resolved(file_)),
        choose_(qgetenv("QUORVALE_DRIVE_CHOOSE") != "0") {
    clock_.start();
    stepClock_.start();
    Say(QStringLiteral("fd-probe=") + QString::number(ProbeDescriptorCheck(resolvedFile_)));
    connect(&timer_, &QTimer::timeout, this, &Driver::Poll);
    timer_.start(kPollMilliseconds);
  }

 private:
  enum class Step { MainWindow, OpenDialog, FileChosen, RunReturned, Exited };

  static QString StepName(Step step) {
    switch (step) {
      case Step::MainWindow:
        return QStringLiteral("main-window");
      case Step::OpenDialog:
        return QStringLiteral("open-dialog");
      case Step::FileChosen:
        return QStringLiteral("file-chosen");
      case Step::RunReturned:
        return QStringLiteral("run");
      case Step::Exited:
        return QStringLiteral("exit");
    }
    return QStringLiteral("unknown");
  }

  void Advance(Step next) {
    step_ = next;
    stepClock_.restart();
  }

  QMainWindow* MainWindow() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<QMainWindow*>(widget);
      if (window != nullptr && window->windowTitle() == QStringLiteral("Quorvale")) return window;
    }
    return nullptr;
  }

  // The File menu's item of that name, the way a user reaches it.
  QAction* FileMenuItem(const QString& name) const {
    if (window_ == nullptr) return nullptr;
    for (QMenu* menu : window_->findChildren<QMenu*>()) {
      for (QAction* item : menu->actions()) {
        if (item->objectName() == name && item->isEnabled()) return item;
      }
    }
    return nullptr;
  }

  // Runs `body` from the event loop, outside this timer's call, so that a
  // modal loop it starts leaves the timer free to go on polling.
  template <typename Body>
  void Later(Body body) {
    QMetaObject::invokeMethod(this, body, Qt::QueuedConnection);
  }

  void ReadErrorBox(QMessageBox* box) {
    if (box->property("quorvaleDriverSeen").toBool()) return;
    box->setProperty("quorvaleDriverSeen", true);
    Say(QStringLiteral("box-title=") + box->windowTitle());
    Say(QStringLiteral("box=") + box->text());
    Say(QStringLiteral("box-open-fds=") + QString::number(OpenDescriptorsOf(resolvedFile_)));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (ok == nullptr) {
      Say(QStringLiteral("box without an OK button"));
      box->reject();
      return;
    }
    Click(ok);
  }

  void Stuck() {
    timer_.stop();
    Say(QStringLiteral("stuck at ") + StepName(step_));
    QCoreApplication::exit(3);
  }

  void Poll() {
    if (clock_.hasExpired(kDeadlineMilliseconds)) {
      Stuck();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      ReadErrorBox(box);
      return;
    }
    switch (step_) {
      case Step::MainWindow: {
        QMainWindow* window = MainWindow();
        if (window == nullptr || !window->isVisible() || !window->isActiveWindow()) return;
        window_ = window;
        // No file to choose: Run counts standard input.
        if (!choose_) {
          Advance(Step::FileChosen);
          return;
        }
        QAction* open = FileMenuItem(QStringLiteral("openAction"));
        if (open == nullptr) return;
        Advance(Step::OpenDialog);
        Later([open] { open->trigger(); });
        return;
      }
      case Step::OpenDialog: {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || !dialog->isVisible()) return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (name == nullptr || open == nullptr) return;
        const QString path = QFile::decodeName(file_);
        // The whole path at once, as a paste puts it: typed key by key, each
        // "/" makes the dialog complete and move on.
        if (name->text() != path) name->setText(path);
        if (dialog->selectedFiles().value(0) != path || !open->isEnabled()) return;
        Advance(Step::FileChosen);
        Click(open);
        return;
      }
      case Step::FileChosen: {
        if (modal != nullptr || window_ == nullptr || !window_->isActiveWindow()) return;
        auto* run = window_->findChild<QPushButton*>(QStringLiteral("runButton"));
        if (run == nullptr || !run->isEnabled()) return;
        Advance(Step::RunReturned);
        Later([this, run = QPointer<QPushButton>(run)] {
          if (run != nullptr) Click(run);
          runReturned_ = true;
        });
        return;
      }
      case Step::RunReturned: {
        if (!runReturned_ || modal != nullptr || window_ == nullptr) return;
        auto* count = window_->findChild<QLineEdit*>(QStringLiteral("countField"));
        Say(QStringLiteral("count=") + (count != nullptr ? count->text() : QStringLiteral("?")));
        Say(QStringLiteral("open-fds=") + QString::number(OpenDescriptorsOf(resolvedFile_)));
        QAction* exit = FileMenuItem(QStringLiteral("exitAction"));
        if (exit == nullptr) return;
        Advance(Step::Exited);
        Say(QStringLiteral("exit"));
        Later([exit] { exit->trigger(); });
        return;
      }
      case Step::Exited:
        // File > Exit ends the loop; still polling means it did not.
        if (stepClock_.hasExpired(kDeadlineMilliseconds / 4)) Stuck();
        return;
    }
  }

  const QByteArray file_;
  const std::string resolvedFile_;
  const bool choose_;
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer stepClock_;
  Step step_ = Step::MainWindow;
  QPointer<QMainWindow> window_;
  bool runReturned_ = false;
};

void StartDriver() {
  QCoreApplication* application = QCoreApplication::instance();
  // Called from inside the application's constructor: the driver starts once
  // that is done and the loop runs, and is owned by the application, so it
  // goes with it.
  QMetaObject::invokeMethod(
      application,
      [application] {
        if (qobject_cast<QApplication*>(application) == nullptr) {
          Say(QStringLiteral("stuck at start: not a widgets application"));
          QCoreApplication::exit(3);
          return;
        }
        new Driver(application);
      },
      Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)
