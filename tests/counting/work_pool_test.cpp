// SPDX-License-Identifier: MIT
// The work pool: every task once, on the calling thread and the started
// ones, and no task after a stop.
#include "quorvale/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace quorvale {
namespace {

TEST(WorkPoolTest, EveryTaskIsDoneOnceByTheWorkersThereAre) {
  for (const unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    constexpr std::size_t kTasks = 1000;
    std::vector<std::atomic<int>> done(kTasks);
    std::mutex mutex;
    std::set<unsigned> workers;
    WorkPool pool(kTasks, [&](unsigned worker, std::size_t number) {
      ++done[number];
      const std::lock_guard lock(mutex);
      workers.insert(worker);
    });
    EXPECT_EQ(pool.Start(threads), threads);
    pool.WorkHere();
    pool.WaitForThreads({}, 10);
    for (std::size_t i = 0; i < kTasks; ++i) EXPECT_EQ(done[i], 1) << i;
    for (const unsigned worker : workers) EXPECT_LE(worker, threads);
  }
}

TEST(WorkPoolTest, AfterAStopNoTaskStartsAndTheWaitTicksUntilTheThreadsEnd) {
  // The first task holds its thread until the caller lets it go; the stop
  // comes while it runs, so no other task starts.
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  bool release = false;
  std::atomic<int> started = 0;
  WorkPool pool(100, [&](unsigned, std::size_t) {
    ++started;
    std::unique_lock lock(mutex);
    running = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  ASSERT_EQ(pool.Start(1), 1u);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running; });
  }
  pool.Stop();
  int ticks = 0;
  pool.WaitForThreads(
      [&] {
        if (++ticks == 3) {
          const std::lock_guard lock(mutex);
          release = true;
          changed.notify_all();
        }
      },
      1);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(started, 1);
  pool.WorkHere();
  EXPECT_EQ(started, 1);
}

TEST(WorkPoolTest, WhatATaskRaisesOnTheCallingThreadComesOutOfWorkHere) {
  WorkPool pool(10, [](unsigned worker, std::size_t number) {
    if (worker == 0 && number == 2) throw std::runtime_error("task 2");
  });
  // Tasks 0 and 1 first, then the one that raises.
  EXPECT_THROW(pool.WorkHere(), std::runtime_error);
}

}  // namespace
}  // namespace quorvale
