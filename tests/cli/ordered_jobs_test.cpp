// SPDX-License-Identifier: MIT
// The ordered job runner: results in job order whatever order the jobs end
// in, and no job started once the caller says stop.
#include "ordered_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::cli {
namespace {

// Job i takes longer the smaller i is, so later jobs end first.
JobReport SlowFirst(std::size_t i, std::size_t count) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - i)));
  return {std::to_string(i), std::to_string(i) + " said", i % 3 != 0};
}

TEST(OrderedJobsTest, DeliversEveryJobInOrderWhateverTheThreads) {
  constexpr std::size_t kJobs = 20;
  for (const unsigned threads : {1u, 2u, 5u, 64u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<std::string> delivered;
    RunJobsInOrder(
        kJobs, threads, [](std::size_t i) { return SlowFirst(i, kJobs); },
        [&](std::size_t i, const JobReport& report) {
          EXPECT_EQ(report.output, std::to_string(i));
          EXPECT_EQ(report.messages, std::to_string(i) + " said");
          EXPECT_EQ(report.succeeded, i % 3 != 0);
          delivered.push_back(report.output);
          return true;
        });
    ASSERT_EQ(delivered.size(), kJobs);
    for (std::size_t i = 0; i < kJobs; ++i) EXPECT_EQ(delivered[i], std::to_string(i));
  }
}

TEST(OrderedJobsTest, JobsRunAtOnceOnSeveralThreads) {
  std::mutex mutex;
  std::vector<std::thread::id> ran;
  RunJobsInOrder(
      8, 4,
      [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard lock(mutex);
        ran.push_back(std::this_thread::get_id());
        return JobReport{};
      },
      [](std::size_t, const JobReport&) { return true; });
  std::sort(ran.begin(), ran.end());
  EXPECT_GT(std::unique(ran.begin(), ran.end()) - ran.begin(), 1);
}

TEST(OrderedJobsTest, NoJobStartsOnceDeliveryStops) {
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<std::size_t> started{0};
    std::size_t delivered = 0;
    std::size_t startedWhenStopped = 0;
    RunJobsInOrder(
        1000, threads,
        [&](std::size_t) {
          ++started;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return JobReport{};
        },
        [&](std::size_t i, const JobReport&) {
          ++delivered;
          startedWhenStopped = started;
          return i < 2;
        });
    EXPECT_EQ(delivered, 3u);
    // A thread that took its next job just as delivery stopped may still
    // start it; no other job starts.
    EXPECT_LE(started, startedWhenStopped + threads);
    EXPECT_LT(started, 100u);
  }
}

}  // namespace
}  // namespace quorvale::cli
