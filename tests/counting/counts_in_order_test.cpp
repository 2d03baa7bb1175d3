// SPDX-License-Identifier: MIT
// Sources counted in order: results in finding order whatever order the
// counts end in, counts side by side while the walk goes on, standard input
// in turns, a bounded window, and no count started once delivery stops.
#include "quorvale/counts_in_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "after_stop.h"
#include "files.h"
#include "quorvale/errors.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

// Lets running counts end highest number first: until the first counts
// have ended, one for each thread, a count waits until every thread has a
// count waiting (or every count left waits); then the highest waiting one
// ends. Later counts so end before earlier ones as far as the threads allow,
// whatever the scheduler does.
class HighestEndsFirst {
 public:
  HighestEndsFirst(std::size_t jobs, std::size_t runners) : jobs_(jobs), runners_(runners) {}

  void Run(std::size_t i) {
    std::unique_lock lock(mutex_);
    waiting_.insert(i);
    Choose();
    // The limit only bounds how long a runner that never runs counts side
    // by side takes to fail.
    if (!changed_.wait_for(lock, kStuck, [&] { return chosen_ == i; })) {
      ADD_FAILURE() << "count " << i << " waited for counts that never ran beside it";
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
    // The first `runners_` counts must all run at once before one ends; a
    // thread may take several small counts at a time, so later ones end as
    // they come.
    if (ended_.size() < runners_ && waiting_.size() < std::min(runners_, jobs_ - ended_.size())) {
      return;
    }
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

FoundSource File(std::size_t i) {
  FoundSource source;
  source.path = std::to_string(i);
  return source;
}

// A walk that finds files "0" ... "count - 1", every `failEvery`th a
// failure instead (0: none).
auto Numbered(std::size_t count, std::size_t failEvery = 0) {
  return [=](const std::function<bool(FoundSource &&)>& found) {
    for (std::size_t i = 0; i < count; ++i) {
      FoundSource source = File(i);
      if (failEvery != 0 && i % failEvery == 0) {
        source.kind = FoundSource::Kind::kFailure;
        source.error = EACCES;
      }
      if (!found(std::move(source))) return;
    }
  };
}

std::size_t Number(const SourceResult& result) { return std::stoul(result.source.path); }

TEST(CountsInOrderTest, DeliversEverySourceInOrderWhateverTheThreads) {
  constexpr std::size_t kSources = 40;
  constexpr std::size_t kFailEvery = 7;
  for (const unsigned threads : {1u, 2u, 5u, 64u}) {
    {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const std::size_t counted = kSources - (kSources + kFailEvery - 1) / kFailEvery;
      const std::size_t runners = threads > 1 ? std::min<std::size_t>(counted, threads) : 1;
      HighestEndsFirst order(counted, runners);
      std::vector<std::size_t> delivered;
      CountSourcesInOrder(
          Numbered(kSources, kFailEvery), {}, threads,
          [&](FoundSource&& source, LineReader&) {
            SourceResult result;
            result.source = std::move(source);
            order.Run(Number(result));
            result.count = static_cast<std::int32_t>(Number(result) * 10);
            return result;
          },
          [&](SourceResult&& result) {
            const std::size_t i = Number(result);
            if (i % kFailEvery == 0) {
              EXPECT_EQ(result.source.kind, FoundSource::Kind::kFailure);
              EXPECT_EQ(result.source.error, EACCES);
              EXPECT_FALSE(result.count);
            } else {
              EXPECT_EQ(result.count, static_cast<std::int32_t>(i * 10));
            }
            delivered.push_back(i);
            return true;
          });
      ASSERT_EQ(delivered.size(), kSources);
      for (std::size_t i = 0; i < kSources; ++i) EXPECT_EQ(delivered[i], i);
      // The counts did end out of order where threads ran them side by side.
      const std::vector<std::size_t> ended = order.Ended();
      ASSERT_EQ(ended.size(), counted);
      if (runners > 1) {
        EXPECT_FALSE(std::is_sorted(ended.begin(), ended.end()));
      }
    }
  }
}

TEST(CountsInOrderTest, CountsRunOnAsManyThreadsAsAsked) {
  constexpr std::size_t kSources = 8;
  constexpr unsigned kThreads = 4;
  HighestEndsFirst order(kSources, kThreads);
  std::mutex mutex;
  std::vector<std::thread::id> ran;
  CountSourcesInOrder(
      Numbered(kSources), {}, kThreads,
      [&](FoundSource&& source, LineReader&) {
        {
          const std::lock_guard lock(mutex);
          ran.push_back(std::this_thread::get_id());
        }
        SourceResult result;
        result.source = std::move(source);
        // Waits until a count runs on each thread.
        order.Run(Number(result));
        return result;
      },
      [](SourceResult&&) { return true; });
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(std::unique(ran.begin(), ran.end()) - ran.begin(), std::ptrdiff_t{kThreads});
}

TEST(CountsInOrderTest, SlotsUsedOverAndOverKeepTheOrderAndNothingOfTheSourceBefore) {
  // A window of 3 for 300 sources: each slot holds a hundred in turn, some
  // counted and some failures that need no count.
  constexpr std::size_t kSources = 300;
  constexpr std::size_t kFailEvery = 4;
  for (const unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::size_t delivered = 0;
    CountSourcesInOrder(
        Numbered(kSources, kFailEvery), {}, threads,
        [](FoundSource&& source, LineReader&) {
          SourceResult result;
          result.source = std::move(source);
          result.count = static_cast<std::int32_t>(Number(result) * 10);
          // What the count of one source noted, which the next in its slot
          // must not keep.
          if (Number(result) % 2 == 1) result.error = std::make_exception_ptr(EAbort());
          return result;
        },
        [&](SourceResult&& result) {
          const std::size_t i = Number(result);
          EXPECT_EQ(i, delivered);
          if (i % kFailEvery == 0) {
            EXPECT_EQ(result.source.kind, FoundSource::Kind::kFailure);
            EXPECT_FALSE(result.count);
            EXPECT_FALSE(result.error);
          } else {
            EXPECT_EQ(result.source.kind, FoundSource::Kind::kFile);
            EXPECT_EQ(result.count, static_cast<std::int32_t>(i * 10));
            EXPECT_EQ(static_cast<bool>(result.error), i % 2 == 1);
          }
          ++delivered;
          return true;
        },
        3);
    EXPECT_EQ(delivered, kSources);
  }
}

TEST(CountsInOrderTest, TheWalkWaitsForRoomInTheWindow) {
  constexpr std::size_t kSources = 200;
  constexpr std::size_t kWindow = 5;
  for (const unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<std::size_t> found{0};
    std::atomic<std::size_t> delivered{0};
    std::size_t mostAhead = 0;
    CountSourcesInOrder(
        [&](const std::function<bool(FoundSource &&)>& take) {
          for (std::size_t i = 0; i < kSources; ++i) {
            if (!take(File(i))) return;
            // Found, not yet handed to deliver: in the window, or just out.
            mostAhead = std::max(mostAhead, ++found - delivered);
          }
        },
        {}, threads,
        [](FoundSource&& source, LineReader&) {
          SourceResult result;
          result.source = std::move(source);
          return result;
        },
        [&](SourceResult&&) {
          // Slow delivery, so that the walk runs ahead as far as it may.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          ++delivered;
          return true;
        },
        kWindow);
    EXPECT_EQ(delivered, kSources);
    // The window, the batch the walk holds before it hands it on, and the
    // one being delivered.
    EXPECT_LE(mostAhead, 2 * kWindow + 1);
    EXPECT_GE(mostAhead, kWindow);
  }
}

TEST(CountsInOrderTest, StandardInputIsCountedInTurns) {
  constexpr std::size_t kSources = 30;
  std::mutex mutex;
  std::vector<std::size_t> inputOrder;
  int reading = 0;
  int mostReading = 0;
  CountSourcesInOrder(
      [&](const std::function<bool(FoundSource &&)>& found) {
        for (std::size_t i = 0; i < kSources; ++i) {
          FoundSource source = File(i);
          if (i % 3 == 0) source.kind = FoundSource::Kind::kStandardInput;
          if (!found(std::move(source))) return;
        }
      },
      {}, 6,
      [&](FoundSource&& source, LineReader&) {
        SourceResult result;
        result.source = std::move(source);
        if (result.source.kind != FoundSource::Kind::kStandardInput) return result;
        {
          const std::lock_guard lock(mutex);
          mostReading = std::max(mostReading, ++reading);
          inputOrder.push_back(Number(result));
        }
        // Long enough for a later turn to start beside it, were it let.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::lock_guard lock(mutex);
        --reading;
        return result;
      },
      [](SourceResult&&) { return true; });
  EXPECT_EQ(mostReading, 1);
  ASSERT_EQ(inputOrder.size(), kSources / 3);
  EXPECT_TRUE(std::is_sorted(inputOrder.begin(), inputOrder.end()));
}

TEST(CountsInOrderTest, NoCountStartsOnceDeliveryStops) {
  constexpr std::size_t kSources = 1000;
  constexpr std::size_t kDelivered = 3;
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // The threads started to count beside the calling one.
    const unsigned helpers = threads > 1 ? threads - 1 : 0;
    const std::thread::id caller = std::this_thread::get_id();
    // Counts after the third wait, one on each helper, until delivery stops;
    // the calling thread's never wait, since it is the one that stops.
    test::AfterStop afterStop(helpers);
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> callerAfterStop{0};
    std::size_t found = 0;
    std::size_t delivered = 0;
    CountSourcesInOrder(
        [&](const std::function<bool(FoundSource &&)>& take) {
          for (std::size_t i = 0; i < kSources; ++i) {
            if (!take(File(i))) return;
            ++found;
          }
        },
        {}, threads,
        [&](FoundSource&& source, LineReader&) {
          SourceResult result;
          result.source = std::move(source);
          if (std::this_thread::get_id() == caller) {
            if (stopped) ++callerAfterStop;
          } else {
            afterStop.Act(Number(result) < kDelivered);
          }
          return result;
        },
        [&](SourceResult&& result) {
          EXPECT_EQ(Number(result), delivered);
          if (++delivered < kDelivered) return true;
          // A helper may find no count left to park on: the calling thread
          // counts while the front waits, and may have taken all that the
          // window held. The stop is then shown with those that parked.
          afterStop.WaitUntilParked(helpers, std::chrono::seconds(2));
          stopped = true;
          afterStop.Stop();
          return false;
        });
    EXPECT_EQ(delivered, kDelivered);
    // A helper that took its next count just as delivery stopped may still
    // start it; no other count starts, and the walk stopped too.
    EXPECT_LE(afterStop.Late(), helpers);
    EXPECT_EQ(callerAfterStop, 0u);
    EXPECT_LT(found, kSources);
  }
}

TEST(CountsInOrderTest, WhatTheWalkRaisesComesOutAfterWhatItFound) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<std::size_t> delivered;
    EXPECT_THROW(CountSourcesInOrder(
                     [](const std::function<bool(FoundSource &&)>& found) {
                       found(File(0));
                       found(File(1));
                       throw std::bad_alloc();
                     },
                     {}, threads,
                     [](FoundSource&& source, LineReader&) {
                       SourceResult result;
                       result.source = std::move(source);
                       return result;
                     },
                     [&](SourceResult&& result) {
                       delivered.push_back(Number(result));
                       return true;
                     }),
                 std::bad_alloc);
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1}));
  }
}

