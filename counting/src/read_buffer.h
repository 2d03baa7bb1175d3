// SPDX-License-Identifier: MIT
// ReadBuffer: the bytes of the last system read together with the map of
// their CRs and where their first 26 is, under one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_scan.h"
#include "cr_walk.h"
#include "quorvale/reader_options.h"

namespace quorvale {

/// Bytes past the end of every system read that may be loaded (never used):
/// lets the reader examine a whole block with wide loads.
inline constexpr std::size_t kReadPadding = kMaxBlockSize;
static_assert(kReadPadding >= kScanOverread);

/// Holds one system read at a time. What Take accepted stays valid, with
/// kReadPadding readable bytes after it, until the next system read writes
/// into Space().
class ReadBuffer {
 public:
  /// Room for system reads of 1 to `capacity` bytes (capacity >= 1).
  explicit ReadBuffer(std::size_t capacity);

  /// The most bytes one system read may put into Space().
  std::size_t Capacity() const noexcept { return capacity_; }

  /// Where the next system read puts its bytes. Writing there ends the
  /// validity of the bytes taken before.
  char* Space() noexcept { return bytes_.get(); }

  /// Accepts the first `size` bytes of Space() (at most Capacity()) as the
  /// last system read. Their marks are mapped only by Map, so that a caller
  /// that scans the bytes its own way pays for no map.
  void Take(std::size_t size) noexcept;

  /// Maps the CRs of the last system read and finds its first 26; needed
  /// before EndMark and WalkCrs. Mapping twice costs nothing more.
  void Map() noexcept;

  /// The bytes of the last system read.
  const char* Data() const noexcept { return bytes_.get(); }

  /// How many bytes the last system read delivered.
  std::size_t Size() const noexcept { return size_; }

  /// Offset of the first 26 of the last system read, or Size() when it has
  /// none; after Map.
  std::size_t EndMark() const noexcept { return endMark_; }

  /// The CRs before the first 26, from offset `from` on, looked for up to
  /// offset `to` (0 < to <= Size()); after Map.
  CrWalk WalkCrs(std::size_t from, std::size_t to) const noexcept {
    return CrWalk(crs_.get(), from, to);
  }

 private:
  std::size_t capacity_;
  // capacity_ + kReadPadding bytes, zeroed once so that the padding never
  // holds indeterminate bytes.
  std::unique_ptr<char[]> bytes_;
  // ScanWords(capacity_) words: bit i is set for each CR at offset i before
  // endMark_, so a walk can run past size_ and meet no CR.
  std::unique_ptr<std::uint64_t[]> crs_;
  std::size_t size_ = 0;
  std::size_t endMark_ = 0;
  // Whether crs_ and endMark_ describe the last system read.
  bool mapped_ = false;
};

}  // namespace quorvale
