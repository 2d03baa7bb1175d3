// SPDX-License-Identifier: MIT
// The file layer under the reader and the count: every system call they make
// goes through here and the seam. Opens a path or standard input, reads it in
// order or a regular file at any offset, and turns errno into the Windows
// error codes that the message table is keyed by, keeping the errno beside
// each code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "quorvale/io_code.h"
#include "quorvale/reader_options.h"

namespace quorvale {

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
  /// Opens `name` in the open folder `folder` (openat), as Open opens
  /// `path`, which names the same file: its failures are Open's, a missing
  /// file told from a missing folder by `path`, and a `path` longer than
  /// the system takes refused all the same.
  static std::unique_ptr<FileSource> OpenIn(int folder, const char* name, std::string_view path,
                                            ProgressHook onProgress, IoFailure& failure);
  /// Makes every system read from now on add what it delivered to
  /// `progress` (null: none), and sets its bytesToRead to what is left of a
  /// regular file now, else 0. Reads from any thread may add to it.
  void TellProgressTo(ReadProgress* progress);

  /// Closes as Close does, dropping the failure of a refused close.
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  /// Reads the next bytes of the source, up to `size`, into `into`: one
  /// system read, so fewer than asked is no sign of the end (but see
  /// SizeNow). Calls the
  /// progress hook before every system read (an interrupted one is made
  /// again), and at least every 100 ms while a non-blocking source has
  /// nothing yet (EAGAIN), which is waited for with poll. EPIPE is a failure
  /// (31): a pipe's end reads 0.
  ReadResult Read(char* into, std::size_t size);

  /// Whether the source is a regular file (by path, or as standard input
  /// standing at a known offset), which is read at offsets: ReadAt,
  /// Position and MoveTo apply.
  bool IsRegularFile() const noexcept { return regular_; }

  /// The offset in a regular file of the next byte Read gives.
  std::uint64_t Position() const noexcept { return position_; }

  /// Makes Read go on from `position` of a regular file, which a count read
  /// up to with ReadAt.
  void MoveTo(std::uint64_t position) noexcept {
    position_ = position;
    endMet_ = false;
  }

  /// The size of a regular file now; none for other sources or when the
  /// system cannot tell. Right after a Read that met the file's end (fewer
  /// bytes than asked, reaching the size the file had when opened), that
  /// end, without asking the system again: a small file costs no second
  /// fstat.
  std::optional<std::uint64_t> SizeNow() const;

  /// Reads `size` bytes of a regular file from `offset` into `into`, with as
  /// many system reads as it takes: fewer only at the file's end or on a
  /// failure, and the bytes before a failure are delivered with it. EAGAIN
  /// is waited out with poll, as Read does. Calls no hook, and may run on
  /// several threads at once.
  ReadResult ReadAt(char* into, std::size_t size, std::uint64_t offset) const;

  /// Whether the page cache holds the byte at `offset` of a regular file, so
  /// that reading it costs no disk; false when the system cannot tell.
  bool IsCachedAt(std::uint64_t offset) const;

  /// Tells the system that the file is read once from start to end, so that
  /// it reads ahead further; nothing once Read has met the end. A hint: a
  /// refusal changes nothing.
  void AdviseSequential() const;

  /// Closes the descriptor (standard input is left open); the failure of a
  /// refused close, else none. Never retried. Later calls do nothing.
  IoFailure Close();

 private:
  FileSource(int fd, bool ownsFd, bool nullHandle, ProgressHook onProgress) noexcept;
  // Learns what the file just opened as fd_ is; false, with `failure` set,
  // when it cannot be read: it cannot be asked, or it is a folder.
  bool TakeOpened(IoFailure& failure);
  // A regular file given as standard input is read at offsets from where it
  // stands; any other kind of input is read in order.
  void ReadAtOffsetsFromHere();
  void ReportProgress() const {
    if (onProgress_) onProgress_();
  }
  void CountDelivered(std::size_t bytes) const noexcept {
    if (progress_ != nullptr) progress_->bytesRead.fetch_add(bytes, std::memory_order_relaxed);
  }
  // Waits until fd_ can be read, calling the hook between polls when
  // `callHook`; the failure of a poll that went wrong, else none.
  IoFailure WaitUntilReadable(bool callHook = true) const;

  // -1 until the open succeeds and once closed.
  int fd_;
  bool ownsFd_;
  // A windowed program's terminal, closed or /dev/null standard input: every
  // read fails with code 6 and no errno.
  bool nullHandle_;
  // A regular file: read at offsets, never moving the descriptor's own offset.
  bool regular_ = false;
  // The offset of a regular file's next byte.
  std::uint64_t position_ = 0;
  // A regular file's size when opened (0 when unknown): a read cut short by
  // a signal never reaches it.
  std::uint64_t sizeAtOpen_ = 0;
  // The last Read of a regular file met its end, at position_.
  bool endMet_ = false;
  // Where standard input's descriptor stood when opened: at Close it is
  // moved past what was read, as reading in order would have left it.
  std::uint64_t openedAt_ = 0;
  ProgressHook onProgress_;
  // Where delivered bytes are added; null: nowhere.
  ReadProgress* progress_ = nullptr;
};

}  // namespace quorvale
