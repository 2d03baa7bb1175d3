// SPDX-License-Identifier: MIT
// Reading a mapped file can fault: when the file is cut short under the
// mapping, or its disk fails, the system raises SIGBUS at the read. This
// turns such a fault into an answer instead of the end of the process.
#pragma once

#include <cstddef>

#include "quorvale/function_ref.h"

namespace quorvale {

/// Runs body on this thread. A bus error from reading memory in [begin,
/// begin + size) while it runs leaves body at once and answers false; a
/// normal return answers true, and what body raises goes on. Body must keep
/// no object that needs destroying on the way to such a read, and must
/// change nothing it keeps before it has read all it needs: a left body
/// gets no chance to tidy up. A bus error elsewhere, or a SIGBUS sent by
/// kill, takes its usual course: the handler that was there before, or the
/// default action. The handler is the whole process's: each guarded run
/// installs it, unless it is still in place.
bool RunCatchingBusErrors(const void* begin, std::size_t size, FunctionRef<void()> body);

}  // namespace quorvale
