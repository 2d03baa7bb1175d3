// SPDX-License-Identifier: MIT
// A long count on its own thread: the busy cursor, the window's event loop
// while it runs, and its end when it is cancelled or the program is asked to
// end.
#include "long_count.h"

#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "application.h"
#include "quorvale/errors.h"
#include "quorvale/thread_crew.h"

namespace quorvale {

namespace {

// Wakes the counting thread out of a blocked open() or read(): its handler
// does nothing, and without SA_RESTART the call comes back with EINTR, after
// which the reader calls its progress hook. A real-time signal, so that no
// signal a user or a tool may send gets a new meaning.
int WakeSignal() noexcept { return SIGRTMIN; }

extern "C" void OnWakeSignal(int) {}

void InstallWakeHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnWakeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return ::sigaction(WakeSignal(), &action, nullptr) == 0;
  }();
  static_cast<void>(installed);
}

// How often a stopped count that has not ended yet is woken again: a wake
// that came just before its blocking call began is lost.
constexpr std::chrono::milliseconds kWakeInterval{20};

}  // namespace

LongCount::LongCount(QuorvaleApplication& application) : application_(application) {
  QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
}

LongCount::~LongCount() { QApplication::restoreOverrideCursor(); }

void LongCount::Cancel() {
  if (loop_ == nullptr) return;
  cancelled_ = true;
  loop_->quit();
}

std::exception_ptr LongCount::Run(const Work& work) {
  if (application_.TerminateRequested()) return std::make_exception_ptr(EAbort());
  InstallWakeHandler();

  std::atomic<bool> stop{false};
  const ProgressHook hook = [&stop] {
    if (stop.load(std::memory_order_relaxed)) throw EAbort();
  };
  std::mutex mutex;
  std::condition_variable endedChanged;
  bool ended = false;
  std::exception_ptr failure;
  const auto runWork = [&work, &hook, &failure] {
    try {
      work(hook);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  // Ended by the work's end, or by QCoreApplication::exit when the program is
  // asked to end, which ends every loop of the thread.
  QEventLoop loop;
  ThreadCrew crew;
  const unsigned started = crew.Start(1, [&](unsigned) {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    runWork();
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    endedChanged.notify_all();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  if (started == 0) {
    // No thread to be had: the count runs here, and the window waits for it.
    runWork();
    return failure;
  }
  cancelled_ = false;
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;

  // The work has ended, or it is cancelled, or the program is to end: then it
  // stops where it stands, woken out of any call that waits.
  stop.store(true, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex);
  while (!endedChanged.wait_for(lock, kWakeInterval, [&ended] { return ended; })) {
    crew.Signal(WakeSignal());
  }
  if (cancelled_) return std::make_exception_ptr(EAbort());
  return failure;
}

}  // namespace quorvale
