// SPDX-License-Identifier: MIT
// A long Run on a thread of its own: the busy cursor, the window's events
// going on, user input held off, no second Run, and every way of ending the
// program ending an endless count silently with exit code 0, also while the
// count waits in open() or read() on a silent source.
#include "long_count.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "application.h"
#include "descriptors.h"
#include "files.h"
#include "main_window.h"
#include "quorvale/errors.h"
#include "test_support.h"

namespace {

using quorvale::test::ExpectBox;
using quorvale::test::OpenDescriptors;

// How long the writer of a FIFO pauses before each piece: long enough for
// the window's loop to run many times meanwhile.
constexpr std::chrono::milliseconds kPause{150};

// Waits up to 20 s for a reader to open `fifo`, then writes `piece` to it
// `pieces` times, each after a pause, and closes it.
void FeedInPieces(const char* fifo, const std::string& piece, int pieces) {
  // A reader that gave up must fail the test, not end it with SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  int fd = -1;
  for (int tries = 0; tries < 4000 && fd < 0; ++tries) {
    fd = ::open(fifo, O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd < 0) return;
  ::fcntl(fd, F_SETFL, 0);
  for (int i = 0; i < pieces; ++i) {
    std::this_thread::sleep_for(kPause);
    if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
  }
  ::close(fd);
}

enum class Ending { Sigterm, Sighup, MainWindowClose, ApplicationQuit };

// Sources that never end or never send anything.
enum class Source { Zero, WriterlessFifo, SilentWriterFifo, SilentStandardInput };

// Puts a pipe on standard input whose write end stays open and silent, for as
// long as it lives; gives the old standard input back afterwards.
class SilentStandardInput {
 public:
  SilentStandardInput() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    saved_ = ::dup(0);
    ::dup2(ends[0], 0);
    ::close(ends[0]);
    writeEnd_ = ends[1];
  }
  ~SilentStandardInput() {
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    }
    if (writeEnd_ >= 0) ::close(writeEnd_);
  }
  SilentStandardInput(const SilentStandardInput&) = delete;
  SilentStandardInput& operator=(const SilentStandardInput&) = delete;
  bool Ready() const { return writeEnd_ >= 0 && saved_ >= 0; }

 private:
  int saved_ = -1;
  int writeEnd_ = -1;
};

class LongCountTest : public QObject {
  Q_OBJECT

 private:
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  QPointer<quorvale::MainWindow> window_;
  quorvale::test::TempFolder dir_{"quorvale-app-test"};

  // Runs the loop with Run clicked at once and `during` called once the count
  // is under way; true when the loop ended with 0 by itself within 20 s.
  bool runCountUntilTheLoopEnds(const std::function<void()>& during) {
    bool timedOut = false;
    QTimer safety;
    safety.setSingleShot(true);
    // A count that ignores termination would ignore the loop's exit too.
    QObject::connect(&safety, &QTimer::timeout, [this, &timedOut] {
      timedOut = true;
      app().RequestTerminate();
    });
    safety.start(20000);
    QTimer::singleShot(0, window_, [this] { window_->runButton->click(); });
    QTimer::singleShot(200, window_, during);
    const int code = QCoreApplication::exec();
    return code == 0 && !timedOut;
  }

 private slots:
  void initTestCase() { QVERIFY(std::filesystem::is_directory(dir_.Path())); }

