// SPDX-License-Identifier: MIT
// The file layer: POSIX calls through the seam, errno mapped to Windows codes.
#include "file_source.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "quorvale/system_calls.h"
#include "retried_while_interrupted.h"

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

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;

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
    if (!nullHandle) input->ReadAtOffsetsFromHere();
    return input;
  }

  if (path.size() > kMaxPathBytes) {
    failure = {kPathNotFound, ENAMETOOLONG};
    return nullptr;
  }
  // Allocated before the open, so that running out of memory leaks no descriptor.
  std::unique_ptr<FileSource> source(new FileSource(-1, true, false, std::move(onProgress)));

  const std::string zeroTerminated(path);
  const int fd =
      RetriedWhileInterrupted([&] { return calls.Open(zeroTerminated.c_str(), kOpenFlags); },
                              [&] { source->ReportProgress(); });
  if (fd < 0) {
    const int error = errno;
    failure = {error == ENOENT ? CodeForMissing(zeroTerminated) : IoCodeFromErrno(error), error};
    return nullptr;
  }
  source->fd_ = fd;
  return source->TakeOpened(failure) ? std::move(source) : nullptr;
}

std::unique_ptr<FileSource> FileSource::OpenIn(int folder, const char* name, std::string_view path,
                                               ProgressHook onProgress, IoFailure& failure) {
  failure = {};
  // Refused as the open by path refuses it, whatever the folder.
  if (path.size() > kMaxPathBytes) {
    failure = {kPathNotFound, ENAMETOOLONG};
    return nullptr;
  }
  std::unique_ptr<FileSource> source(new FileSource(-1, true, false, std::move(onProgress)));
  const int fd =
      RetriedWhileInterrupted([&] { return CurrentSystemCalls().OpenAt(folder, name, kOpenFlags); },
                              [&] { source->ReportProgress(); });
  if (fd < 0) {
    const int error = errno;
    // Missing: the path says whether its folder is still there.
    failure = {error == ENOENT ? CodeForMissing(std::string(path)) : IoCodeFromErrno(error), error};
    return nullptr;
  }
  source->fd_ = fd;
  return source->TakeOpened(failure) ? std::move(source) : nullptr;
}

