// The pending-code slot and CheckIo's raise.
#include "quorvale/io_check.h"

namespace quorvale {

namespace detail {
constinit thread_local IoCode pendingIoCode = 0;

void RaisePendingIoCode() { throw EInOutError(TakeIoCode()); }
}  // namespace detail

}  // namespace quorvale
