// SPDX-License-Identifier: MIT
// ReadCursor: where a reader stands in the bytes of the last system read, and
// the blocks it carves from them.
#pragma once

#include <cstddef>
#include <string_view>

#include "cr_walk.h"
#include "line_end.h"
#include "read_buffer.h"

namespace quorvale {

/// Whether the CR at offset `cr` (or kNoOffset) of a system read of `size`
/// bytes ends a line that needs no further system read: a byte, maybe its LF,
/// follows it.
constexpr bool EndsLineBefore(std::size_t cr, std::size_t size) noexcept { return cr < size - 1; }

/// The read position within one system read. Blocks are carved, without a
/// copy, from the bytes a ReadBuffer took; a block and everything before it in
/// that system read stay valid until the next system read.
class ReadCursor {
 public:
  /// A cursor that takes blocks of `blockSize` bytes (1 to kMaxBlockSize).
  explicit ReadCursor(std::size_t blockSize) noexcept : blockSize_(blockSize) {}

  /// Stands before the first block of what `buffer` took last (at least one byte).
  void Start(const ReadBuffer& buffer) noexcept {
    buffer_ = &buffer;
    data_ = next_ = buffer.Data();
    end_ = data_ + buffer.Size();
  }

  /// Forgets the system read: the state of a reader that has read nothing.
  void Clear() noexcept { *this = ReadCursor(blockSize_); }

  /// Whether there is a system read to stand in.
  bool HasRead() const noexcept { return buffer_ != nullptr; }

  /// Whether the block taken last is used up (also before the first block).
  bool BlockUsedUp() const noexcept { return pos_ >= fill_; }

  /// Whether every byte of the system read has been taken as a block.
  bool ReadUsedUp() const noexcept { return next_ == end_; }

  /// Whether the byte at the read position is its block's last byte.
  bool AtLastByteOfBlock() const noexcept { return pos_ + 1 >= fill_; }

  /// The byte at the read position; the block must not be used up.
  char Byte() const noexcept { return block_[pos_]; }

  /// Moves past the byte at the read position.
  void Advance() noexcept { ++pos_; }

  /// Takes the next block from the system read; ReadUsedUp must be false.
  void TakeBlock() noexcept {
    const auto available = static_cast<std::size_t>(end_ - next_);
    block_ = next_;
    fill_ = blockSize_ < available ? blockSize_ : available;
    pos_ = 0;
    next_ += fill_;
  }

  /// The bytes of the system read.
  const char* Data() const noexcept { return data_; }

  /// How many bytes the system read delivered.
  std::size_t Size() const noexcept { return buffer_->Size(); }

  /// Offset of the first 26 in the system read, or Size().
  std::size_t EndMark() const noexcept { return buffer_->EndMark(); }

  /// The read position as an offset into the system read.
  std::size_t Offset() const noexcept { return static_cast<std::size_t>(block_ + pos_ - data_); }

  /// The bytes of the block from the read position up to index `end` in the block.
  std::string_view BlockUpTo(std::size_t end) const noexcept { return {block_ + pos_, end - pos_}; }

  /// Moves to index `end` (at most the block's size) in the block.
  void MoveInBlockTo(std::size_t end) noexcept { pos_ = end; }

  /// Whether index `end` in the block lies inside it.
  bool InBlock(std::size_t end) const noexcept { return end < fill_; }

  /// The CRs from offset `from` on, to the end of the system read.
  CrWalk WalkCrsFrom(std::size_t from) const noexcept { return buffer_->WalkCrs(from, Size()); }

  /// Index in the block of the next CR or 26 from the read position, or the
  /// block's size when it has neither.
  std::size_t NextMark() const noexcept {
    const auto blockStart = static_cast<std::size_t>(block_ - data_);
    std::size_t end = blockStart + fill_;
    // A 26 in the block is never behind the read position: it is not consumed.
    if (EndMark() < end) end = EndMark();
    const std::size_t cr = buffer_->WalkCrs(blockStart + pos_, blockStart + fill_).Next();
    return (cr < end ? cr : end) - blockStart;
  }

  /// Whether the CR at offset `cr` (or kNoOffset) ends a line that needs no
  /// system read.
  bool EndsLineInRead(std::size_t cr) const noexcept { return EndsLineBefore(cr, Size()); }

  /// Offset of the CR ending the line at offset `from` when that needs no
  /// system read, else kNoOffset.
  std::size_t LineEndInRead(std::size_t from) const noexcept {
    const std::size_t cr = WalkCrsFrom(from).Next();
    return EndsLineInRead(cr) ? cr : kNoOffset;
  }

  /// The offset past the CR at `cr` and the LF that may follow it, which the
  /// caller knows to lie in the system read.
  std::size_t PastLineEnd(std::size_t cr) const noexcept {
    return quorvale::PastLineEnd(data_, cr);
  }

  /// Calls visit(head) for each line from the read position on that needs no
  /// system read, with the line's first `limit` bytes (limit <= kMaxBlockSize),
  /// and stands past the last of them; returns how many there were. When
  /// visit raises, the cursor stands past the line it was given.
  template <typename Visit>
  std::size_t VisitLineHeads(std::size_t limit, Visit&& visit) {
    if (!HasRead()) return 0;
    // In locals, so that no call to visit makes the compiler load them again.
    const char* const data = data_;
    const std::size_t size = Size();
    std::size_t pos = Offset();
    CrWalk crs = WalkCrsFrom(pos);
    std::size_t lines = 0;
    try {
      for (;;) {
        const std::size_t cr = crs.Next();
        if (!EndsLineBefore(cr, size)) break;
        crs.Drop();
        const std::string_view head(data + pos, cr - pos < limit ? cr - pos : limit);
        pos = quorvale::PastLineEnd(data, cr);
        ++lines;
        visit(head);
      }
    } catch (...) {
      MoveTo(pos);
      throw;
    }
    if (lines != 0) MoveTo(pos);
    return lines;
  }

  /// Stands at offset `offset`, in the block that holds it, as if the blocks
  /// had been taken one by one up to there. At the system read's end it
  /// stays in the last block, used up.
  void MoveTo(std::size_t offset) noexcept {
    const std::size_t size = Size();
    const std::size_t blockStart = (offset < size ? offset : size - 1) / blockSize_ * blockSize_;
    next_ = data_ + blockStart;
    TakeBlock();
    pos_ = offset - blockStart;
  }

 private:
  std::size_t blockSize_;
  // Null before the first system read; its bytes are data_.
  const ReadBuffer* buffer_ = nullptr;
  const char* data_ = nullptr;
  // The bytes of the system read not yet taken as blocks: [next_, end_).
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  // The block taken last: fill_ bytes from block_; pos_ <= fill_ is the read position.
  const char* block_ = nullptr;
  std::size_t fill_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace quorvale
