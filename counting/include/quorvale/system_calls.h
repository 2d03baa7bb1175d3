// SPDX-License-Identifier: MIT
// The one seam through which the file layer, the programs' output and the
// placement of the count's threads reach the operating system, so that a test
// can make any call fail on purpose.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quorvale {

/// The POSIX calls the library makes. Each behaves as its POSIX namesake:
/// -1 (and errno) on failure. A test derives from it and overrides what it
/// wants to break, forwarding the rest to the base.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual int Open(const char* path, int flags);
  virtual ssize_t Read(int fd, void* buffer, std::size_t size);
  virtual ssize_t Write(int fd, const void* buffer, std::size_t size);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat* info);
  virtual int Stat(const char* path, struct stat* info);
  /// openat and fstatat, for a walk through a folder's descriptor.
  virtual int OpenAt(int folder, const char* name, int flags);
  virtual int StatAt(int folder, const char* name, struct stat* info, int flags);
  /// fdopendir, readdir and closedir: a folder's entries. ReadFolder sets
  /// errno only on failure, so a caller clears it first.
  virtual DIR* OpenFolder(int fd);
  virtual struct dirent* ReadFolder(DIR* folder);
  virtual int CloseFolder(DIR* folder);
  /// 1 when fd is a terminal, else 0 (isatty without its errno).
  virtual int IsTerminal(int fd);
  virtual int Poll(struct pollfd* fds, nfds_t count, int timeoutMs);
  virtual off_t Lseek(int fd, off_t offset, int whence);
  /// pread: may be called from several threads at once, so an override must
  /// be safe for that.
  virtual ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset);
  /// preadv2 with RWF_NOWAIT: reads only what the page cache holds, failing
  /// with EAGAIN where the bytes would have to come from the disk.
  virtual ssize_t PreadNoWait(int fd, void* buffer, std::size_t size, off_t offset);
  /// posix_fadvise: the error number itself on failure, as its namesake.
  virtual int Fadvise(int fd, off_t offset, off_t length, int advice);
  /// fcntl(fd, F_GETFD): the descriptor's flags; EBADF when it is not open.
  virtual int DescriptorFlags(int fd);
  /// dup2.
  virtual int Duplicate(int from, int to);
  /// sched_getaffinity and sched_setaffinity of the calling thread: the
  /// processors it may run on. May be called from several threads at once.
  virtual int GetProcessors(cpu_set_t* processors);
  virtual int SetProcessors(const cpu_set_t& processors);
  /// sched_getcpu: the processor the calling thread runs on, -1 when the
  /// system cannot tell.
  virtual int CurrentProcessor();
  /// sysconf(_SC_NPROCESSORS_ONLN): the processors online, -1 when the
  /// system cannot tell.
  virtual long OnlineProcessors();
};

/// The calls in force: the real ones unless a ScopedSystemCalls replaced them.
SystemCalls& CurrentSystemCalls() noexcept;

/// Puts other calls in force for its lifetime (tests only; not thread-safe:
/// make it before a count starts its threads and drop it after).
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
