// SPDX-License-Identifier: MIT
// A stand-in for the system calls that serves a file from memory and fails
// on demand: for the reader's tests, the benchmark and the fuzz target.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "quorvale/system_calls.h"

namespace quorvale::test {

/// Serves `data` as the file every Open opens, from its first byte each time.
/// Each system read delivers at most PieceFor(read number) bytes, as a pipe
/// may; by default `piece`. Calls on other descriptors go to the real system.
class MemoryCalls : public SystemCalls {
 public:
  static constexpr int kFd = 1000;

  explicit MemoryCalls(std::string data = {},
                       std::size_t piece = std::numeric_limits<std::size_t>::max())
      : data_(std::move(data)), piece_(piece) {}

  // The nth system read (1-based) fails with `error`; 0 for never.
  int failReadAt = 0;
  int readError = EIO;
  // Close fails with this errno; 0 for never.
  int closeError = 0;
  // Open fails with this errno; 0 for never.
  int openError = 0;

  int reads = 0;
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
    ++reads;
    if (reads == failReadAt) {
      errno = readError;
      return -1;
    }
    const std::size_t count = std::min({size, PieceFor(reads), data_.size() - offset_});
    std::memcpy(buffer, data_.data() + offset_, count);
    offset_ += count;
    return static_cast<ssize_t>(count);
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
    info->st_mode = S_IFREG | 0644;
    return 0;
  }

 protected:
  virtual std::size_t PieceFor(int /*read*/) const { return piece_; }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

}  // namespace quorvale::test
