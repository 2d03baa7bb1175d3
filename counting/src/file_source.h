// SPDX-License-Identifier: MIT
// The file layer under the reader: opens a path or standard input through the
// system-call seam, makes the system reads that the reader's blocks are
// carved from, and turns errno into the Windows error codes that the message
// table is keyed by, keeping the errno beside each code.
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

/// A failed file operation: its code (0 for success) and the errno behind it
/// (0 when the layer refused by a rule of its own that has no errno).
struct IoFailure {
  IoCode code = 0;
  int error = 0;
};

/// One open source: a file or standard input.
class FileSource {
 public:
  /// What one system read came to. Size 0 with no failure is the physical
  /// end; a failure has a non-zero code.
  struct ReadResult {
    std::size_t size = 0;
    IoFailure failure;
  };

  /// Opens `path` (up to its first zero byte), or standard input when empty,
  /// which `standardInput` says how to take. On failure returns null and
  /// sets `failure`: a folder is refused with EISDIR, a path longer than the
  /// system takes with ENAMETOOLONG. `onProgress` (may be empty) is called
  /// after an interrupted open before it is retried, and as Read says; what
  /// it raises goes on.
  static std::unique_ptr<FileSource> Open(std::string_view path, StandardInput standardInput,
                                          ProgressHook onProgress, IoFailure& failure);
  /// Closes as Close does, dropping the failure of a refused close.
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  /// Makes one system read of up to buffer.Capacity() bytes into `buffer`,
  /// which takes them when there are any; after the end or a failure it still
  /// holds the system read before. Calls the progress hook before every
  /// system read (an interrupted one is made again), and at least every
  /// 100 ms while a non-blocking source has nothing yet (EAGAIN), which is
  /// waited for with poll. EPIPE is a failure (31): a pipe's end reads 0.
  ReadResult Read(ReadBuffer& buffer);

  /// Closes the descriptor (standard input is left open); the failure of a
  /// refused close, else none. Never retried. Later calls do nothing.
  IoFailure Close();

 private:
  FileSource(int fd, bool ownsFd, bool nullHandle, ProgressHook onProgress) noexcept;
  void ReportProgress() const {
    if (onProgress_) onProgress_();
  }
  // Waits until fd_ can be read, calling the hook between polls; the failure
  // of a poll that went wrong, else none.
  IoFailure WaitUntilReadable() const;

  // -1 until the open succeeds and once closed.
  int fd_;
  bool ownsFd_;
  // A windowed program's terminal, closed or /dev/null standard input: every
  // read fails with code 6 and no errno.
  bool nullHandle_;
  ProgressHook onProgress_;
};

}  // namespace quorvale
