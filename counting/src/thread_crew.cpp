// SPDX-License-Identifier: MIT
// ThreadCrew: started under a full signal mask, which the threads inherit.
#include "quorvale/thread_crew.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace quorvale {

ThreadCrew::~ThreadCrew() {
  for (std::thread& thread : threads_) thread.join();
}

unsigned ThreadCrew::Start(unsigned count, const std::function<void(unsigned)>& work) {
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  unsigned started = 0;
  for (; started < count; ++started) {
    try {
      threads_.emplace_back(work, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

void ThreadCrew::Signal(int signal) noexcept {
  // A thread that has ended but is not yet joined still has its handle, so
  // pthread_kill is safe on it.
  for (std::thread& thread : threads_) ::pthread_kill(thread.native_handle(), signal);
}

}  // namespace quorvale
