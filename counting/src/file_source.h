// The file layer under the reader: opens a path or standard input through the
// system-call seam, makes the system reads that the reader's blocks are
// carved from, and turns errno into the Windows error codes that the message
// table is keyed by.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "quorvale/io_code.h"
#include "quorvale/reader_options.h"

namespace quorvale {

class ReadBuffer;

/// The Windows code for an errno of a failed open, read or close. ENOENT is
/// left to the caller, which knows the path.
IoCode IoCodeFromErrno(int error) noexcept;

/// One open source: a file or standard input.
class FileSource {
 public:
  /// What one system read came to. Size 0 with code 0 is the physical end;
  /// a non-zero code is a failed read.
  struct ReadResult {
    std::size_t size = 0;
    IoCode code = 0;
  };

  /// Opens `path` (up to its first zero byte), or standard input when empty,
  /// which `standardInput` says how to take. On failure returns null and
  /// sets `code`. `onProgress` (may be empty) is called after an interrupted
  /// open before it is retried, and as Read says; what it raises goes on.
  static std::unique_ptr<FileSource> Open(std::string_view path, StandardInput standardInput,
                                          ProgressHook onProgress, IoCode& code);
  /// Closes as Close does, dropping the code of a refused close.
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  /// Makes one system read of up to buffer.Capacity() bytes into `buffer`,
  /// which takes them when there are any; after the end or a failure it still
  /// holds the system read before. Calls the progress hook first, and again
  /// after an interrupted read before retrying it. EPIPE is the physical end.
  ReadResult Read(ReadBuffer& buffer);

  /// Closes the descriptor (standard input is left open); the code of a
  /// refused close, else 0. Later calls do nothing.
  IoCode Close();

 private:
  FileSource(int fd, bool ownsFd, bool nullHandle, ProgressHook onProgress) noexcept;
  void ReportProgress() const {
    if (onProgress_) onProgress_();
  }

  // -1 until the open succeeds and once closed.
  int fd_;
  bool ownsFd_;
  // A windowed program's terminal or closed standard input: every read fails.
  bool nullHandle_;
  ProgressHook onProgress_;
};

}  // namespace quorvale
