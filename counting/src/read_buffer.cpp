// The buffer of the system reads and its CR bitmap.
#include "read_buffer.h"

#include <cstring>
#include <new>

namespace quorvale {

namespace {

constexpr std::align_val_t kPageAlignment{4096};

}  // namespace

void ReadBuffer::AlignedDelete::operator()(char* bytes) const noexcept {
  ::operator delete[](bytes, kPageAlignment);
}

ReadBuffer::ReadBuffer(std::size_t capacity)
    : capacity_(capacity),
      bytes_(static_cast<char*>(::operator new[](capacity + kReadPadding, kPageAlignment))),
      crs_(new std::uint64_t[ScanWords(capacity)]) {
  std::memset(bytes_.get(), 0, capacity + kReadPadding);
}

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
