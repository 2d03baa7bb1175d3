// The per-thread slot for a failed reader operation's code and the check that
// turns a pending code into an EInOutError.
#pragma once

#include "quorvale/errors.h"
#include "quorvale/io_code.h"
// Callers of CheckIo show the texts of its errors, so they come along.
#include "quorvale/io_messages.h"

namespace quorvale {

namespace detail {
// 0 when no failure is pending. Constant-initialised, so reading it costs no
// call on the hot path of the count.
extern constinit thread_local IoCode pendingIoCode;
[[noreturn]] void RaisePendingIoCode();
}  // namespace detail

/// The calling thread's pending code, without taking it.
inline IoCode PendingIoCode() noexcept { return detail::pendingIoCode; }

/// Records the code of a failed operation; a later failure overwrites an
/// earlier one. Storing 0 is ignored: success never clears a pending code.
inline void LeaveIoCode(IoCode code) noexcept {
  if (code != 0) detail::pendingIoCode = code;
}

/// Returns the pending code and sets the slot back to 0, in one step.
inline IoCode TakeIoCode() noexcept {
  const IoCode code = detail::pendingIoCode;
  detail::pendingIoCode = 0;
  return code;
}

/// Returns at once when no code is pending; otherwise takes the code and
/// raises an EInOutError that carries it. Call it right after every reader
/// operation; it leaves the operation's result untouched.
inline void CheckIo() {
  if (detail::pendingIoCode != 0) detail::RaisePendingIoCode();
}

}  // namespace quorvale
