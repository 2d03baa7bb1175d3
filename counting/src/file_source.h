// SPDX-License-Identifier: MIT
// The file layer under the reader: opens a path or standard input through the
// system-call seam, makes the system reads that the reader's blocks are
// carved from, and turns errno into the Windows error codes that the message
// table is keyed by, keeping the errno beside each code.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// Bytes of a file mapped into memory, to be read in place; unmapped when
/// the mapping goes. Empty when nothing was mapped.
class FileMapping {
 public:
  FileMapping() noexcept = default;
  /// Takes over the mapping at `base`, `length` bytes long, whose bytes
  /// begin `skip` bytes in.
  FileMapping(void* base, std::size_t length, std::size_t skip) noexcept
      : base_(base), length_(length), skip_(skip) {}
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&&) = delete;
  ~FileMapping();

  explicit operator bool() const noexcept { return base_ != nullptr; }
  /// The mapped bytes of the file. Reading them raises SIGBUS where the file
  /// has been cut short since, or its disk fails.
  std::string_view Bytes() const noexcept {
    return {static_cast<const char*>(base_) + skip_, length_ - skip_};
  }

 private:
  void* base_ = nullptr;
  std::size_t length_ = 0;
  std::size_t skip_ = 0;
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

  /// Maps the next `size` bytes of a regular file (opened by path, or given
  /// as standard input), and moves the read position past them; calls the
  /// progress hook first. Empty, with nothing moved, when fewer than `size`
  /// bytes are left (by the file's size now), for another kind of source, or
  /// when the system refuses to map (after which the source is only read).
  FileMapping MapNext(std::size_t size);

  /// Where the next byte comes from in the file: its offset.
  std::uint64_t Position() const noexcept { return position_; }

  /// Moves the read position back to `position` (at most Position()), for a
  /// mapping that could not be read; the source is only read from then on.
  void ReturnTo(std::uint64_t position) noexcept;

  /// Closes the descriptor (standard input is left open); the failure of a
  /// refused close, else none. Never retried. Later calls do nothing.
  IoFailure Close();

 private:
  FileSource(int fd, bool ownsFd, bool nullHandle, ProgressHook onProgress) noexcept;
  // Lets a regular file given as standard input be mapped, from the offset
  // it stands at; any other kind of input is only read.
  void MapFromCurrentOffset();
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
  // A regular file, while the system has not refused a map.
  bool mappable_ = false;
  // The file offset of the next byte, which reads and mappings move, and the
  // descriptor's own offset, which only reads move: a read after a mapping
  // seeks first.
  std::uint64_t position_ = 0;
  std::uint64_t offset_ = 0;
  ProgressHook onProgress_;
};

}  // namespace quorvale
