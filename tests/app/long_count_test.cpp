// SPDX-License-Identifier: MIT
// A long Run on a thread of its own: the busy cursor, the window's events
// going on, no second Run, its progress shown once it has lasted half a
// second, Cancel and Escape stopping it, and every way of ending the program
// ending an endless count silently with exit code 0, also while the count
// waits in open() or read() on a silent source.
#include "long_count.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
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
using quorvale::test::Parts;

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

enum class Ending { Sigterm, Sighup, MainWindowClose, FileExit, ApplicationQuit };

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

// An endless source of the kind given, open for as long as it lives:
// /dev/zero, a FIFO at `fifoPath` with no writer or with one that never
// writes (opened for reading and writing, a FIFO end does not wait for a
// partner), or standard input from a pipe that never delivers.
class EndlessSource {
 public:
  EndlessSource(Source source, const QString& fifoPath) {
    switch (source) {
      case Source::Zero:
        path_ = "/dev/zero";
        ready_ = true;
        break;
      case Source::WriterlessFifo:
      case Source::SilentWriterFifo:
        path_ = QFile::encodeName(fifoPath);
        ::unlink(path_.constData());
        if (::mkfifo(path_.constData(), 0600) != 0) break;
        if (source == Source::SilentWriterFifo) silentWriter_ = ::open(path_.constData(), O_RDWR);
        ready_ = source == Source::WriterlessFifo || silentWriter_ >= 0;
        break;
      case Source::SilentStandardInput:
        silentInput_.emplace();
        ready_ = silentInput_->Ready();
        break;
    }
  }
  ~EndlessSource() { CloseWriter(); }
  EndlessSource(const EndlessSource&) = delete;
  EndlessSource& operator=(const EndlessSource&) = delete;

  bool Ready() const { return ready_; }
  // Empty for standard input.
  const QByteArray& Path() const { return path_; }
  void CloseWriter() {
    if (silentWriter_ >= 0) ::close(silentWriter_);
    silentWriter_ = -1;
  }

 private:
  QByteArray path_;
  int silentWriter_ = -1;
  std::optional<SilentStandardInput> silentInput_;
  bool ready_ = false;
};

class LongCountTest : public QObject {
  Q_OBJECT

 private:
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  QPointer<quorvale::MainWindow> window_;
  quorvale::test::TempFolder dir_{"quorvale-app-test"};

