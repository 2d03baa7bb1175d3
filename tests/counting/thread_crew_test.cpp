// SPDX-License-Identifier: MIT
// The thread crew: each thread starts on a processor of its own, and is not
// held to it.
#include "quorvale/thread_crew.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <vector>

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

TEST(ThreadCrewTest, AProcessHeldToOneProcessorStillRunsEveryThread) {
  const cpu_set_t before = AllowedHere();
  int one = -1;
  for (int processor = 0; processor < CPU_SETSIZE && one < 0; ++processor) {
    if (CPU_ISSET(processor, &before)) one = processor;
  }
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(one, &only);
  ASSERT_EQ(sched_setaffinity(0, sizeof only, &only), 0) << std::strerror(errno);
  std::atomic<unsigned> ran{0};
  std::atomic<unsigned> elsewhere{0};
  {
    ThreadCrew crew;
    EXPECT_EQ(crew.Start(3,
                         [&](unsigned) {
                           ++ran;
                           if (sched_getcpu() != one) ++elsewhere;
                         }),
              3u);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0) << std::strerror(errno);
  EXPECT_EQ(ran, 3u);
  EXPECT_EQ(elsewhere, 0u);
}

}  // namespace
}  // namespace quorvale
