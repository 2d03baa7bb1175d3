// SPDX-License-Identifier: MIT
// Closed standard descriptors, held by /dev/null.
#include "quorvale/standard_descriptors.h"

#include <fcntl.h>

#include <cerrno>

#include "quorvale/system_calls.h"

namespace quorvale {

// Occupies closed descriptors 0 to 2 where it can, so that later opens do not land on them.
void ReserveStandardDescriptors() noexcept {
  SystemCalls& calls = CurrentSystemCalls();
  for (int fd = 0; fd <= 2; ++fd) {
    if (calls.DescriptorFlags(fd) != -1 || errno != EBADF) continue;
    // The access mode is the reverse of normal use: reading 0, or writing 1 or 2, still fails with
    // EBADF.
    const int held = calls.Open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held < 0 || held == fd) continue;
    calls.Duplicate(held, fd);
    calls.Close(held);
  }
}

}  // namespace quorvale
