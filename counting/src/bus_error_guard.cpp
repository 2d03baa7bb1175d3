// SPDX-License-Identifier: MIT
// The bus error guard: a SIGBUS handler jumps back out of a guarded body
// whose memory faulted, and hands every other SIGBUS on.
#include "bus_error_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdint>

namespace quorvale {

namespace {

struct Guard {
  sigjmp_buf jump;
  const char* begin;
  std::size_t size;
};

// The innermost guard of this thread; null outside RunCatchingBusErrors.
// Initial-exec, so that the handler reads it without a call that could
// allocate, wherever the library is linked.
thread_local Guard* activeGuard __attribute__((tls_model("initial-exec"))) = nullptr;
// What SIGBUS did before the guard's handler came.
struct sigaction previousAction {};

bool Covers(const Guard* guard, const void* address) noexcept {
  if (guard == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const auto begin = reinterpret_cast<std::uintptr_t>(guard->begin);
  return at >= begin && at - begin < guard->size;
}

// A fault of the instruction that raised it, which comes back when the
// instruction is made again; not a signal sent, nor a notice about memory
// that nothing is reading yet.
bool IsFault(const siginfo_t* info) noexcept {
  if (info == nullptr) return false;
  switch (info->si_code) {
    case BUS_ADRALN:
    case BUS_ADRERR:
    case BUS_OBJERR:
    case BUS_MCEERR_AR:
      return true;
    default:
      return false;
  }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (IsFault(info) && Covers(activeGuard, info->si_addr)) siglongjmp(activeGuard->jump, 1);
  // Not ours: it goes where it would have gone without the guard.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
    if (previousAction.sa_sigaction != nullptr) previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  if (previousAction.sa_handler == SIG_IGN && !IsFault(info)) return;
  // The earlier action takes it: a fault comes back when the read is made
  // again (the system does not let a fault be ignored); a signal that was
  // sent is raised again.
  ::sigaction(SIGBUS, &previousAction, nullptr);
  if (!IsFault(info)) ::raise(SIGBUS);
}

// Installs the guard's handler, or again when another has replaced it; the
// action it finds is the one it hands on to.
void InstallHandler() noexcept {
  struct sigaction current {};
  if (::sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return;
  previousAction = current;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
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
