// SPDX-License-Identifier: MIT
// The thread crew: each thread moves to a processor of its own as it starts,
// is not held to it, and the crew's start leaves the caller's signals as they
// were.
#include "quorvale/thread_crew.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "quorvale/system_calls.h"

namespace quorvale {
namespace {

TEST(ThreadCrewTest, ThreadsTakeTheAllowedProcessorsInTurnFromTheOneAfterTheirCreator) {
  struct Case {
    std::vector<int> allowed;
    int creator;
    std::vector<int> want;  // for threads 0, 1, ...
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, 1, {2, 3, 0, 1, 2}},  // the creator's own comes last, then round again
      {{0, 1, 2, 3}, 3, {0, 1, 2}},        // from the last, back to the first
      {{2, 5, 9}, 5, {9, 2, 5, 9}},        // processors with gaps between them
      {{2, 5, 9}, 7, {2, 5, 9, 2}},        // a creator outside the set: from the first
      {{2, 5, 9}, -1, {2, 5}},             // a creator the system could not tell
      {{4}, 4, {4, 4}},
  };
  for (const Case& c : cases) {
    for (unsigned index = 0; index < c.want.size(); ++index) {
      EXPECT_EQ(detail::ProcessorForThread(c.allowed, c.creator, index), c.want[index])
          << "creator " << c.creator << ", thread " << index;
    }
  }
}

cpu_set_t SetOf(const std::vector<int>& processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int processor : processors) CPU_SET(processor, &set);
  return set;
}

// Processors as the system would tell them, and each thread's calls to set
// its own, noted and not made.
class ProcessorCalls : public SystemCalls {
 public:
  ProcessorCalls(std::vector<int> allowed, int creator, bool moveFails = false)
      : allowed_(SetOf(allowed)), creator_(creator), moveFails_(moveFails) {}

  int GetProcessors(cpu_set_t* processors) override {
    *processors = allowed_;
    return 0;
  }
  int CurrentProcessor() override { return creator_; }
  int SetProcessors(const cpu_set_t& processors) override {
    const std::lock_guard lock(mutex_);
    calls_[std::this_thread::get_id()].push_back(processors);
    if (moveFails_ && CPU_COUNT(&processors) == 1) {
      errno = EINVAL;
      return -1;
    }
    return 0;
  }

  // The sets each thread asked for, in order, by the thread's id.
  std::map<std::thread::id, std::vector<cpu_set_t>> Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const cpu_set_t allowed_;
  const int creator_;
  const bool moveFails_;
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::vector<cpu_set_t>> calls_;
};

// Starts `count` threads under `calls`; returns each thread's id by index,
// noted as its work begins, with the calls it had made by then.
struct Started {
  std::vector<std::thread::id> ids;
  std::vector<std::size_t> callsBeforeWork;
};
Started StartCrew(ProcessorCalls& calls, unsigned count) {
  const ScopedSystemCalls use(calls);
  Started started{std::vector<std::thread::id>(count), std::vector<std::size_t>(count)};
  {
    ThreadCrew crew;
    EXPECT_EQ(crew.Start(count,
                         [&](unsigned index) {
                           started.ids[index] = std::this_thread::get_id();
                           const auto all = calls.Calls();
                           const auto mine = all.find(started.ids[index]);
                           started.callsBeforeWork[index] =
                               mine == all.end() ? 0 : mine->second.size();
                         }),
              count);
  }
  return started;
}

TEST(ThreadCrewTest, EachThreadMovesToItsProcessorThenMayRunOnAllAgainBeforeItsWork) {
  ProcessorCalls calls({2, 5, 9}, 5);
  const Started started = StartCrew(calls, 4);
  const auto made = calls.Calls();
  const cpu_set_t allowed = SetOf({2, 5, 9});
  const int want[] = {9, 2, 5, 9};
  for (unsigned index = 0; index < 4; ++index) {
    SCOPED_TRACE("thread " + std::to_string(index));
    const auto mine = made.find(started.ids[index]);
    ASSERT_NE(mine, made.end());
    ASSERT_EQ(mine->second.size(), 2u);
    const cpu_set_t one = SetOf({want[index]});
    EXPECT_TRUE(CPU_EQUAL(&mine->second[0], &one));
    EXPECT_TRUE(CPU_EQUAL(&mine->second[1], &allowed));
    EXPECT_EQ(started.callsBeforeWork[index], 2u);
  }
  EXPECT_EQ(made.count(std::this_thread::get_id()), 0u) << "the creator stays where it is";
}