  void init() {
    // Qt Test puts its own handlers in place when it starts.
    app().InstallTerminationSignals();
    window_ = quorvale::test::CreateMainWindow();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  void cleanup() { app().ApplicationShutdown(); }

  void userInputKinds_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("input");
    QTest::newRow("key press") << int(QEvent::KeyPress) << true;
    QTest::newRow("key release") << int(QEvent::KeyRelease) << true;
    QTest::newRow("shortcut") << int(QEvent::Shortcut) << true;
    QTest::newRow("shortcut override") << int(QEvent::ShortcutOverride) << true;
    QTest::newRow("mouse press") << int(QEvent::MouseButtonPress) << true;
    QTest::newRow("mouse release") << int(QEvent::MouseButtonRelease) << true;
    QTest::newRow("wheel") << int(QEvent::Wheel) << true;
    QTest::newRow("context menu") << int(QEvent::ContextMenu) << true;
    QTest::newRow("drop") << int(QEvent::Drop) << true;
    QTest::newRow("paint") << int(QEvent::Paint) << false;
    QTest::newRow("close") << int(QEvent::Close) << false;
    QTest::newRow("timer") << int(QEvent::Timer) << false;
    QTest::newRow("quit") << int(QEvent::Quit) << false;
    QTest::newRow("socket notifier") << int(QEvent::SockAct) << false;
  }
  void userInputKinds() {
    QFETCH(int, type);
    QFETCH(bool, input);
    QCOMPARE(quorvale::IsUserInputEvent(type), input);
  }

