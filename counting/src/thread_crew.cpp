// SPDX-License-Identifier: MIT
// ThreadCrew: started under a full signal mask, which the threads inherit,
// each thread moved to a processor of its own as it starts.
#include "quorvale/thread_crew.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

#include "quorvale/system_calls.h"

namespace quorvale {

namespace {

// Moves the calling thread to `processor`, then lets it run on any of
// `allowed` again: it stays where it was moved until the scheduler has a
// reason to move it. Where the move fails, the thread runs where the system
// put it; where only the second call fails (the allowed processors changed
// in between), it stays on `processor`.
void StartOn(int processor, const cpu_set_t& allowed) noexcept {
  SystemCalls& calls = CurrentSystemCalls();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  if (calls.SetProcessors(one) == 0) calls.SetProcessors(allowed);
}

// Blocks every signal on the calling thread for its lifetime, so that the
// threads started meanwhile inherit the full mask; the mask before comes back
// on every way out.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

namespace detail {

int ProcessorForThread(const std::vector<int>& allowed, int creator, unsigned index) noexcept {
  const auto at = std::find(allowed.begin(), allowed.end(), creator);
  const std::size_t after =
      at == allowed.end() ? 0 : static_cast<std::size_t>(at - allowed.begin()) + 1;
  return allowed[(after + index) % allowed.size()];
}

}  // namespace detail

ThreadCrew::~ThreadCrew() {
  for (std::thread& thread : threads_) thread.join();
}

unsigned ThreadCrew::Start(unsigned count, const std::function<void(unsigned)>& work) {
  // The processors the threads may use, which they inherit; none to choose
  // from where there is one, or more than a cpu_set_t holds.
  SystemCalls& calls = CurrentSystemCalls();
  cpu_set_t allowedSet;
  std::vector<int> allowed;
  if (calls.GetProcessors(&allowedSet) == 0) {
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
      if (CPU_ISSET(processor, &allowedSet)) allowed.push_back(processor);
    }
  }
  const int creator = calls.CurrentProcessor();
  const AllSignalsBlocked blocked;
  // A crew started again numbers its new threads on from the last.
  const unsigned first = Size();
  unsigned started = 0;
  for (; started < count; ++started) {
    try {
      if (allowed.size() < 2) {
        threads_.emplace_back(work, first + started);
        continue;
      }
      const int processor = detail::ProcessorForThread(allowed, creator, first + started);
      threads_.emplace_back(
          [work, processor, allowedSet](unsigned index) {
            StartOn(processor, allowedSet);
            work(index);
          },
          first + started);
    } catch (const std::system_error&) {
      break;
    }
  }
  return started;
}

void ThreadCrew::Signal(int signal) noexcept {
  // A thread that has ended but is not yet joined still has its handle, so
  // pthread_kill is safe on it.
  for (std::thread& thread : threads_) ::pthread_kill(thread.native_handle(), signal);
}

}  // namespace quorvale
