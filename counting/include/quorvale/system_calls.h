// SPDX-License-Identifier: MIT
// The one seam through which the file layer reaches the operating system, so
// that a test can make any call fail on purpose.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quorvale {

/// The POSIX calls the file layer makes. Each behaves as its POSIX namesake:
/// -1 (and errno) on failure. A test derives from it and overrides what it
/// wants to break, forwarding the rest to the base.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual int Open(const char* path, int flags);
  virtual ssize_t Read(int fd, void* buffer, std::size_t size);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat* info);
  virtual int Stat(const char* path, struct stat* info);
  /// 1 when fd is a terminal, else 0 (isatty without its errno).
  virtual int IsTerminal(int fd);
  virtual int Poll(struct pollfd* fds, nfds_t count, int timeoutMs);
  virtual off_t Lseek(int fd, off_t offset, int whence);
  /// Maps `length` bytes of fd from `offset` (a multiple of the page size)
  /// for reading, with its pages loaded at once; MAP_FAILED on failure.
  virtual void* Mmap(int fd, std::size_t length, off_t offset);
  virtual int Munmap(void* address, std::size_t length);
};

/// The calls in force: the real ones unless a ScopedSystemCalls replaced them.
SystemCalls& CurrentSystemCalls() noexcept;

/// Puts other calls in force for its lifetime (tests only; not thread-safe).
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(SystemCalls& calls) noexcept;
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  SystemCalls* previous_;
};

}  // namespace quorvale