  void workRunsWhileTheWindowsEventsGoOn() {
    // The work waits for a flag that only a timer of the window's thread
    // sets: it ends only if that thread's loop runs meanwhile.
    std::atomic<bool> released{false};
    QTimer::singleShot(50, window_, [&released] { released = true; });
    bool busyDuringWork = false;
    bool heldDuringWork = false;
    bool releasedInTime = false;
    std::exception_ptr failure;
    {
      quorvale::LongCount count(app());
      failure = count.Run([&](const quorvale::ProgressHook& hook) {
        busyDuringWork = QApplication::overrideCursor() != nullptr &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        heldDuringWork = app().UserInputHeld();
        for (int i = 0; i < 4000 && !released; ++i) {
          hook();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        releasedInTime = released;
        throw quorvale::EInOutError(2);
      });
    }
    QVERIFY(releasedInTime);
    QVERIFY(busyDuringWork);
    QVERIFY(heldDuringWork);
    // What the work raised comes back to the window's thread.
    QVERIFY(failure != nullptr);
    try {
      std::rethrow_exception(failure);
    } catch (const quorvale::EInOutError& error) {
      QCOMPARE(error.IoCode(), 2);
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!app().UserInputHeld());
  }

  void endlessCountEndsSilently_data() {
    QTest::addColumn<int>("sourceNumber");
    QTest::addColumn<int>("endingNumber");
    const std::pair<const char*, Source> sources[] = {
        {"/dev/zero", Source::Zero},
        {"FIFO without a writer", Source::WriterlessFifo},
        {"FIFO whose writer is silent", Source::SilentWriterFifo},
        {"silent pipe on standard input", Source::SilentStandardInput},
    };
    const std::pair<const char*, Ending> endings[] = {
        {"SIGTERM", Ending::Sigterm},
        {"SIGHUP", Ending::Sighup},
        {"main window closed", Ending::MainWindowClose},
        {"application quit", Ending::ApplicationQuit},
    };
    for (const auto& [sourceName, source] : sources) {
      for (const auto& [endingName, ending] : endings) {
        QTest::addRow("%s, %s", sourceName, endingName) << int(source) << int(ending);
      }
    }
  }
  void endlessCountEndsSilently() {
    QFETCH(int, sourceNumber);
    QFETCH(int, endingNumber);
    const auto source = static_cast<Source>(sourceNumber);
    const auto ending = static_cast<Ending>(endingNumber);
    QByteArray path;
    int silentWriter = -1;
    std::optional<SilentStandardInput> silentInput;
    switch (source) {
      case Source::Zero:
        path = "/dev/zero";
        break;
      case Source::WriterlessFifo:
      case Source::SilentWriterFifo:
        path = QFile::encodeName(quorvale::test::PathIn(dir_, QStringLiteral("endless.fifo")));
        ::unlink(path.constData());
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        // Open for reading and writing, a FIFO end does not wait for a partner.
        if (source == Source::SilentWriterFifo) silentWriter = ::open(path.constData(), O_RDWR);
        QVERIFY(source == Source::WriterlessFifo || silentWriter >= 0);
        break;
      case Source::SilentStandardInput:
        silentInput.emplace();
        QVERIFY(silentInput->Ready());
        break;
    }
    const auto closeWriter = [&silentWriter] {
      if (silentWriter >= 0) ::close(silentWriter);
      silentWriter = -1;
    };
    const auto closeWriterOnEveryWayOut = qScopeGuard(closeWriter);
    window_->countField->setText(QStringLiteral("7"));
    window_->setSelectedFileName(path);
    auto [seen, watcher] = ExpectBox();
    // Timers of the window's thread fire while the count runs: its loop goes on.
    bool busyCursor = false;
    bool menuOpened = true;
    const bool ended = runCountUntilTheLoopEnds([&] {
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      // Neither a second Run nor the user's keys get through.
      window_->runButton->click();
      QTest::keyClick(window_, Qt::Key_F, Qt::AltModifier);
      menuOpened = window_->fileMenu->isVisible();
      QTimer::singleShot(100, window_, [this, ending] {
        switch (ending) {
          case Ending::Sigterm:
            std::raise(SIGTERM);
            break;
          case Ending::Sighup:
            std::raise(SIGHUP);
            break;
          case Ending::MainWindowClose:
            window_->close();
            break;
          case Ending::ApplicationQuit:
            QCoreApplication::quit();
            break;
        }
      });
    });
    QVERIFY(ended);
    QVERIFY(busyCursor);
    QVERIFY(!menuOpened);
    QVERIFY(!seen->shown);
    closeWriter();
    if (!path.isEmpty()) QCOMPARE(OpenDescriptors(path.toStdString()), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!app().UserInputHeld());
    // Run emptied the count; no number came.
    QCOMPARE(window_->countField->text(), QString());
  }

  void signalToTheProcessEndsAnOpenThatWaitsForAWriter() {
    const QByteArray fifo =
        QFile::encodeName(quorvale::test::PathIn(dir_, QStringLiteral("silent.fifo")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    window_->setSelectedFileName(fifo);
    auto [seen, watcher] = ExpectBox();
    // Sent to the process, as `kill` does: whichever of its threads takes it,
    // the loop hears of it and the count waiting in open() ends.
    std::thread sender([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(::getpid(), SIGTERM);
    });
    const bool ended = runCountUntilTheLoopEnds([] {});
    sender.join();
    QVERIFY(ended);
    QVERIFY(!seen->shown);
    QCOMPARE(OpenDescriptors(fifo.toStdString()), 0);
  }

  void finiteCountAfterEventPassesGivesItsNumber() {
    // A FIFO fed in pieces, with a pause before each: the count waits for
    // every piece, and the window's events go on meanwhile.
    constexpr int kPieces = 4;
    constexpr int kPostsPerPiece = 100;
    std::string piece;
    for (int i = 0; i < kPostsPerPiece; ++i) piece += "Message-ID: <n@x>\r\nBody\r\n";
    const QByteArray fifo =
        QFile::encodeName(quorvale::test::PathIn(dir_, QStringLiteral("slow.fifo")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    std::thread writer([&fifo, &piece] { FeedInPieces(fifo.constData(), piece, kPieces); });

    // The busy cursor shows only while the count runs, so a tick that sees it
    // came during the count.
    int ticksDuringCount = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&ticksDuringCount] {
      if (QApplication::overrideCursor() != nullptr) ++ticksDuringCount;
    });
    ticker.start();
    window_->setSelectedFileName(fifo);
    QTest::mouseClick(window_->runButton, Qt::LeftButton);
    ticker.stop();
    writer.join();

    QVERIFY2(ticksDuringCount > 0, "no event passed while the count waited for the pieces");
    QCOMPARE(window_->countField->text(), QString::number(kPieces * kPostsPerPiece));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(LongCountTest)
#include "long_count_test.moc"
