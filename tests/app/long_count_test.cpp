// SPDX-License-Identifier: MIT
// A long Run on the window's thread: the busy cursor, paced event passes,
// user input held off, no second Run, and every way of ending the program
// ending an endless count silently with exit code 0.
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
#include <QtTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "application.h"
#include "descriptors.h"
#include "files.h"
#include "main_window.h"
#include "quorvale/errors.h"
#include "test_support.h"

namespace {

using quorvale::test::ExpectBox;
using quorvale::test::OpenDescriptors;

// Counts the events it receives.
class Counter : public QObject {
 public:
  int received = 0;
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) ++received;
    return QObject::event(event);
  }
};

// Waits up to 20 s for a reader to open `fifo`, then writes `piece` to it
// `pieces` times, each after a pause of three event intervals, and closes it.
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
    std::this_thread::sleep_for(3 * quorvale::LongCount::kEventInterval);
    if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
  }
  ::close(fd);
}

enum class Ending { Sigterm, Sighup, MainWindowClose, ApplicationQuit };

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

  void eventsPassOnlyOnceAnIntervalIsOver() {
    Counter counter;
    {
      quorvale::LongCount count(app());
      QVERIFY(QApplication::overrideCursor() != nullptr);
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      QVERIFY(app().UserInputHeld());
      QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
      // The reader calls the hook after every read: most calls must cost
      // nothing.
      for (int i = 0; i < 1000; ++i) count.Progress();
      QCOMPARE(count.EventPasses(), 0);
      QCOMPARE(counter.received, 0);
      QTest::qSleep(int(quorvale::LongCount::kEventInterval.count()) + 10);
      count.Progress();
      QCOMPARE(count.EventPasses(), 1);
      QCOMPARE(counter.received, 1);
      count.Progress();
      QCOMPARE(count.EventPasses(), 1);
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!app().UserInputHeld());
  }

  void endlessCountEndsSilently_data() {
    QTest::addColumn<int>("endingNumber");
    QTest::newRow("SIGTERM") << int(Ending::Sigterm);
    QTest::newRow("SIGHUP") << int(Ending::Sighup);
    QTest::newRow("main window closed") << int(Ending::MainWindowClose);
    QTest::newRow("application quit") << int(Ending::ApplicationQuit);
  }
  void endlessCountEndsSilently() {
    QFETCH(int, endingNumber);
    const auto ending = static_cast<Ending>(endingNumber);
    window_->countField->setText(QStringLiteral("7"));
    window_->setSelectedFileName("/dev/zero");
    auto [seen, watcher] = ExpectBox();
    bool busyCursor = false;
    bool menuOpened = true;
    int openedDuring = -1;
    const bool ended = runCountUntilTheLoopEnds([&] {
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      // Neither a second Run nor the user's keys get through.
      window_->runButton->click();
      QTest::keyClick(window_, Qt::Key_F, Qt::AltModifier);
      menuOpened = window_->fileMenu->isVisible();
      openedDuring = OpenDescriptors("/dev/zero");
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
    QVERIFY(ended);
    QVERIFY(busyCursor);
    QVERIFY(!menuOpened);
    QCOMPARE(openedDuring, 1);
    QVERIFY(!seen->shown);
    QCOMPARE(OpenDescriptors("/dev/zero"), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!app().UserInputHeld());
    // The open emptied the count; no number came.
    QCOMPARE(window_->countField->text(), QString());
  }

  void signalEndsAnOpenThatWaitsForAWriter() {
    const QByteArray fifo =
        QFile::encodeName(quorvale::test::PathIn(dir_, QStringLiteral("silent.fifo")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    window_->setSelectedFileName(fifo);
    auto [seen, watcher] = ExpectBox();
    // The open blocks the window's thread, so the signal comes from elsewhere,
    // addressed to that thread.
    const pthread_t windowThread = ::pthread_self();
    std::thread sender([windowThread] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::pthread_kill(windowThread, SIGTERM);
    });
    const bool ended = runCountUntilTheLoopEnds([] {});
    sender.join();
    QVERIFY(ended);
    QVERIFY(!seen->shown);
    QCOMPARE(OpenDescriptors(fifo.toStdString()), 0);
  }

  void finiteCountAfterEventPassesGivesItsNumber() {
    // A FIFO fed in pieces, with pauses of several event intervals before
    // each: the count waits for every piece, so events must pass during it.
    constexpr int kPieces = 4;
    constexpr int kPostsPerPiece = 100;
    std::string piece;
    for (int i = 0; i < kPostsPerPiece; ++i) piece += "Message-ID: <n@x>\r\nBody\r\n";
    const QByteArray fifo =
        QFile::encodeName(quorvale::test::PathIn(dir_, QStringLiteral("slow.fifo")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    std::thread writer([&fifo, &piece] { FeedInPieces(fifo.constData(), piece, kPieces); });

    // The busy cursor shows only while the count runs, so a tick that sees it
    // came from an event pass within the count.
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
