// SPDX-License-Identifier: MIT
// Swaps descriptor 0 for the life of an object.
#include "standard_input.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvale::test {

// The copy of descriptor 0 is placed at 3 or above, clear of the standard streams, and is
// close-on-exec so that programs started meanwhile do not inherit it.
RedirectedStandardInput::RedirectedStandardInput(int fd)
    : saved_(fcntl(0, F_DUPFD_CLOEXEC, 3)), active_(true) {
  // close(0) fails when 0 was already closed; the negative saved_ makes that count as success.
  ok_ = fd >= 0 ? dup2(fd, 0) == 0 : (close(0) == 0 || saved_ < 0);
}

RedirectedStandardInput RedirectedStandardInput::FromFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RedirectedStandardInput();
  RedirectedStandardInput redirect(fd);
  close(fd);
  return redirect;
}

RedirectedStandardInput::RedirectedStandardInput(RedirectedStandardInput&& other) noexcept
    : saved_(other.saved_), active_(other.active_), ok_(other.ok_) {
  // The moved-from object turns inactive, so only the new owner restores descriptor 0.
  other.saved_ = -1;
  other.active_ = false;
}

RedirectedStandardInput::~RedirectedStandardInput() {
  if (!active_) return;
  if (saved_ < 0) {
    close(0);
    return;
  }
  dup2(saved_, 0);
  close(saved_);
}

}  // namespace quorvale::test
