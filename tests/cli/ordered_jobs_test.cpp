// SPDX-License-Identifier: MIT
// The ordered job runner: results in job order whatever order the jobs end
// in, and no job started once the caller says stop.
#include "ordered_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "after_stop.h"

namespace quorvale::cli {
namespace {

// Lets running jobs end highest number first: a job waits until every
// thread has a job waiting (or every job left waits), and then the highest
// waiting one ends. Later jobs so end before earlier ones as far as the
// threads allow, whatever the scheduler does.
class HighestEndsFirst {
 public:
  HighestEndsFirst(std::size_t jobs, std::size_t runners) : jobs_(jobs), runners_(runners) {}

  void Run(std::size_t i) {
    std::unique_lock lock(mutex_);
    waiting_.insert(i);
    Choose();
    // The limit only bounds how long a runner that never runs jobs side by
    // side takes to fail.
    if (!changed_.wait_for(lock, kStuck, [&] { return chosen_ == i; })) {
      ADD_FAILURE() << "job " << i << " waited for jobs that never ran beside it";
      runners_ = 1;
    }
    chosen_ = kNone;
    waiting_.erase(i);
    ended_.push_back(i);
    Choose();
  }

  std::vector<std::size_t> Ended() {
    const std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::chrono::minutes kStuck{1};

  void Choose() {
    if (chosen_ != kNone || waiting_.empty()) return;
    if (waiting_.size() < std::min(runners_, jobs_ - ended_.size())) return;
    chosen_ = *waiting_.rbegin();
    changed_.notify_all();
  }

  const std::size_t jobs_;
  std::size_t runners_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::size_t> waiting_;
  std::size_t chosen_ = kNone;
  std::vector<std::size_t> ended_;
};

// The jobs that run at once: the calling thread alone, or one thread a job.
std::size_t Runners(std::size_t jobs, unsigned threads) {
  return threads > 1 ? std::min<std::size_t>(jobs, threads) : 1;
}

TEST(OrderedJobsTest, DeliversEveryJobInOrderWhateverTheThreads) {
  constexpr std::size_t kJobs = 20;
  for (const unsigned threads : {1u, 2u, 5u, 64u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    HighestEndsFirst order(kJobs, Runners(kJobs, threads));
    std::vector<std::string> delivered;
    RunJobsInOrder(
        kJobs, threads,
        [&](std::size_t i) {
          order.Run(i);
          return JobReport{std::to_string(i), std::to_string(i) + " said", i % 3 != 0};
        },
        [&](std::size_t i, const JobReport& report) {
          EXPECT_EQ(report.output, std::to_string(i));
          EXPECT_EQ(report.messages, std::to_string(i) + " said");
          EXPECT_EQ(report.succeeded, i % 3 != 0);
          delivered.push_back(report.output);
          return true;
        });
    ASSERT_EQ(delivered.size(), kJobs);
    for (std::size_t i = 0; i < kJobs; ++i) EXPECT_EQ(delivered[i], std::to_string(i));
    // The jobs did end out of order: the first to end was the last of
    // those that started together.
    const std::vector<std::size_t> ended = order.Ended();
    ASSERT_EQ(ended.size(), kJobs);
    EXPECT_EQ(ended.front(), Runners(kJobs, threads) - 1);
  }
}

TEST(OrderedJobsTest, JobsRunAtOnceOnSeveralThreads) {
  constexpr std::size_t kJobs = 8;
  constexpr unsigned kThreads = 4;
  HighestEndsFirst order(kJobs, kThreads);
  std::mutex mutex;
  std::vector<std::thread::id> ran;
  RunJobsInOrder(
      kJobs, kThreads,
      [&](std::size_t i) {
        {
          const std::lock_guard lock(mutex);
          ran.push_back(std::this_thread::get_id());
        }
        // Waits until a job runs on each thread.
        order.Run(i);
        return JobReport{};
      },
      [](std::size_t, const JobReport&) { return true; });
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(std::unique(ran.begin(), ran.end()) - ran.begin(), std::ptrdiff_t{kThreads});
  EXPECT_EQ(std::count(ran.begin(), ran.end(), std::this_thread::get_id()), 0)
      << "the calling thread only delivers";
}

TEST(OrderedJobsTest, NoJobStartsOnceDeliveryStops) {
  constexpr std::size_t kJobs = 1000;
  constexpr std::size_t kDelivered = 3;
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const unsigned helpers = threads > 1 ? threads : 0;
    // Jobs after the third wait, one on each thread, until delivery stops.
    test::AfterStop afterStop(helpers);
    std::atomic<std::size_t> started{0};
    std::size_t delivered = 0;
    RunJobsInOrder(
        kJobs, threads,
        [&](std::size_t i) {
          ++started;
          if (helpers != 0) afterStop.Act(i < kDelivered);
          return JobReport{};
        },
        [&](std::size_t, const JobReport&) {
          if (++delivered < kDelivered) return true;
          afterStop.WaitUntilParked(helpers);
          afterStop.Stop();
          return false;
        });
    EXPECT_EQ(delivered, kDelivered);
    // A thread that took its next job just as delivery stopped may still
    // start it; no other job starts.
    EXPECT_LE(afterStop.Late(), helpers);
    EXPECT_EQ(started, kDelivered + helpers + afterStop.Late());
  }
}

}  // namespace
}  // namespace quorvale::cli
