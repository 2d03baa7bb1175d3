// SPDX-License-Identifier: MIT
// The pending-code slot and CheckIo's raise.
#include "quorvale/io_check.h"

namespace quorvale {

namespace detail {
constinit thread_local IoCode pendingIoCode = 0;
constinit thread_local int pendingErrno = 0;

void RaisePendingIoCode() {
  const int error = pendingErrno;
  throw EInOutError(TakeIoCode(), error);
}
}  // namespace detail

}  // namespace quorvale
