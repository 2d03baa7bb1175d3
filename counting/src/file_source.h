// The file layer under the reader: opens a path or standard input through the
// system-call seam, serves small blocks out of one larger system read, and
// turns errno into the Windows error codes that the message table is keyed by.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "byte_scan.h"
#include "quorvale/errors.h"
#include "quorvale/line_reader.h"

namespace quorvale {

/// Bytes past the end of every chunk that may be loaded (never used): lets the
/// reader examine a whole 128-byte block with wide loads.
inline constexpr std::size_t kReadPadding = LineReader::kBlockSize;
static_assert(kReadPadding >= kScanOverread);

/// The Windows code for an errno of a failed open, read or close. ENOENT is
/// left to the caller, which knows the path.
IoCode IoCodeFromErrno(int error) noexcept;

class FileSource {
 public:
  /// A run of bytes from the source. Empty with code 0 is the physical end;
  /// a non-zero code is a failed read.
  struct Chunk {
    const char* data = nullptr;
    std::size_t size = 0;
    IoCode code = 0;
  };

  /// Opens `path` (up to its first zero byte), or standard input when empty.
  /// On failure returns null and sets `code`.
  static std::unique_ptr<FileSource> Open(std::string_view path, const ReaderOptions& options,
                                          IoCode& code);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  /// The bytes of one system read, valid until the next call; kReadPadding
  /// readable bytes follow them. EINTR is retried; EPIPE is the physical end.
  Chunk Read();

  /// Closes the descriptor (standard input is left open); the code of a
  /// refused close, else 0. Later calls do nothing.
  IoCode Close();

 private:
  FileSource(int fd, bool ownsFd, bool nullHandle, std::size_t capacity);

  int fd_;
  bool ownsFd_;
  // A windowed program's terminal or closed standard input: every read fails.
  bool nullHandle_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace quorvale
