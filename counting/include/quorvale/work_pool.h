// SPDX-License-Identifier: MIT
// The one pool of work threads: numbered tasks taken in turn by the threads
// it starts and by the calling thread. The split count's ranges and the
// counter's operands both run on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "quorvale/thread_crew.h"

namespace quorvale {

/// Tasks 0 ... count - 1, each done once: every worker (the calling thread
/// is worker 0, the threads Start starts are 1, 2 ...) takes the lowest task
/// not yet taken until none is left or the pool stops. The threads block
/// every signal (ThreadCrew) and are joined when the pool goes.
class WorkPool {
 public:
  /// Does `task(worker, number)`; whatever it uses must outlive the pool.
  /// On a started thread it must raise nothing; on the calling thread what
  /// it raises comes out of WorkHere.
  using Task = std::function<void(unsigned worker, std::size_t number)>;

  WorkPool(std::size_t count, Task task);
  /// Stops the pool and waits for its threads.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  /// Starts up to `threads` threads (fewer when the system will not start
  /// more); returns how many started.
  unsigned Start(unsigned threads);

  /// Takes tasks on the calling thread, as worker 0, until none is left.
  void WorkHere();

  /// Waits until every thread has finished, calling `tick` (may be empty)
  /// every `tickMs` milliseconds meanwhile; what it raises goes on.
  void WaitForThreads(const std::function<void()>& tick, int tickMs);

  /// No task starts after this; those running finish.
  void Stop() noexcept { stop_ = true; }
  bool Stopped() const noexcept { return stop_; }

 private:
  void Work(unsigned worker);

  const std::size_t count_;
  const Task task_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  // Threads that have not finished; under mutex_.
  unsigned running_ = 0;
  // Last, so that its threads are joined before anything they use goes.
  ThreadCrew crew_;
};

}  // namespace quorvale