TEST(CountsInOrderTest, RealCountsKeepCountNotesAndErrors) {
  const test::TempFolder folder("quorvale-counts-in-order-test");
  ASSERT_TRUE(test::WriteFile(folder.File("two"), "Message-ID: a\r\nMessage-ID: b\r\n"));
  ASSERT_TRUE(test::WriteFile(folder.File("unix"), "x\nMessage-ID: a\n"));
  // Many small files through few readers: a reader's buffer serves each.
  std::vector<std::string> paths;
  for (int i = 0; i < 50; ++i) paths.push_back(i % 2 == 0 ? "two" : "unix");
  paths.push_back("missing");
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<SourceResult> results;
    CountSourcesInOrder(
        [&](const std::function<bool(FoundSource &&)>& found) {
          for (const std::string& path : paths) {
            FoundSource source;
            source.path = folder.File(path);
            if (!found(std::move(source))) return;
          }
        },
        {}, threads, CountFoundSource,
        [&](SourceResult&& result) {
          results.push_back(std::move(result));
          return true;
        });
    ASSERT_EQ(results.size(), paths.size());
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(results[i].source.path, folder.File(paths[i]));
      EXPECT_EQ(results[i].count, paths[i] == "two" ? 2 : 0);
      EXPECT_EQ(results[i].notes.MoreWithUnixLineEnds(), paths[i] == "unix");
      EXPECT_FALSE(results[i].error);
    }
    const SourceResult& missing = results.back();
    EXPECT_FALSE(missing.count);
    ASSERT_TRUE(missing.error);
    try {
      std::rethrow_exception(missing.error);
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.SystemError(), ENOENT);
    } catch (...) {
      ADD_FAILURE() << "not an EInOutError";
    }
  }
}

}  // namespace
}  // namespace quorvale
