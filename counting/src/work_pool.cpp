// SPDX-License-Identifier: MIT
// The work pool: a shared next-task number and a count of running threads.
#include "quorvale/work_pool.h"

#include <chrono>
#include <utility>

namespace quorvale {

// Lets the calling thread, as worker 0, and the started threads claim task numbers from one shared
// counter until the tasks run out or a stop is seen, which Work checks between tasks.
WorkPool::WorkPool(std::size_t count, Task task) : count_(count), task_(std::move(task)) {}

WorkPool::~WorkPool() { Stop(); }

unsigned WorkPool::Start(unsigned threads) {
  {
    const std::lock_guard lock(mutex_);
    // Counted before any thread exists, since a quick one may finish and decrement before Start
    // returns; threads that failed to start are subtracted below.
    running_ += threads;
  }
  const unsigned started = crew_.Start(threads, [this](unsigned i) {
    Work(i + 1);
    const std::lock_guard lock(mutex_);
    --running_;
    finished_.notify_all();
  });
  const std::lock_guard lock(mutex_);
  running_ -= threads - started;
  return started;
}

void WorkPool::WorkHere() { Work(0); }

void WorkPool::WaitForThreads(const std::function<void()>& tick, int tickMs) {
  std::unique_lock lock(mutex_);
  while (running_ != 0) {
    finished_.wait_for(lock, std::chrono::milliseconds(tickMs));
    if (!tick) continue;
    // Released so that finishing threads can take the mutex and report while the hook runs.
    lock.unlock();
    tick();
    lock.lock();
  }
}

void WorkPool::Work(unsigned worker) {
  for (;;) {
    if (stop_) return;
    const std::size_t number = next_.fetch_add(1);
    if (number >= count_) return;
    task_(worker, number);
  }
}

}  // namespace quorvale