  // Calls `action` once `ready` holds, checking every few milliseconds on the
  // window's thread (also inside a count's loop); gives up after 20 s.
  void whenReady(std::function<bool()> ready, std::function<void()> action) {
    auto* poll = new QTimer(window_);
    poll->setInterval(5);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ready, action, clock] {
      if (clock.elapsed() > 20000) {
        poll->deleteLater();
        return;
      }
      if (!ready()) return;
      poll->stop();
      poll->deleteLater();
      action();
    });
    poll->start();
  }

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
    QTimer::singleShot(0, window_, [this] { Parts(window_).runButton()->click(); });
    whenReady([this] { return window_->isCounting(); }, during);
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

  void workRunsWhileTheWindowsEventsGoOn() {
    // The work waits for a flag that only a timer of the window's thread
    // sets: it ends only if that thread's loop runs meanwhile.
    std::atomic<bool> released{false};
    QTimer::singleShot(50, window_, [&released] { released = true; });
    bool busyDuringWork = false;
    bool releasedInTime = false;
    std::exception_ptr failure;
    {
      quorvale::LongCount count(app());
      failure = count.Run([&](const quorvale::ProgressHook& hook) {
        busyDuringWork = QApplication::overrideCursor() != nullptr &&
                         QApplication::overrideCursor()->shape() == Qt::BusyCursor;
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
    // What the work raised comes back to the window's thread.
    QVERIFY(failure != nullptr);
    try {
      std::rethrow_exception(failure);
    } catch (const quorvale::EInOutError& error) {
      QCOMPARE(error.IoCode(), 2);
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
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
        {"File > Exit", Ending::FileExit},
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
    EndlessSource endless(source, quorvale::test::PathIn(dir_, QStringLiteral("endless.fifo")));
    QVERIFY(endless.Ready());
    const QByteArray& path = endless.Path();
    Parts(window_).countField()->setText(QStringLiteral("7"));
    window_->setSelectedFileName(path);
    auto [seen, watcher] = ExpectBox();
    // Timers of the window's thread fire while the count runs: its loop goes on.
    bool busyCursor = false;
    bool secondRunStarted = true;
    bool openWaits = false;
    const bool ended = runCountUntilTheLoopEnds([&] {
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      // Neither a second Run nor F5 starts another count: the one loop of
      // the count stays the only one.
      Parts(window_).runButton()->click();
      QTest::keyClick(window_, Qt::Key_F5);
      secondRunStarted = !window_->isCounting();
      openWaits = !Parts(window_).openAction()->isEnabled();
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
        case Ending::FileExit:
          Parts(window_).exitAction()->trigger();
          break;
        case Ending::ApplicationQuit:
          QCoreApplication::quit();
          break;
      }
    });
    QVERIFY(ended);
    QVERIFY(busyCursor);
    QVERIFY(!secondRunStarted);
    QVERIFY(openWaits);
    QVERIFY(!seen->shown);
    endless.CloseWriter();
    if (!path.isEmpty()) QCOMPARE(OpenDescriptors(path.toStdString()), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Run emptied the count; no number came.
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  void cancelStopsTheCountClosesItsSourceAndShowsNothing_data() {
    QTest::addColumn<int>("sourceNumber");
    QTest::addColumn<bool>("byEscape");
    const std::pair<const char*, Source> sources[] = {
        {"/dev/zero", Source::Zero},
        {"FIFO without a writer", Source::WriterlessFifo},
        {"FIFO whose writer is silent", Source::SilentWriterFifo},
        {"silent pipe on standard input", Source::SilentStandardInput},
    };
    for (const auto& [sourceName, source] : sources) {
      QTest::addRow("%s, Escape", sourceName) << int(source) << true;
      QTest::addRow("%s, Cancel clicked", sourceName) << int(source) << false;
    }
  }
  void cancelStopsTheCountClosesItsSourceAndShowsNothing() {
    QFETCH(int, sourceNumber);
    QFETCH(bool, byEscape);
    const auto source = static_cast<Source>(sourceNumber);
    EndlessSource endless(source, quorvale::test::PathIn(dir_, QStringLiteral("cancelled.fifo")));
    QVERIFY(endless.Ready());
    const QByteArray& path = endless.Path();
    Parts(window_).countField()->setText(QStringLiteral("7"));
    window_->setSelectedFileName(path);
    const int heightBefore = window_->height();
    const QString caption = Parts(window_).runButton()->text();
    // Armed once About is closed: any box after that is the count's.
    std::optional<std::pair<std::shared_ptr<quorvale::test::BoxSeen>, quorvale::test::ModalWatcher>>
        expectBox;

    struct During {
      bool progressShown = false;
      bool busyIndicator = false;
      bool cancelCaption = false;
      int grownBy = 0;
      bool busyToAssistiveTechnology = false;
      bool aboutShown = false;
      bool countingAfterAbout = false;
    } during;
    QElapsedTimer sinceStart;
    qint64 shownAfter = -1;
    QElapsedTimer sinceCancel;
    whenReady([this] { return Parts(window_).progressBar()->isVisible(); },
              [&, this] {
                shownAfter = sinceStart.elapsed();
                during.progressShown = true;
                // A source of unknown size: Qt's busy indicator.
                during.busyIndicator = Parts(window_).progressBar()->maximum() == 0;
                during.cancelCaption =
                    Parts(window_).runButton()->text() == QStringLiteral("Cancel");
                during.grownBy = window_->height() - heightBefore;
                QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window_);
                during.busyToAssistiveTechnology = frame != nullptr && frame->state().busy;
                // Help > About works meanwhile, and the count goes on.
                quorvale::test::ModalWatcher closeAbout([&during](QWidget* box) {
                  during.aboutShown = true;
                  box->close();
                });
                Parts(window_).aboutAction()->trigger();
                during.countingAfterAbout = window_->isCounting();
                expectBox.emplace(ExpectBox());
                // The window's keys work again once it is active again.
                whenReady([this] { return window_->isActiveWindow(); },
                          [&, this] {
                            sinceCancel.start();
                            if (byEscape) {
                              QTest::keyClick(window_, Qt::Key_Escape);
                            } else {
                              QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
                            }
                          });
              });
    sinceStart.start();
    Parts(window_).runButton()->click();
    const qint64 stoppedAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;

    QVERIFY(during.progressShown);
    QVERIFY2(shownAfter >= 500, qPrintable(QString::number(shownAfter)));
    QVERIFY(during.busyIndicator);
    QVERIFY(during.cancelCaption);
    QCOMPARE(during.grownBy, window_->statusBar()->sizeHint().height());
    QVERIFY(during.busyToAssistiveTechnology);
    QVERIFY(during.aboutShown);
    QVERIFY(during.countingAfterAbout);
    QVERIFY2(stoppedAfter >= 0 && stoppedAfter < 500, qPrintable(QString::number(stoppedAfter)));
    // The test's own end of the FIFO is no descriptor of the count's.
    endless.CloseWriter();
    if (!path.isEmpty()) QCOMPARE(OpenDescriptors(path.toStdString()), 0);
    QVERIFY(expectBox && !expectBox->first->shown);
    QCOMPARE(Parts(window_).countField()->text(), QString());
    // The window is as it was before the count.
    QVERIFY(!window_->isCounting());
    QVERIFY(!Parts(window_).progressBar()->isVisible());
    QCOMPARE(window_->height(), heightBefore);
    QCOMPARE(Parts(window_).runButton()->text(), caption);
    QVERIFY(Parts(window_).openAction()->isEnabled());
    QVERIFY(!Parts(window_).cancelAction()->isEnabled());
    QVERIFY(!QAccessible::queryAccessibleInterface(window_.data())->state().busy);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void shortCountShowsNoProgressAndAnnouncesItsResult() {
    const QString file = quorvale::test::PathIn(dir_, QStringLiteral("short.txt"));
    QVERIFY(quorvale::test::WriteFile(file.toStdString(),
                                      "Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n"));
    window_->setSelectedFileName(QFile::encodeName(file));
    const int heightBefore = window_->height();
    bool progressSeen = false;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { progressSeen |= Parts(window_).progressBar()->isVisible(); });
    ticker.start();
    QTest::keyClick(window_, Qt::Key_F5);
    ticker.stop();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));
    QVERIFY(!progressSeen);
    QCOMPARE(window_->height(), heightBefore);
    // The count's name tells the number with its caption, for a screen reader
    // to say when it comes; a choice of another file empties both.
    QAccessibleInterface* count =
        QAccessible::queryAccessibleInterface(Parts(window_).countField());
    QCOMPARE(count->text(QAccessible::Name), QStringLiteral("Number of Posts: 2"));
    window_->chooseFile(QFile::encodeName(file));
    QCOMPARE(count->text(QAccessible::Name), QStringLiteral("Number of Posts"));
  }

  void signalToTheProcessEndsAnOpenThatWaitsForAWriter() {
    const QByteArray fifo =
        QFile::encodeName(quorvale::test::PathIn(dir_, QStringLiteral("silent.fifo")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    window_->setSelectedFileName(fifo);
    auto [seen, watcher] = ExpectBox();
    // Sent to the process, as `kill` does, from a thread of its own once the
    // count is under way: whichever of its threads takes it, the loop hears
    // of it and the count waiting in open() ends.
    std::thread sender;
    const bool ended = runCountUntilTheLoopEnds(
        [&sender] { sender = std::thread([] { ::kill(::getpid(), SIGTERM); }); });
    if (sender.joinable()) sender.join();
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
    QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
    ticker.stop();
    writer.join();

    QVERIFY2(ticksDuringCount > 0, "no event passed while the count waited for the pieces");
    QCOMPARE(Parts(window_).countField()->text(), QString::number(kPieces * kPostsPerPiece));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(LongCountTest)
#include "long_count_test.moc"
