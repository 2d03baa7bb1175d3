// SPDX-License-Identifier: MIT
// The layers of a packed source: a layer's bytes a block at a time, the raw
// source as the first layer, and an archive's members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive_input.h"
#include "quorvale/errors.h"
#include "read_buffer.h"

namespace quorvale {

/// The size of one read of the raw source and of one decoded block.
inline constexpr std::size_t kBlockSize = 256 * 1024;

/// One layer's bytes, a block at a time.
class Blocks {
 public:
  virtual ~Blocks() = default;
  /// The next bytes, valid until the next call; empty at the end and from
  /// then on.
  virtual std::string_view Next() = 0;
};

/// The raw source, through the Pull; one that can move is moved by MoveTo.
class RawBlocks final : public Blocks {
 public:
  RawBlocks(ArchiveInput::Pull pull, std::optional<ArchiveInput::Seeking> seeking)
      : pull_(std::move(pull)), seeking_(std::move(seeking)), buffer_(kBlockSize) {}

  // A whole block, but at the source's end, as DecodedStream gives them.
  std::string_view Next() override { return {buffer_.get(), Fill(buffer_.get(), kBlockSize)}; }

  bool CanMove() const noexcept { return seeking_.has_value(); }
  std::uint64_t Size() const noexcept { return seeking_ ? seeking_->size : 0; }
  /// The offset of the next byte Next or ReadAt reads.
  std::uint64_t Position() const noexcept { return position_; }

  void MoveTo(std::uint64_t offset) {
    seeking_->moveTo(offset);
    position_ = offset;
    ended_ = false;
  }

  /// Reads `size` bytes from `offset`, fewer only at the source's end.
  std::size_t ReadAt(char* into, std::size_t size, std::uint64_t offset) {
    MoveTo(offset);
    return Fill(into, size);
  }

 private:
  // Reads into `into` until `size` bytes are there or the source ends.
  std::size_t Fill(char* into, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
      const std::size_t read = Pull(into + filled, size - filled);
      if (read == 0) break;
      filled += read;
    }
    return filled;
  }

  // One read into `into`; 0 at the end.
  std::size_t Pull(char* into, std::size_t size) {
    if (ended_) return 0;
    const FileSource::ReadResult result = pull_(into, size);
    if (result.failure.code != 0) throw EInOutError(result.failure.code, result.failure.error);
    ended_ = result.size == 0;
    position_ += result.size;
    return result.size;
  }

  ArchiveInput::Pull pull_;
  std::optional<ArchiveInput::Seeking> seeking_;
  ReadBuffer buffer_;
  std::uint64_t position_ = 0;
  bool ended_ = false;
};

/// An archive's members.
class Container {
 public:
  virtual ~Container() = default;
  /// Moves to the next member to count; false after the last, once the
  /// archive's end and what follows it have been checked.
  virtual bool NextMember() = 0;
  /// The current member's bytes.
  virtual Blocks& Member() = 0;
  /// The current member's name, the bytes the archive stores, unconverted;
  /// empty when it stores none.
  virtual const std::string& MemberName() const = 0;
};

}  // namespace quorvale
