// SPDX-License-Identifier: MIT
// The per-thread slot for a failed reader operation's code and errno, and the
// check that turns a pending code into an EInOutError.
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
// The errno behind pendingIoCode; 0 when the code has none.
extern constinit thread_local int pendingErrno;
[[noreturn]] void RaisePendingIoCode();
}  // namespace detail

/// The calling thread's pending code, without taking it.
inline IoCode PendingIoCode() noexcept { return detail::pendingIoCode; }

/// The errno behind the pending code, without taking it; 0 when no code is
/// pending or the pending one has no errno (the reader's misuse codes).
inline int PendingErrno() noexcept { return detail::pendingErrno; }

/// Records the code of a failed operation and the errno behind it (0 when
/// the failure has none); a later failure overwrites both. Storing code 0 is
/// ignored: success never clears a pending code.
inline void LeaveIoCode(IoCode code, int error = 0) noexcept {
  if (code == 0) return;
  detail::pendingIoCode = code;
  detail::pendingErrno = error;
}

/// Returns the pending code and sets the slot, errno included, back to 0, in
/// one step.
inline IoCode TakeIoCode() noexcept {
  const IoCode code = detail::pendingIoCode;
  detail::pendingIoCode = 0;
  detail::pendingErrno = 0;
  return code;
}

/// Returns at once when no code is pending; otherwise takes the code and its
/// errno and raises an EInOutError that carries both. Call it right after every reader
/// operation; it leaves the operation's result untouched.
inline void CheckIo() {
  if (detail::pendingIoCode != 0) detail::RaisePendingIoCode();
}

}  // namespace quorvale
