// SPDX-License-Identifier: MIT
// The search for bzip2's two 48-bit marks, the block magic and the end of a
// stream, at any bit position of the coded bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvale {

/// The mark that starts each bzip2 block.
inline constexpr std::uint64_t kBzip2BlockMagic = 0x314159265359;
/// The mark that ends a bzip2 stream, followed by its combined CRC.
inline constexpr std::uint64_t kBzip2EndMagic = 0x177245385090;

/// Which mark a search found.
enum class Bzip2Mark { kNone, kBlock, kEnd };

/// Where a search found a mark: the bit, counted from the most significant
/// bit of the first byte, where its 48 bits begin.
struct Bzip2MarkFound {
  Bzip2Mark mark = Bzip2Mark::kNone;
  std::uint64_t bit = 0;
};

/// The first mark whose 48 bits lie whole in `bytes` and begin at `fromBit`
/// or later. With none found, no mark begins from `fromBit` up to the bit
/// 47 before the end; one there may still end in bytes that follow.
Bzip2MarkFound FindBzip2Mark(std::string_view bytes, std::uint64_t fromBit);

/// Bits `at` to `at + count` of `bytes` (count at most 57), read most
/// significant first; bits past the end read as zeros.
std::uint64_t Bzip2BitsAt(std::string_view bytes, std::uint64_t at, unsigned count);

}  // namespace quorvale
