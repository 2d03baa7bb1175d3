// SPDX-License-Identifier: MIT
// The one way the library makes a system call again that a signal
// interrupted.
#pragma once

#include <cerrno>

namespace quorvale {

/// Makes the system call `call` (-1 and errno on failure) again for as long
/// as a signal interrupts it (EINTR), calling `between` before each new try.
/// A close is never retried.
template <typename Call, typename Between>
auto RetriedWhileInterrupted(Call call, Between between) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    between();
  }
}

template <typename Call>
auto RetriedWhileInterrupted(Call call) {
  return RetriedWhileInterrupted(call, [] {});
}

}  // namespace quorvale
