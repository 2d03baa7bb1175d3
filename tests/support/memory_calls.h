// SPDX-License-Identifier: MIT
// A stand-in for the system calls that serves a file from memory and fails
// on demand: for the reader's tests, the benchmark and the fuzz target.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "quorvale/system_calls.h"

namespace quorvale::test {

/// Serves `data` as the file every Open opens, from its first byte each time:
/// a regular file, read at offsets (Pread), unless `pipe` makes it a pipe,
/// read in order (Read). Each system read delivers at most PieceFor(read
/// number) bytes, as a pipe may; by default `piece`. Reads at offsets may
/// come from several threads at once. Calls on other descriptors go to the
/// real system.
class MemoryCalls : public SystemCalls {
 public:
  static constexpr int kFd = 1000;
  static constexpr std::size_t kNoOffset = std::numeric_limits<std::size_t>::max();

  explicit MemoryCalls(std::string data = {},
                       std::size_t piece = std::numeric_limits<std::size_t>::max())
      : data_(std::move(data)), piece_(piece) {}

  // The nth system read (1-based, in or out of order) fails with `readError`;
  // 0 for never.
  int failReadAt = 0;
  // The byte at this offset cannot be read, as on a bad disk block: a read
  // that reaches it delivers the bytes before it, and one that starts there
  // fails with `readError`. kNoOffset for none.
  std::size_t badByte = kNoOffset;
  int readError = EIO;
  // Close fails with this errno; 0 for never.
  int closeError = 0;
  // Open fails with this errno; 0 for never.
  int openError = 0;

  // A pipe (no size, read in order) instead of a regular file.
  bool pipe = false;
  // Fstat tells the file's size; else 0, as for a file whose size the count
  // cannot trust, so that it is never split.
  bool showsSize = false;
  // Whether the page cache holds the file (PreadNoWait); errno for
  // PreadNoWait to fail with otherwise.
  bool cached = true;
  int notCachedError = EAGAIN;

  std::atomic<int> reads{0};
  std::atomic<int> probes{0};
  std::atomic<int> advice{0};
  int closes = 0;
  std::string openedPath;

  int Open(const char* path, int) override {
    openedPath = path;
    offset_ = 0;
    if (openError != 0) {
      errno = openError;
      return -1;
    }
    return kFd;
  }

  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    if (fd != kFd) return SystemCalls::Read(fd, buffer, size);
    const ssize_t got = Deliver(buffer, size, offset_);
    if (got > 0) offset_ += static_cast<std::size_t>(got);
    return got;
  }

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (fd != kFd) return SystemCalls::Pread(fd, buffer, size, offset);
    return Deliver(buffer, size, static_cast<std::size_t>(offset));
  }

  ssize_t PreadNoWait(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (fd != kFd) return SystemCalls::PreadNoWait(fd, buffer, size, offset);
    ++probes;
    if (!cached) {
      errno = notCachedError;
      return -1;
    }
    const auto from = std::min(static_cast<std::size_t>(offset), data_.size());
    const std::size_t count = std::min(size, data_.size() - from);
    std::memcpy(buffer, data_.data() + from, count);
    return static_cast<ssize_t>(count);
  }

  int Fadvise(int fd, off_t offset, off_t length, int how) override {
    if (fd != kFd) return SystemCalls::Fadvise(fd, offset, length, how);
    ++advice;
    return 0;
  }

  int Close(int fd) override {
    if (fd != kFd) return SystemCalls::Close(fd);
    ++closes;
    if (closeError != 0) {
      errno = closeError;
      return -1;
    }
    return 0;
  }

  int Fstat(int fd, struct stat* info) override {
    if (fd != kFd) return SystemCalls::Fstat(fd, info);
    *info = {};
    info->st_mode = (pipe ? S_IFIFO : S_IFREG) | 0644;
    if (showsSize && !pipe) info->st_size = static_cast<off_t>(data_.size());
    return 0;
  }

  off_t Lseek(int fd, off_t offset, int whence) override {
    if (fd != kFd) return SystemCalls::Lseek(fd, offset, whence);
    if (pipe) {
      errno = ESPIPE;
      return -1;
    }
    if (whence == SEEK_CUR && offset == 0) return static_cast<off_t>(offset_);
    if (whence != SEEK_SET || offset < 0) {
      errno = EINVAL;
      return -1;
    }
    offset_ = std::min(static_cast<std::size_t>(offset), data_.size());
    return offset;
  }

 protected:
  virtual std::size_t PieceFor(int /*read*/) const { return piece_; }

 private:
  ssize_t Deliver(void* buffer, std::size_t size, std::size_t offset) {
    const int read = ++reads;
    if (read == failReadAt || (offset == badByte && badByte < data_.size())) {
      errno = readError;
      return -1;
    }
    std::size_t end = std::min(data_.size(), badByte);
    if (offset > end) end = data_.size();
    const std::size_t from = std::min(offset, end);
    const std::size_t count = std::min({size, PieceFor(read), end - from});
    std::memcpy(buffer, data_.data() + from, count);
    return static_cast<ssize_t>(count);
  }

  std::string data_;
  std::size_t piece_;
  // Where Read goes on from; only one thread reads in order.
  std::size_t offset_ = 0;
};

}  // namespace quorvale::test
