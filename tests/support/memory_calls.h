// SPDX-License-Identifier: MIT
// A stand-in for the system calls that serves a file from memory and fails
// on demand: for the reader's tests, the benchmark and the fuzz target.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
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
/// may; by default `piece`. When `mappable`, the file shows its size and can
/// be mapped, each mapping a fresh copy of its bytes. Calls on other
/// descriptors go to the real system.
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

  // Fstat tells the size and Mmap serves the bytes; else the size is 0, as
  // for a pipe, and nothing is mapped.
  bool mappable = false;

  int reads = 0;
  int closes = 0;
  int maps = 0;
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
    if (mappable) info->st_size = static_cast<off_t>(data_.size());
    return 0;
  }

  off_t Lseek(int fd, off_t offset, int whence) override {
    if (fd != kFd) return SystemCalls::Lseek(fd, offset, whence);
    if (whence != SEEK_SET || offset < 0) {
      errno = EINVAL;
      return -1;
    }
    offset_ = std::min(static_cast<std::size_t>(offset), data_.size());
    return offset;
  }

  // A copy in anonymous memory, zero past the end as a mapped file is; freed
  // by the real Munmap.
  void* Mmap(int fd, std::size_t length, off_t offset) override {
    if (fd != kFd) return SystemCalls::Mmap(fd, length, offset);
    if (!mappable) {
      errno = ENODEV;
      return MAP_FAILED;
    }
    ++maps;
    void* const copy =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return copy;
    const auto from = std::min(static_cast<std::size_t>(offset), data_.size());
    std::memcpy(copy, data_.data() + from, std::min(length, data_.size() - from));
    return copy;
  }

 protected:
  virtual std::size_t PieceFor(int /*read*/) const { return piece_; }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

}  // namespace quorvale::test
