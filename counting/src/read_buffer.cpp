// SPDX-License-Identifier: MIT
// The buffer of the system reads and its CR bitmap.
#include "read_buffer.h"

namespace quorvale {

ReadBuffer::ReadBuffer(std::size_t capacity)
    : capacity_(capacity),
      bytes_(new char[capacity + kReadPadding]()),
      crs_(new std::uint64_t[ScanWords(capacity)]) {}

void ReadBuffer::Take(std::size_t size) noexcept {
  size_ = size;
  mapped_ = false;
}

void ReadBuffer::Map() noexcept {
  if (mapped_) return;
  endMark_ = ScanSystemRead(bytes_.get(), size_, crs_.get());
  mapped_ = true;
}

}  // namespace quorvale
