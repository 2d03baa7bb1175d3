// The per-thread slot for a failed reader operation's code, the check that
// turns a pending code into an EInOutError, and the texts of those errors.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quorvale/errors.h"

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

/// String-table ids of the program's fixed texts.
enum StringId : int {
  SExceptionInModule = 65511,  // "Exception %s in module %s at %p.\n%s%s"
  SApplicationError = 65512,   // "Application Error"
  SInOutError = 65522,         // "I/O error %d"
  SFileNotFound = 65523,
  SInvalidFilename = 65524,
  STooManyOpenFiles = 65525,
  SAccessDenied = 65526,
  SEndOfFile = 65527,
  SDiskFull = 65528,
  SInvalidInput = 65529,
};

/// The text stored under a string-table id; empty for an unknown id.
std::string_view LoadResString(int id) noexcept;

/// One row of IoErrorMessages: a code and the string-table id of its text.
struct IoErrorMessage {
  IoCode code;
  int stringId;
};

/// The codes with a text of their own, searched in this order. Every other
/// non-zero code gets "I/O error %d" (SInOutError).
inline constexpr std::array<IoErrorMessage, 7> IoErrorMessages{{
    {2, SFileNotFound},
    {3, SInvalidFilename},
    {4, STooManyOpenFiles},
    {5, SAccessDenied},
    {100, SEndOfFile},
    {101, SDiskFull},
    {106, SInvalidInput},
}};

/// The user-facing text of a code, without a final full stop:
/// "File not found" for 2, "I/O error 32" for 32, "I/O error -1" for -1.
std::string IoErrorText(IoCode code);

}  // namespace quorvale
