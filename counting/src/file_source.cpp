// The file layer: POSIX calls through the seam, errno mapped to Windows codes.
#include "file_source.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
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
                                             ProgressHook onProgress, IoCode& code) {
  code = 0;
  SystemCalls& calls = CurrentSystemCalls();
  path = path.substr(0, path.find('\0'));

  if (path.empty()) {
    bool nullHandle = false;
    if (standardInput == StandardInput::WindowedProgram) {
      struct stat info {};
      nullHandle = calls.Fstat(0, &info) != 0 || calls.IsTerminal(0) == 1;
    }
    return std::unique_ptr<FileSource>(new FileSource(0, false, nullHandle, std::move(onProgress)));
  }

  if (path.size() > kMaxPathBytes) {
    code = kPathNotFound;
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
    code = error == ENOENT ? CodeForMissing(zeroTerminated) : IoCodeFromErrno(error);
    return nullptr;
  }
  source->fd_ = fd;

  struct stat info {};
  if (calls.Fstat(fd, &info) != 0) {
    code = IoCodeFromErrno(errno);
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    code = kAccessDenied;
    return nullptr;
  }
  return source;
}

FileSource::ReadResult FileSource::Read(ReadBuffer& buffer) {
  if (nullHandle_) return {0, kInvalidHandle};
  ReportProgress();
  ssize_t got;
  for (;;) {
    got = CurrentSystemCalls().Read(fd_, buffer.Space(), buffer.Capacity());
    if (got >= 0 || errno != EINTR) break;
    ReportProgress();
  }
  if (got < 0) {
    // A pipe whose writer has gone is the end of the data, not a failure.
    if (errno == EPIPE) return {};
    return {0, IoCodeFromErrno(errno)};
  }
  const auto size = static_cast<std::size_t>(got);
  if (size != 0) buffer.Take(size);
  return {size, 0};
}

IoCode FileSource::Close() {
  if (!ownsFd_ || fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close is interrupted: never retry.
  if (CurrentSystemCalls().Close(fd) != 0 && errno != EINTR) return IoCodeFromErrno(errno);
  return 0;
}

}  // namespace quorvale