TEST(ThreadCrewTest, ACrewStartedAgainNumbersOnAndTakesTheNextProcessors) {
  ProcessorCalls calls({2, 5, 9}, 5);
  const ScopedSystemCalls use(calls);
  std::vector<std::thread::id> ids(3);
  std::vector<unsigned> indices;
  std::mutex mutex;
  {
    ThreadCrew crew;
    const auto work = [&](unsigned index) {
      const std::lock_guard<std::mutex> lock(mutex);
      ids.at(index) = std::this_thread::get_id();
      indices.push_back(index);
    };
    EXPECT_EQ(crew.Start(1, work), 1u);
    EXPECT_EQ(crew.Start(2, work), 2u);
    EXPECT_EQ(crew.Size(), 3u);
  }
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2}));
  const auto made = calls.Calls();
  const int want[] = {9, 2, 5};
  for (unsigned index = 0; index < 3; ++index) {
    SCOPED_TRACE("thread " + std::to_string(index));
    const auto mine = made.find(ids[index]);
    ASSERT_NE(mine, made.end());
    ASSERT_FALSE(mine->second.empty());
    const cpu_set_t one = SetOf({want[index]});
    EXPECT_TRUE(CPU_EQUAL(&mine->second[0], &one));
  }
}

TEST(ThreadCrewTest, AThreadThatCannotMoveOrHasNowhereToGoRunsWhereItIs) {
  struct Case {
    const char* what;
    std::vector<int> allowed;
    bool moveFails;
    std::size_t callsEach;
  };
  const Case cases[] = {
      {"the move fails", {0, 1}, true, 1},  // and nothing is asked after it
      {"one processor", {3}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessorCalls calls(c.allowed, c.allowed.front(), c.moveFails);
    const Started started = StartCrew(calls, 3);
    const auto made = calls.Calls();
    for (unsigned index = 0; index < 3; ++index) {
      const auto mine = made.find(started.ids[index]);
      EXPECT_EQ(mine == made.end() ? 0 : mine->second.size(), c.callsEach) << "thread " << index;
    }
  }
}

// The processors the calling thread may run on.
cpu_set_t AllowedHere() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0) << std::strerror(errno);
  return set;
}

TEST(ThreadCrewTest, EveryThreadMayRunOnEveryProcessorItsCreatorMay) {
  const cpu_set_t allowed = AllowedHere();
  const unsigned threads = static_cast<unsigned>(CPU_COUNT(&allowed)) + 1;
  std::vector<cpu_set_t> seen(threads);
  std::atomic<unsigned> ran{0};
  {
    ThreadCrew crew;
    ASSERT_EQ(crew.Start(threads,
                         [&](unsigned index) {
                           seen[index] = AllowedHere();
                           ++ran;
                         }),
              threads);
  }
  ASSERT_EQ(ran, threads);
  for (unsigned index = 0; index < threads; ++index) {
    EXPECT_TRUE(CPU_EQUAL(&seen[index], &allowed))
        << "thread " << index << " was left on " << CPU_COUNT(&seen[index]) << " processors";
  }
}

TEST(ThreadCrewTest, AStartThatRaisesLeavesTheCallersSignalsAsTheyWere) {
  // Work whose every copy fails, as a copy that cannot get memory does.
  struct CopyFails {
    CopyFails() = default;
    CopyFails(CopyFails&&) noexcept = default;
    CopyFails(const CopyFails&) { throw std::bad_alloc(); }
    void operator()(unsigned) const {}
  };
  const std::function<void(unsigned)> work{CopyFails{}};
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  ASSERT_EQ(sigismember(&before, SIGUSR1), 0) << "the test needs SIGUSR1 unblocked";
  {
    ThreadCrew crew;
    EXPECT_THROW(crew.Start(2, work), std::bad_alloc);
    EXPECT_EQ(crew.Size(), 0u);
  }
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 0) << "every signal was left blocked";
}

}  // namespace
}  // namespace quorvale
