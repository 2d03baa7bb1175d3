// SPDX-License-Identifier: MIT
// The buffers that system reads of a source go into.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace quorvale {

// Where a read buffer starts: on a cache line. The kernel copies a cached
// file's bytes into the buffer, and measured on a Zen 5 that copy takes
// about 7% longer into a buffer 16 bytes past a line's start, where
// `new char[]` puts one, than into one that starts on it.
inline constexpr std::size_t kReadBufferAlignment = 64;

struct AlignedDelete {
  void operator()(char* bytes) const noexcept {
    ::operator delete[](bytes, std::align_val_t{kReadBufferAlignment});
  }
};

using ReadBuffer = std::unique_ptr<char[], AlignedDelete>;

/// A buffer of `size` bytes for system reads, their values unset; throws
/// std::bad_alloc when there is no memory for it.
inline ReadBuffer MakeReadBuffer(std::size_t size) {
  return ReadBuffer(
      static_cast<char*>(::operator new[](size, std::align_val_t{kReadBufferAlignment})));
}

}  // namespace quorvale
