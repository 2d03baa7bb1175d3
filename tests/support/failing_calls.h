// SPDX-License-Identifier: MIT
// The real system calls, except the ones a test chooses to break.
#pragma once

#include <atomic>
#include <cerrno>

#include "quorvale/system_calls.h"

namespace quorvale::test {

/// Forwards every call to the system, but can fail the opens, the Nth read
/// (in order or at an offset) or the closes with a chosen errno, and take
/// standard input for a terminal.
/// A refused close still releases the descriptor, as on Linux. Counts the
/// calls so that a leak shows.
class FailingCalls : public SystemCalls {
 public:
  int openError = 0;   // 0: opens succeed
  int failReadAt = 0;  // 1-based; 0: no read fails
  int readError = EIO;
  int closeError = 0;  // 0: closes succeed
  bool standardInputIsTerminal = false;

  int opens = 0;
  std::atomic<int> reads{0};
  int closes = 0;

  int Open(const char* path, int flags) override {
    if (openError != 0) {
      errno = openError;
      return -1;
    }
    const int fd = SystemCalls::Open(path, flags);
    if (fd >= 0) ++opens;
    return fd;
  }

  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    if (++reads == failReadAt) {
      errno = readError;
      return -1;
    }
    return SystemCalls::Read(fd, buffer, size);
  }

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (++reads == failReadAt) {
      errno = readError;
      return -1;
    }
    return SystemCalls::Pread(fd, buffer, size, offset);
  }

  int Close(int fd) override {
    ++closes;
    const int result = SystemCalls::Close(fd);
    if (closeError == 0) return result;
    errno = closeError;
    return -1;
  }

  int IsTerminal(int fd) override {
    if (fd == 0 && standardInputIsTerminal) return 1;
    return SystemCalls::IsTerminal(fd);
  }
};

}  // namespace quorvale::test
