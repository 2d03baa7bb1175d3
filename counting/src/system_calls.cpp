// SPDX-License-Identifier: MIT
// The real POSIX calls behind the file layer's seam.
#include "quorvale/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quorvale {

int SystemCalls::Open(const char* path, int flags) { return ::open(path, flags); }
ssize_t SystemCalls::Read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}
int SystemCalls::Close(int fd) { return ::close(fd); }
int SystemCalls::Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int SystemCalls::Stat(const char* path, struct stat* info) { return ::stat(path, info); }
int SystemCalls::IsTerminal(int fd) { return ::isatty(fd); }
int SystemCalls::Poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return ::poll(fds, count, timeoutMs);
}
off_t SystemCalls::Lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
void* SystemCalls::Mmap(int fd, std::size_t length, off_t offset) {
  return ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, offset);
}
int SystemCalls::Munmap(void* address, std::size_t length) { return ::munmap(address, length); }

namespace {
SystemCalls realCalls;
SystemCalls* currentCalls = &realCalls;
}  // namespace

SystemCalls& CurrentSystemCalls() noexcept { return *currentCalls; }

ScopedSystemCalls::ScopedSystemCalls(SystemCalls& calls) noexcept : previous_(currentCalls) {
  currentCalls = &calls;
}

ScopedSystemCalls::~ScopedSystemCalls() { currentCalls = previous_; }

}  // namespace quorvale
