// SPDX-License-Identifier: MIT
// The search for bzip2's block magic and end mark at any bit position, by a
// filter of byte pairs that passes over coded bytes four at a time.
#include "bzip2_magic.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace quorvale {
namespace {

constexpr unsigned kMarkBits = 48;

// Each mark, at each of the 8 shifts within a byte, fills bytes 1 to 5 of
// the 8 bytes it spans; a set bit for each of the 4 pairs of those bytes
// (bytes 1-2 to 4-5), 64 pairs of 16 bits in all. Of any mark whole in the
// bytes, one of its pairs begins at a multiple of 4, so a search tests every
// fourth pair only, and 1 in about 1000 of those passes in coded bytes.
constexpr std::array<std::uint64_t, 1024> kPairFilter = [] {
  std::array<std::uint64_t, 1024> filter{};
  for (const std::uint64_t mark : {kBzip2BlockMagic, kBzip2EndMagic}) {
    for (unsigned shift = 0; shift < 8; ++shift) {
      const std::uint64_t window = mark << (16 - shift);
      for (unsigned byte = 1; byte <= 4; ++byte) {
        const auto pair = static_cast<unsigned>(window >> (48 - 8 * byte) & 0xffff);
        filter[pair >> 6] |= std::uint64_t{1} << (pair & 63);
      }
    }
  }
  return filter;
}();

bool PairPasses(const unsigned char* data, std::size_t at) noexcept {
  const unsigned pair = unsigned{data[at]} << 8 | data[at + 1];
  return (kPairFilter[pair >> 6] >> (pair & 63) & 1) != 0;
}

// The mark that begins at a bit from `from` to `to`, the first of them.
Bzip2MarkFound MarkBetween(std::string_view bytes, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t bit = from; bit <= to; ++bit) {
    const std::uint64_t bits = Bzip2BitsAt(bytes, bit, kMarkBits);
    if (bits == kBzip2BlockMagic) return {Bzip2Mark::kBlock, bit};
    if (bits == kBzip2EndMagic) return {Bzip2Mark::kEnd, bit};
  }
  return {};
}

}  // namespace

std::uint64_t Bzip2BitsAt(std::string_view bytes, std::uint64_t at, unsigned count) {
  const std::uint64_t first = at / 8;
  std::uint64_t word = 0;
  if (first + 8 <= bytes.size()) {
    unsigned char raw[8];
    std::memcpy(raw, bytes.data() + first, 8);
    for (const unsigned char byte : raw) word = word << 8 | byte;
  } else {
    for (std::uint64_t i = first; i < first + 8; ++i) {
      word =
          word << 8 |
          (i < bytes.size() ? static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) : 0u);
    }
  }
  return word << (at % 8) >> (64 - count);
}

Bzip2MarkFound FindBzip2Mark(std::string_view bytes, std::uint64_t fromBit) {
  const std::size_t size = bytes.size();
  if (size * 8 < kMarkBits) return {};
  const std::uint64_t lastStart = std::uint64_t{size} * 8 - kMarkBits;
  if (fromBit > lastStart) return {};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // A pair at byte `at` is byte 1 to 4 of a mark's span, which starts at
  // byte at-4 to at-1: at bits 8 * (at - 4) to 8 * at - 1.
  const auto check = [&](std::size_t at) -> Bzip2MarkFound {
    if (at == 0) return {};
    const std::uint64_t from = std::max<std::uint64_t>(fromBit, at >= 4 ? 8 * (at - 4) : 0);
    const std::uint64_t to = std::min<std::uint64_t>(lastStart, 8 * at - 1);
    if (from > to) return {};
    return MarkBetween(bytes, from, to);
  };
  std::size_t at = static_cast<std::size_t>(fromBit / 8) & ~std::size_t{3};
  // Four pairs at a time, one branch for all four: in coded bytes it is
  // nearly never taken.
  for (; at + 13 < size; at += 16) {
    if (!(PairPasses(data, at) | PairPasses(data, at + 4) | PairPasses(data, at + 8) |
          PairPasses(data, at + 12))) {
      continue;
    }
    for (std::size_t pair = at; pair < at + 16; pair += 4) {
      if (!PairPasses(data, pair)) continue;
      const Bzip2MarkFound found = check(pair);
      if (found.mark != Bzip2Mark::kNone) return found;
    }
  }
  for (; at + 1 < size; at += 4) {
    if (!PairPasses(data, at)) continue;
    const Bzip2MarkFound found = check(at);
    if (found.mark != Bzip2Mark::kNone) return found;
  }
  return {};
}

}  // namespace quorvale
