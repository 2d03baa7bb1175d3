// SPDX-License-Identifier: MIT
// The file layer: POSIX calls through the seam, errno mapped to Windows codes.
#include "file_source.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "quorvale/system_calls.h"
#include "read_buffer.h"

namespace quorvale {

namespace {

// Windows error codes that the message table and the user know.
constexpr IoCode kFileNotFound = 2;
constexpr IoCode kPathNotFound = 3;
constexpr IoCode kTooManyOpenFiles = 4;
constexpr IoCode kAccessDenied = 5;
constexpr IoCode kInvalidHandle = 6;
constexpr IoCode kNotEnoughMemory = 8;
constexpr IoCode kSharingViolation = 32;
constexpr IoCode kDeviceNotFunctioning = 31;
constexpr IoCode kIoDeviceError = 1117;

// The longest path the system takes; a longer one is refused, never cut,
// because a cut path names another file.
constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

// The longest wait for a non-blocking source between two calls of the
// progress hook, so that a window stays painted and a termination is seen.
constexpr int kProgressIntervalMs = 100;

IoFailure FailureFromErrno(int error) noexcept { return {IoCodeFromErrno(error), error}; }

bool IsFolder(const char* path) {
  struct stat info {};
  return CurrentSystemCalls().Stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing file in an existing folder is "file not found"; a missing folder
// on the way is "path not found".
IoCode CodeForMissing(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return IsFolder(".") ? kFileNotFound : kPathNotFound;
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  return IsFolder(folder.c_str()) ? kFileNotFound : kPathNotFound;
}

// Compared by device number, so that a link to /dev/null or a copy of its
// node is /dev/null too.
bool IsDevNull(SystemCalls& calls, const struct stat& info) {
  if (!S_ISCHR(info.st_mode)) return false;
  struct stat null {};
  return calls.Stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == info.st_rdev;
}

// What a desktop launcher or a terminal gives a windowed program as standard
// input holds no export: reading it would block the window or count nothing.
bool IsNullStandardInput(SystemCalls& calls) {
  struct stat info {};
  if (calls.Fstat(0, &info) != 0) return true;
  if (calls.IsTerminal(0) == 1) return true;
  return IsDevNull(calls, info);
}

}  // namespace

IoCode IoCodeFromErrno(int error) noexcept {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case ETXTBSY:
      return kSharingViolation;
    case EIO:
      return kIoDeviceError;
    default:
      return kDeviceNotFunctioning;
  }
}

FileSource::FileSource(int fd, bool ownsFd, bool nullHandle, ProgressHook onProgress) noexcept
    : fd_(fd), ownsFd_(ownsFd), nullHandle_(nullHandle), onProgress_(std::move(onProgress)) {}

FileSource::~FileSource() { Close(); }

std::unique_ptr<FileSource> FileSource::Open(std::string_view path, StandardInput standardInput,
                                             ProgressHook onProgress, IoFailure& failure) {
  failure = {};
  SystemCalls& calls = CurrentSystemCalls();
  path = path.substr(0, path.find('\0'));

  if (path.empty()) {
    bool nullHandle = false;
    if (standardInput == StandardInput::WindowedProgram) nullHandle = IsNullStandardInput(calls);
    std::unique_ptr<FileSource> input(new FileSource(0, false, nullHandle, std::move(onProgress)));
    if (!nullHandle) input->MapFromCurrentOffset();
    return input;
  }

  if (path.size() > kMaxPathBytes) {
    failure = {kPathNotFound, ENAMETOOLONG};
    return nullptr;
  }
  // Allocated before the open, so that running out of memory leaks no descriptor.
  std::unique_ptr<FileSource> source(new FileSource(-1, true, false, std::move(onProgress)));

  const std::string zeroTerminated(path);
  int fd;
  for (;;) {
    fd = calls.Open(zeroTerminated.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) break;
    source->ReportProgress();
  }
  if (fd < 0) {
    const int error = errno;
    failure = {error == ENOENT ? CodeForMissing(zeroTerminated) : IoCodeFromErrno(error), error};
    return nullptr;
  }
  source->fd_ = fd;

  struct stat info {};
  if (calls.Fstat(fd, &info) != 0) {
    failure = FailureFromErrno(errno);
    return nullptr;
  }
  // Linux opens a folder for reading; its reads would fail with EISDIR.
  if (S_ISDIR(info.st_mode)) {
    failure = {kAccessDenied, EISDIR};
    return nullptr;
  }
  source->mappable_ = S_ISREG(info.st_mode);
  return source;
}

FileSource::ReadResult FileSource::Read(ReadBuffer& buffer) {
  if (nullHandle_) return {0, {kInvalidHandle, 0}};
  SystemCalls& calls = CurrentSystemCalls();
  for (;;) {
    ReportProgress();
    if (offset_ != position_) {
      // Mappings moved the read position, not the descriptor.
      if (calls.Lseek(fd_, static_cast<off_t>(position_), SEEK_SET) < 0) {
        return {0, FailureFromErrno(errno)};
      }
      offset_ = position_;
    }
    const ssize_t got = calls.Read(fd_, buffer.Space(), buffer.Capacity());
    if (got >= 0) {
      const auto size = static_cast<std::size_t>(got);
      if (size != 0) buffer.Take(size);
      position_ += size;
      offset_ += size;
      return {size, {}};
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      const IoFailure waited = WaitUntilReadable();
      if (waited.code != 0) return {0, waited};
      continue;
    }
    return {0, FailureFromErrno(error)};
  }
}

void FileSource::MapFromCurrentOffset() {
  SystemCalls& calls = CurrentSystemCalls();
  struct stat info {};
  if (calls.Fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Standard input may stand anywhere in its file: the count starts there.
  const off_t offset = calls.Lseek(fd_, 0, SEEK_CUR);
  if (offset < 0) return;
  position_ = offset_ = static_cast<std::uint64_t>(offset);
  mappable_ = true;
}

FileMapping FileSource::MapNext(std::size_t size) {
  if (!mappable_ || size == 0) return {};
  ReportProgress();
  SystemCalls& calls = CurrentSystemCalls();
  struct stat info {};
  if (calls.Fstat(fd_, &info) != 0 || info.st_size < 0) return {};
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  if (fileSize < position_ || fileSize - position_ < size) return {};
  // Where the system's file offsets are narrower than the file, it is read.
  if (position_ + size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {};
  static const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // A mapping starts on a page: the bytes before the position are skipped.
  const std::uint64_t start = position_ - position_ % pageSize;
  const auto skip = static_cast<std::size_t>(position_ - start);
  void* const base = calls.Mmap(fd_, skip + size, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    mappable_ = false;
    return {};
  }
  position_ += size;
  return FileMapping(base, skip + size, skip);
}

void FileSource::ReturnTo(std::uint64_t position) noexcept {
  position_ = position;
  mappable_ = false;
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      skip_(std::exchange(other.skip_, 0)) {}

FileMapping::~FileMapping() {
  if (base_ != nullptr) CurrentSystemCalls().Munmap(base_, length_);
}

IoFailure FileSource::WaitUntilReadable() const {
  struct pollfd entry {};
  entry.fd = fd_;
  entry.events = POLLIN;
  for (;;) {
    // Readable, at its end or failed: the read that follows tells which.
    const int ready = CurrentSystemCalls().Poll(&entry, 1, kProgressIntervalMs);
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return FailureFromErrno(errno);
    ReportProgress();
  }
}

IoFailure FileSource::Close() {
  if (!ownsFd_ || fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close is interrupted: never retry.
  if (CurrentSystemCalls().Close(fd) != 0 && errno != EINTR) return FailureFromErrno(errno);
  return {};
}

}  // namespace quorvale