bool FileSource::TakeOpened(IoFailure& failure) {
  struct stat info {};
  if (CurrentSystemCalls().Fstat(fd_, &info) != 0) {
    failure = FailureFromErrno(errno);
    return false;
  }
  // Linux opens a folder for reading; its reads would fail with EISDIR.
  if (S_ISDIR(info.st_mode)) {
    failure = {kAccessDenied, EISDIR};
    return false;
  }
  regular_ = S_ISREG(info.st_mode);
  if (regular_ && info.st_size > 0) sizeAtOpen_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

FileSource::ReadResult FileSource::Read(char* into, std::size_t size) {
  if (nullHandle_) return {0, {kInvalidHandle, 0}};
  SystemCalls& calls = CurrentSystemCalls();
  for (;;) {
    ReportProgress();
    const ssize_t got = RetriedWhileInterrupted(
        [&] {
          return regular_ ? calls.Pread(fd_, into, size, static_cast<off_t>(position_))
                          : calls.Read(fd_, into, size);
        },
        [&] { ReportProgress(); });
    if (got >= 0) {
      const auto delivered = static_cast<std::size_t>(got);
      position_ += delivered;
      CountDelivered(delivered);
      // A regular file gives fewer bytes than asked only where it ends (or
      // where a signal cut the read short, which cannot reach the size the
      // file had when opened). The next read still looks, since the file
      // may grow, and may fail.
      endMet_ = regular_ && delivered < size && position_ >= sizeAtOpen_;
      return {delivered, {}};
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      const IoFailure waited = WaitUntilReadable();
      if (waited.code != 0) return {0, waited};
      continue;
    }
    return {0, FailureFromErrno(error)};
  }
}

void FileSource::ReadAtOffsetsFromHere() {
  SystemCalls& calls = CurrentSystemCalls();
  struct stat info {};
  if (calls.Fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Standard input may stand anywhere in its file: the count starts there.
  const off_t offset = calls.Lseek(fd_, 0, SEEK_CUR);
  if (offset < 0) return;
  position_ = openedAt_ = static_cast<std::uint64_t>(offset);
  regular_ = true;
  if (info.st_size > 0) sizeAtOpen_ = static_cast<std::uint64_t>(info.st_size);
}

void FileSource::TellProgressTo(ReadProgress* progress) {
  progress_ = progress;
  if (progress_ == nullptr) return;
  const std::optional<std::uint64_t> size = SizeNow();
  progress_->bytesRead.store(0, std::memory_order_relaxed);
  progress_->bytesToRead.store(size && *size > position_ ? *size - position_ : 0,
                               std::memory_order_relaxed);
}

std::optional<std::uint64_t> FileSource::SizeNow() const {
  if (endMet_) return position_;
  struct stat info {};
  if (!regular_ || CurrentSystemCalls().Fstat(fd_, &info) != 0 || info.st_size < 0) return {};
  return static_cast<std::uint64_t>(info.st_size);
}

FileSource::ReadResult FileSource::ReadAt(char* into, std::size_t size,
                                          std::uint64_t offset) const {
  SystemCalls& calls = CurrentSystemCalls();
  std::size_t got = 0;
  while (got < size) {
    // The system's offsets are narrower than ours: nothing lies past them.
    if (offset + got > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t read = RetriedWhileInterrupted(
        [&] { return calls.Pread(fd_, into + got, size - got, static_cast<off_t>(offset + got)); });
    if (read > 0) {
      got += static_cast<std::size_t>(read);
      CountDelivered(static_cast<std::size_t>(read));
      continue;
    }
    if (read == 0) break;
    const int error = errno;
    // As Read does, so that one pass and a split count agree.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      const IoFailure waited = WaitUntilReadable(false);
      if (waited.code != 0) return {got, waited};
      continue;
    }
    return {got, FailureFromErrno(error)};
  }
  return {got, {}};
}

bool FileSource::IsCachedAt(std::uint64_t offset) const {
  char byte;
  // At or past the end nothing needs the disk. EAGAIN: not in the cache;
  // EOPNOTSUPP, EINVAL, ENOSYS: no way to tell.
  return RetriedWhileInterrupted([&] {
           return CurrentSystemCalls().PreadNoWait(fd_, &byte, 1, static_cast<off_t>(offset));
         }) >= 0;
}

void FileSource::AdviseSequential() const {
  // Nothing is left to read ahead: a small file that one read held.
  if (endMet_) return;
  CurrentSystemCalls().Fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

IoFailure FileSource::WaitUntilReadable(bool callHook) const {
  struct pollfd entry {};
  entry.fd = fd_;
  entry.events = POLLIN;
  const auto between = [&] {
    if (callHook) ReportProgress();
  };
  for (;;) {
    // Readable, at its end or failed: the read that follows tells which.
    const int ready = RetriedWhileInterrupted(
        [&] { return CurrentSystemCalls().Poll(&entry, 1, kProgressIntervalMs); }, between);
    if (ready > 0) return {};
    if (ready < 0) return FailureFromErrno(errno);
    between();
  }
}

IoFailure FileSource::Close() {
  // Standard input stays open, standing past what was read of it, as reading
  // it in order would have left it for whoever reads it next.
  if (!ownsFd_ && regular_ && position_ != openedAt_) {
    CurrentSystemCalls().Lseek(fd_, static_cast<off_t>(position_), SEEK_SET);
    openedAt_ = position_;
  }
  if (!ownsFd_ || fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close is interrupted: never retry.
  if (CurrentSystemCalls().Close(fd) != 0 && errno != EINTR) return FailureFromErrno(errno);
  return {};
}

}  // namespace quorvale
