// SPDX-License-Identifier: MIT
// The bus error guard: a SIGBUS handler, installed once, jumps back out of a
// guarded body whose memory faulted, and hands every other SIGBUS on.
#include "bus_error_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdint>
#include <mutex>

namespace quorvale {

namespace {

struct Guard {
  sigjmp_buf jump;
  const char* begin;
  std::size_t size;
};

// The innermost guard of this thread; null outside RunCatchingBusErrors.
thread_local Guard* activeGuard = nullptr;
// What SIGBUS did before the guard's handler came.
struct sigaction previousAction {};

bool Covers(const Guard* guard, const void* address) noexcept {
  if (guard == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const auto begin = reinterpret_cast<std::uintptr_t>(guard->begin);
  return at >= begin && at - begin < guard->size;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  Guard* const guard = activeGuard;
  if (info != nullptr && info->si_code > 0 && Covers(guard, info->si_addr)) {
    siglongjmp(guard->jump, 1);
  }
  // Not ours: the earlier handler takes it, or the default action ends the
  // process as if the guard had never been there.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  // A fault comes back when the read is made again; a SIGBUS sent by
  // another process has to be raised again.
  if (info == nullptr || info->si_code <= 0) ::raise(SIGBUS);
}

void InstallHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousAction);
  });
}

}  // namespace

bool RunCatchingBusErrors(const void* begin, std::size_t size, FunctionRef<void()> body) {
  InstallHandler();
  Guard guard;
  guard.begin = static_cast<const char*>(begin);
  guard.size = size;
  Guard* const outer = activeGuard;
  // The signal mask is saved, so that SIGBUS is unblocked again after a jump
  // out of its handler.
  if (sigsetjmp(guard.jump, 1) != 0) {
    activeGuard = outer;
    return false;
  }
  activeGuard = &guard;
  try {
    body();
  } catch (...) {
    activeGuard = outer;
    throw;
  }
  activeGuard = outer;
  return true;
}

}  // namespace quorvale
