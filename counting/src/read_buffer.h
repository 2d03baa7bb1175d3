// SPDX-License-Identifier: MIT
// The buffers that system reads of a source go into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvale {

// Where a read buffer starts: on a cache line. The kernel copies a cached
// file's bytes into the buffer, and measured on a Zen 5 that copy takes
// about 7% longer into a buffer 16 bytes past a line's start, where
// `new char[]` puts one, than into one that starts on it.
inline constexpr std::size_t kReadBufferAlignment = 64;

/// A buffer for system reads, its bytes unset: `size` bytes from a cache
/// line's start. Its room is a plain `new char[]` a line larger: the C
/// library hands that room to the next buffer of the same size once this
/// one is gone, where from an aligned `operator new` it kept each freed
/// buffer's room apart, 256 KiB more memory for each file counted.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  explicit ReadBuffer(std::size_t size) : room_(new char[size + kReadBufferAlignment - 1]) {}

  char* get() const noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(room_.get());
    return reinterpret_cast<char*>((at + kReadBufferAlignment - 1) & ~(kReadBufferAlignment - 1));
  }
  explicit operator bool() const noexcept { return room_ != nullptr; }

 private:
  std::unique_ptr<char[]> room_;
};

}  // namespace quorvale
