// SPDX-License-Identifier: MIT
// The real POSIX calls behind the file layer's seam.
#include "quorvale/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorvale {

// No mode is passed on, so `flags` must not ask for a file to be created (O_CREAT, O_TMPFILE).
int SystemCalls::Open(const char* path, int flags) { return ::open(path, flags); }
ssize_t SystemCalls::Read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}
ssize_t SystemCalls::Write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}
int SystemCalls::Close(int fd) { return ::close(fd); }
int SystemCalls::Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int SystemCalls::Stat(const char* path, struct stat* info) { return ::stat(path, info); }
int SystemCalls::OpenAt(int folder, const char* name, int flags) {
  return ::openat(folder, name, flags);
}
int SystemCalls::StatAt(int folder, const char* name, struct stat* info, int flags) {
  return ::fstatat(folder, name, info, flags);
}
// On success the stream owns `fd`, and CloseFolder closes both; on failure `fd` stays the caller's
// to close.
DIR* SystemCalls::OpenFolder(int fd) { return ::fdopendir(fd); }
// Null means the end or an error alike; only errno, set to 0 before the call, tells them apart.
struct dirent* SystemCalls::ReadFolder(DIR* folder) {
  return ::readdir(folder);
}
int SystemCalls::CloseFolder(DIR* folder) { return ::closedir(folder); }
int SystemCalls::IsTerminal(int fd) { return ::isatty(fd); }
int SystemCalls::Poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return ::poll(fds, count, timeoutMs);
}
off_t SystemCalls::Lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
ssize_t SystemCalls::Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
// RWF_NOWAIT gives only what can be read without waiting for the disk: -1 with EAGAIN when nothing
// is at hand, or fewer bytes than asked when only the front is.
ssize_t SystemCalls::PreadNoWait(int fd, void* buffer, std::size_t size, off_t offset) {
  iovec vector{buffer, size};
  return ::preadv2(fd, &vector, 1, offset, RWF_NOWAIT);
}
// Unlike its neighbours, this returns the error number itself and leaves errno alone.
int SystemCalls::Fadvise(int fd, off_t offset, off_t length, int advice) {
  return ::posix_fadvise(fd, offset, length, advice);
}
int SystemCalls::DescriptorFlags(int fd) { return ::fcntl(fd, F_GETFD); }
int SystemCalls::Duplicate(int from, int to) { return ::dup2(from, to); }
// Pid 0 means the calling thread, not the whole process; threads started later inherit its set.
int SystemCalls::GetProcessors(cpu_set_t* processors) {
  return ::sched_getaffinity(0, sizeof *processors, processors);
}
int SystemCalls::SetProcessors(const cpu_set_t& processors) {
  return ::sched_setaffinity(0, sizeof processors, &processors);
}
int SystemCalls::CurrentProcessor() { return ::sched_getcpu(); }
long SystemCalls::OnlineProcessors() { return ::sysconf(_SC_NPROCESSORS_ONLN); }

namespace {
SystemCalls realCalls;
// A plain pointer without synchronization: swap it only while no other thread may be reading it.
SystemCalls* currentCalls = &realCalls;
}  // namespace

SystemCalls& CurrentSystemCalls() noexcept { return *currentCalls; }

// Keeps a reference only, so `calls` must outlive this object. Scopes nest: each restores what it
// found, so they must end in reverse order.
ScopedSystemCalls::ScopedSystemCalls(SystemCalls& calls) noexcept : previous_(currentCalls) {
  currentCalls = &calls;
}

ScopedSystemCalls::~ScopedSystemCalls() { currentCalls = previous_; }

}  // namespace quorvale
