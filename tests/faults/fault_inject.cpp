// SPDX-License-Identifier: MIT
// A preload library for tests: makes open, read (in order or at an offset) or
// close of one chosen file fail with a chosen errno on the Nth call, or holds
// its Nth read until a script has changed the file, and reports at exit
// whether any descriptor of that file was left open.
//
// Set in the environment of the program under test:
//   QUORVALE_FAULT_PATH    the file to watch (calls on other files pass through)
//   QUORVALE_FAULT_CALL    open, read (read and pread alike) or close; or
//                          slow-read, which fails nothing but makes every
//                          read of the file take QUORVALE_FAULT_NTH ms more;
//                          or hold-read, which fails nothing but holds the
//                          Nth read of the file until QUORVALE_FAULT_FIFO has
//                          had a writer and that writer has closed it
//   QUORVALE_FAULT_NTH     which call on the watched file fails, from 1 (default 1)
//   QUORVALE_FAULT_ERRNO   the errno, by number or name (ENOENT, EACCES, EMFILE, EIO ...)
//   QUORVALE_FAULT_FIFO    for hold-read: a FIFO; the held read opens it, so a
//                          script that opens it for writing goes on once the
//                          read is held, and lets the read go by closing it
//   QUORVALE_FAULT_REPORT  a file that gets "open=N calls=C" at exit, N being the
//                          watched descriptors still open
// The interposer defines pread with the system's own off_t (32 bits on a
// 32-bit system) and pread64 with off64_t, both by their real names: built
// with 64-bit offsets, the headers would make "pread" mean pread64.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum class Call { None, Open, Read, Close, SlowRead, HoldRead };

struct Fault {
  const char* path = nullptr;
  Call call = Call::None;
  long nth = 1;
  int error = EIO;
  const char* report = nullptr;
  const char* fifo = nullptr;
};

// Descriptors opened on the watched path; small numbers only, as a program
// under test has few files open.
constexpr int kMaxFd = 4096;
// Reads at offsets come from several threads at once.
std::atomic<bool> watched[kMaxFd];
std::atomic<long> calls{0};

int ErrnoByName(const char* text) {
  struct Name {
    const char* name;
    int value;
  };
  static const Name names[] = {
      {"ENOENT", ENOENT}, {"EACCES", EACCES},   {"EPERM", EPERM},     {"EMFILE", EMFILE},
      {"ENFILE", ENFILE}, {"EIO", EIO},         {"ENOTDIR", ENOTDIR}, {"ELOOP", ELOOP},
      {"EBADF", EBADF},   {"ETXTBSY", ETXTBSY}, {"ENOSPC", ENOSPC},   {"EINTR", EINTR},
      {"ENOMEM", ENOMEM}, {"EPIPE", EPIPE},
  };
  for (const Name& n : names) {
    if (std::strcmp(n.name, text) == 0) return n.value;
  }
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

const Fault& Config() {
  static const Fault fault = [] {
    Fault f;
    f.path = std::getenv("QUORVALE_FAULT_PATH");
    if (const char* call = std::getenv("QUORVALE_FAULT_CALL")) {
      if (std::strcmp(call, "open") == 0) f.call = Call::Open;
      if (std::strcmp(call, "read") == 0) f.call = Call::Read;
      if (std::strcmp(call, "close") == 0) f.call = Call::Close;
      if (std::strcmp(call, "slow-read") == 0) f.call = Call::SlowRead;
      if (std::strcmp(call, "hold-read") == 0) f.call = Call::HoldRead;
    }
    if (const char* nth = std::getenv("QUORVALE_FAULT_NTH")) f.nth = std::strtol(nth, nullptr, 10);
    if (const char* error = std::getenv("QUORVALE_FAULT_ERRNO")) f.error = ErrnoByName(error);
    f.report = std::getenv("QUORVALE_FAULT_REPORT");
    f.fifo = std::getenv("QUORVALE_FAULT_FIFO");
    return f;
  }();
  return fault;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool IsWatchedPath(const char* path) {
  const char* watchedPath = Config().path;
  return watchedPath != nullptr && path != nullptr && std::strcmp(path, watchedPath) == 0;
}

bool IsWatchedFd(int fd) { return fd >= 0 && fd < kMaxFd && watched[fd]; }

// Waits for a writer of the FIFO to come and go. The FIFO is not watched, so
// the calls pass through.
void HoldOnFifo() {
  if (Config().fifo == nullptr) return;
  const int fd = open(Config().fifo, O_RDONLY);
  if (fd < 0) return;
  char byte;
  for (;;) {
    const ssize_t got = read(fd, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  close(fd);
}

// Counts a call of the kind under test; true when this one must fail. A read
// in slow-read or hold-read mode is only held up.
bool Strikes(Call call) {
  if (call == Call::Read && Config().call == Call::HoldRead) {
    if (++calls == Config().nth) HoldOnFifo();
    return false;
  }
  if (call == Call::Read && Config().call == Call::SlowRead) {
    ++calls;
    const timespec pause{Config().nth / 1000, Config().nth % 1000 * 1000000};
    nanosleep(&pause, nullptr);
    return false;
  }
  return Config().call == call && ++calls == Config().nth;
}

int OpenWatched(int fd) {
  if (fd >= 0 && fd < kMaxFd) watched[fd] = true;
  return fd;
}

template <typename RealOpen, typename... Args>
int Open(const char* name, const char* path, Args... args) {
  static const auto real = Next<RealOpen>(name);
  if (!IsWatchedPath(path)) return real(args...);
  if (Strikes(Call::Open)) {
    errno = Config().error;
    return -1;
  }
  return OpenWatched(real(args...));
}

// pread and pread64 alike: a read of the watched file at an offset, made by
// the real call `name` with the offset type `Offset` of that call.
template <typename Offset>
ssize_t ReadAt(const char* name, int fd, void* buffer, size_t size, Offset offset) {
  using Pread = ssize_t (*)(int, void*, size_t, Offset);
  static const Pread real = Next<Pread>(name);
  if (IsWatchedFd(fd) && Strikes(Call::Read)) {
    errno = Config().error;
    return -1;
  }
  return real(fd, buffer, size, offset);
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

__attribute__((destructor)) void ReportAtExit() {
  if (Config().report == nullptr) return;
  int open = 0;
  for (const bool isWatched : watched) open += isWatched ? 1 : 0;
  if (FILE* out = std::fopen(Config().report, "w")) {
    std::fprintf(out, "open=%d calls=%ld\n", open, calls.load());
    std::fclose(out);
  }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Open<int (*)(const char*, int, mode_t)>("open", path, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Open<int (*)(const char*, int, mode_t)>("open64", path, path, flags, mode);
}

// What _FORTIFY_SOURCE turns an open without a mode into.
int __open_2(const char* path, int flags) {
  return Open<int (*)(const char*, int)>("__open_2", path, path, flags);
}

int __open64_2(const char* path, int flags) {
  return Open<int (*)(const char*, int)>("__open64_2", path, path, flags);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Open<int (*)(int, const char*, int, mode_t)>("openat", path, dir, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (IsWatchedFd(fd) && Strikes(Call::Read)) {
    errno = Config().error;
    return -1;
  }
  return real(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return ReadAt("pread", fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  return ReadAt("pread64", fd, buffer, size, offset);
}

int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  if (!IsWatchedFd(fd)) return real(fd);
  watched[fd] = false;
  const int result = real(fd);
  // Linux releases the descriptor even when close reports an error.
  if (Strikes(Call::Close)) {
    errno = Config().error;
    return -1;
  }
  return result;
}

}  // extern "C"
