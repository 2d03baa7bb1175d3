// SPDX-License-Identifier: MIT
// One bzip2 block decoded by our own code: its tables and selectors, the
// Huffman codes read through a table of ten bits at a time, the move to
// front, the inverse of the sort walked two bytes a step through one array
// whose words hold a byte and the row two on, the runs of four expanded and the CRC
// taken eight bytes at a time. Whatever it is not sure of, it refuses.
#include "bzip2_block_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bzip2_magic.h"

namespace quorvale {
namespace {

constexpr unsigned kMaxGroups = 6;
constexpr unsigned kMaxAlphabet = 258;
constexpr unsigned kMaxSelectors = 18002;
constexpr unsigned kGroupSize = 50;
constexpr unsigned kLongestCode = 20;
// Codes up to this long are found by one look-up of the next bits.
constexpr unsigned kLookupBits = 10;
constexpr std::size_t kStopStep = 256 * 1024;
constexpr unsigned kRunA = 0;
constexpr unsigned kRunB = 1;

// Reads bits most significant first from a byte range, zeros past its end;
// the bits read so far tell whether a code ran past the block's last bit.
class BitReader {
 public:
  BitReader(std::string_view bytes, unsigned firstBit)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        next_(data_),
        end_(data_ + bytes.size()) {
    Refill();
    Skip(firstBit);
  }

  // At least 56 bits held.
  void Refill() noexcept {
    if (end_ - next_ >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      held_ |= word >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      const std::uint64_t byte = next_ < end_ ? *next_ : 0;
      held_ |= byte << (56 - count_);
      ++next_;
      count_ += 8;
    }
  }

  // The next `count` (1 to 32) bits, when Refill has been called since
  // enough were taken.
  std::uint32_t Peek(unsigned count) const noexcept {
    return static_cast<std::uint32_t>(held_ >> (64 - count));
  }

  void Skip(unsigned count) noexcept {
    held_ <<= count;
    count_ -= count;
  }

  std::uint32_t Take(unsigned count) noexcept {
    if (count_ < count) Refill();
    const std::uint32_t bits = Peek(count);
    Skip(count);
    return bits;
  }

  unsigned Bits() const noexcept { return count_; }

  // The bits taken since the start of the range.
  std::uint64_t Position() const noexcept {
    return static_cast<std::uint64_t>(next_ - data_) * 8 - count_;
  }

 private:
  const unsigned char* data_;
  const unsigned char* next_;
  const unsigned char* end_;
  std::uint64_t held_ = 0;
  unsigned count_ = 0;
};

// One Huffman table of a block: the short codes by look-up, the long ones
// by their lengths in canonical order, as libbz2 assigns them.
struct HuffmanTable {
  // Symbol, and its code's length shifted by 9; 0 for a prefix of longer
  // codes.
  std::array<std::uint16_t, std::size_t{1} << kLookupBits> lookup{};
  // For each length: its first code, how many codes, and where its symbols
  // begin in `sorted`.
  std::array<std::uint32_t, kLongestCode + 1> first{};
  std::array<std::uint32_t, kLongestCode + 1> count{};
  std::array<std::uint32_t, kLongestCode + 1> offset{};
  std::array<std::uint16_t, kMaxAlphabet> sorted{};
  unsigned longest = 0;

  // From the code lengths (each 1 to 20) of `size` symbols; false when they
  // are not a complete prefix code, which libbz2 reads by rules of its own.
  bool Build(const std::uint8_t* lengths, unsigned size) noexcept {
    count.fill(0);
    longest = 0;
    std::uint32_t space = 0;
    for (unsigned i = 0; i < size; ++i) {
      ++count[lengths[i]];
      longest = std::max<unsigned>(longest, lengths[i]);
      space += std::uint32_t{1} << (kLongestCode - lengths[i]);
    }
    if (space != std::uint32_t{1} << kLongestCode) return false;
    std::uint32_t code = 0;
    std::uint32_t at = 0;
    for (unsigned length = 1; length <= kLongestCode; ++length) {
      first[length] = code;
      offset[length] = at;
      code = (code + count[length]) << 1;
      at += count[length];
    }
    std::array<std::uint32_t, kLongestCode + 1> place = offset;
    for (unsigned i = 0; i < size; ++i) sorted[place[lengths[i]]++] = static_cast<std::uint16_t>(i);
    lookup.fill(0);
    for (unsigned length = 1; length <= kLookupBits; ++length) {
      for (std::uint32_t k = 0; k < count[length]; ++k) {
        const std::uint32_t symbol = sorted[offset[length] + k];
        const unsigned spread = kLookupBits - length;
        const std::uint32_t start = (first[length] + k) << spread;
        const auto entry = static_cast<std::uint16_t>(symbol | length << 9);
        std::fill_n(lookup.begin() + start, std::size_t{1} << spread, entry);
      }
    }
    return true;
  }

  // The next symbol; the reader holds at least 20 bits.
  unsigned Decode(BitReader& bits) const noexcept {
    const std::uint16_t entry = lookup[bits.Peek(kLookupBits)];
    if (entry != 0) {
      bits.Skip(entry >> 9);
      return entry & 0x1ff;
    }
    const std::uint32_t next = bits.Peek(kLongestCode);
    for (unsigned length = kLookupBits + 1;; ++length) {
      const std::uint32_t code = next >> (kLongestCode - length);
      if (code - first[length] < count[length]) {
        bits.Skip(length);
        return sorted[offset[length] + code - first[length]];
      }
    }
  }
};

// Tables that each thread keeps from block to block.
struct Workspace {
  // The block's bytes as the sort left them (its last column), then the
  // bytes the walk back gives.
  std::unique_ptr<unsigned char[]> last;
  // The sorted bytes (the first column).
  std::unique_ptr<unsigned char[]> first;
  // For each row, the row that follows it in the text.
  std::unique_ptr<std::uint32_t[]> next;
  // For each row, the row two on, and the first byte of the row one on
  // shifted by 20: one load for each two bytes of the walk.
  std::unique_ptr<std::uint32_t[]> twoOn;
  std::size_t size = 0;
  std::array<HuffmanTable, kMaxGroups> tables;

  void Fit(std::size_t blockSize) {
    if (size >= blockSize) return;
    last = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
    first = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
    next = std::make_unique_for_overwrite<std::uint32_t[]>(blockSize);
    twoOn = std::make_unique_for_overwrite<std::uint32_t[]>(blockSize);
    size = blockSize;
  }
};

// A row's index fits below the byte in a word of twoOn.
constexpr unsigned kRowBits = 20;
static_assert(900000 < 1u << kRowBits);

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const CrcTables& CrcTable() {
  static const CrcTables tables = [] {
    CrcTables made{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t crc = byte << 24;
      for (int i = 0; i < 8; ++i) crc = crc << 1 ^ ((crc & 0x80000000u) != 0 ? 0x04c11db7u : 0);
      made[0][byte] = crc;
    }
    for (std::size_t k = 1; k < made.size(); ++k) {
      for (std::size_t byte = 0; byte < 256; ++byte) {
        made[k][byte] = made[k - 1][byte] << 8 ^ made[0][made[k - 1][byte] >> 24];
      }
    }
    return made;
  }();
  return tables;
}

std::uint32_t LoadBigEndian32(const unsigned char* at) noexcept {
  std::uint32_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

// The block's header, tables and symbols, read into the workspace's last
// column; false for anything libbz2 would not
// read alike.
struct BlockSymbols {
  std::uint32_t storedCrc = 0;
  std::uint32_t origin = 0;
  std::uint32_t size = 0;
  std::array<std::uint32_t, 256> byteCounts{};
};

// The byte at `index` of the list, moved to its front. Most indices are
// small: those below 8 move within one word, without a call.
unsigned char MoveToFront(std::array<unsigned char, 256>& list, unsigned index) noexcept {
  const unsigned char byte = list[index];
  if (std::endian::native == std::endian::little && index < 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, list.data(), sizeof word);
    // The bytes up to `index` shifted on by one, the rest kept, the byte
    // in front.
    const std::uint64_t moved =
        index == 7 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * index + 8)) - 1;
    word = ((word << 8) & moved) | (word & ~moved) | byte;
    std::memcpy(list.data(), &word, sizeof word);
    return byte;
  }
  std::memmove(list.data() + 1, list.data(), index);
  list[0] = byte;
  return byte;
}

bool ReadSymbols(BitReader& bits, std::uint64_t endBit, unsigned level, Workspace& work,
                 BlockSymbols& block) {
  bits.Refill();
  if ((std::uint64_t{bits.Take(24)} << 24 | bits.Take(24)) != kBzip2BlockMagic) return false;
  block.storedCrc = bits.Take(16) << 16;
  block.storedCrc |= bits.Take(16);
  // A randomised block is left to libbz2.
  if (bits.Take(1) != 0) return false;
  block.origin = bits.Take(24);
  const std::uint32_t inUse16 = bits.Take(16);
  std::array<unsigned char, 256> used{};
  unsigned usedCount = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if ((inUse16 >> (15 - i) & 1) == 0) continue;
    const std::uint32_t row = bits.Take(16);
    for (unsigned j = 0; j < 16; ++j) {
      if ((row >> (15 - j) & 1) != 0) used[usedCount++] = static_cast<unsigned char>(i * 16 + j);
    }
  }
  if (usedCount == 0) return false;
  const unsigned alphabet = usedCount + 2;
  const unsigned groups = bits.Take(3);
  if (groups < 2 || groups > kMaxGroups) return false;
  const unsigned selectorsCoded = bits.Take(15);
  if (selectorsCoded < 1) return false;
  std::array<unsigned char, kMaxSelectors> selectors;
  {
    std::array<unsigned char, kMaxGroups> order{0, 1, 2, 3, 4, 5};
    for (unsigned i = 0; i < selectorsCoded; ++i) {
      unsigned j = 0;
      while (bits.Take(1) != 0) {
        if (++j >= groups) return false;
      }
      if (i >= kMaxSelectors) continue;
      const unsigned char chosen = order[j];
      for (; j > 0; --j) order[j] = order[j - 1];
      order[0] = chosen;
      selectors[i] = chosen;
    }
    // Bits past the block's end would be the end mark that follows it.
    if (bits.Position() > endBit) return false;
  }
  const unsigned selectorCount = std::min(selectorsCoded, kMaxSelectors);
  std::array<bool, kMaxGroups> complete{};
  for (unsigned t = 0; t < groups; ++t) {
    std::array<std::uint8_t, kMaxAlphabet> lengths{};
    unsigned length = bits.Take(5);
    for (unsigned i = 0; i < alphabet; ++i) {
      for (;;) {
        if (length < 1 || length > kLongestCode) return false;
        if (bits.Take(1) == 0) break;
        length = bits.Take(1) == 0 ? length + 1 : length - 1;
      }
      lengths[i] = static_cast<std::uint8_t>(length);
    }
    // A table no selector uses may be anything libbz2 reads (lbzip2
    // writes one of all 20s for a tiny block); one that is used must be
    // complete.
    complete[t] = work.tables[t].Build(lengths.data(), alphabet);
  }
  if (bits.Position() > endBit) return false;

  const unsigned endOfBlock = usedCount + 1;
  const std::uint32_t most = std::uint32_t{100000} * level;
  unsigned char* last = work.last.get();
  std::uint32_t size = 0;
  std::array<unsigned char, 256> front{};
  std::memcpy(front.data(), used.data(), usedCount);
  std::array<std::uint32_t, 256>& counts = block.byteCounts;
  std::uint32_t run = 0;
  std::uint32_t runWeight = 1;
  for (unsigned selector = 0;; ++selector) {
    if (selector >= selectorCount) return false;
    if (!complete[selectors[selector]]) return false;
    const HuffmanTable& table = work.tables[selectors[selector]];
    for (unsigned k = 0; k < kGroupSize; ++k) {
      bits.Refill();
      const unsigned symbol = table.Decode(bits);
      if (symbol <= kRunB) {
        // libbz2 refuses a run of more than 21 run symbols.
        if (runWeight >= 2u * 1024 * 1024) return false;
        run += (symbol + 1) * runWeight;
        runWeight <<= 1;
        continue;
      }
      if (run != 0) {
        if (run > most - size) return false;
        const unsigned char byte = front[0];
        counts[byte] += run;
        std::memset(last + size, byte, run);
        size += run;
        run = 0;
      }
      runWeight = 1;
      if (symbol == endOfBlock) {
        if (bits.Position() != endBit) return false;
        if (block.origin >= size) return false;
        block.size = size;
        return true;
      }
      if (size >= most) return false;
      const unsigned char byte = MoveToFront(front, symbol - 1);
      ++counts[byte];
      last[size++] = byte;
    }
    if (bits.Position() > endBit) return false;
  }
}

// Undoes the sort into the workspace's last column, looking at `stop` as it
// goes; false when stopped. The byte the walk gives at a row is the row's
// first byte: libbz2 walks the same rows from the same start.
bool WalkBack(const BlockSymbols& block, Workspace& work, const std::atomic<bool>& stop) {
  unsigned char* last = work.last.get();
  unsigned char* first = work.first.get();
  std::uint32_t* next = work.next.get();
  std::uint32_t* twoOn = work.twoOn.get();
  const std::uint32_t size = block.size;
  std::array<std::uint32_t, 256> start{};
  std::uint32_t sum = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    start[byte] = sum;
    std::memset(first + sum, static_cast<int>(byte), block.byteCounts[byte]);
    sum += block.byteCounts[byte];
  }
  for (std::uint32_t i = 0; i < size; ++i) next[start[last[i]]++] = i;
  // Each row's loads are apart from every other's, so that they overlap.
  for (std::uint32_t row = 0; row < size; ++row) {
    const std::uint32_t one = next[row];
    twoOn[row] = next[one] | std::uint32_t{first[one]} << kRowBits;
  }
  std::uint32_t row = block.origin;
  unsigned char* walked = last;
  for (std::uint32_t done = 0; done + 1 < size;) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::uint32_t until = std::min<std::uint32_t>(size - 1, done + kStopStep);
    for (; done < until; done += 2) {
      const std::uint32_t link = twoOn[row];
      walked[done] = first[row];
      walked[done + 1] = static_cast<unsigned char>(link >> kRowBits);
      row = link & ((1u << kRowBits) - 1);
    }
  }
  if (size % 2 != 0) walked[size - 1] = first[row];
  return true;
}

// Whether one of the 8 positions from `at` starts four equal bytes; reads
// 11 bytes.
std::uint64_t RunStarts(const unsigned char* at) noexcept {
  std::uint64_t words[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&words[i], at + i, sizeof words[i]);
  std::uint64_t differs = (words[0] ^ words[1]) | (words[0] ^ words[2]) | (words[0] ^ words[3]);
  if constexpr (std::endian::native == std::endian::big) differs = __builtin_bswap64(differs);
  // A byte of `differs` that is zero starts a run; the lowest flag is exact.
  return (differs - 0x0101010101010101u) & ~differs & 0x8080808080808080u;
}

// Expands the runs of four and their counts from `walked` into `out`;
// kRefused for a run of four at the block's end with no count, or `cap`
// bytes reached.
Bzip2BlockDecoding ExpandRuns(const unsigned char* walked, std::uint32_t size, std::string& out,
                              std::size_t cap, const std::atomic<bool>& stop) {
  out.resize(std::min<std::size_t>(cap, std::size_t{size} + size / 4 + 64));
  std::size_t made = 0;
  std::size_t nextStop = kStopStep;
  std::uint32_t i = 0;
  const auto room = [&](std::size_t more) {
    if (made + more >= cap) return false;
    if (made + more > out.size()) out.resize(std::min(cap, std::max(out.size() * 2, made + more)));
    return true;
  };
  while (i < size) {
    if (made >= nextStop) {
      if (stop.load(std::memory_order_relaxed)) return Bzip2BlockDecoding::kStopped;
      nextStop = made + kStopStep;
    }
    if (size - i >= 11) {
      const std::uint64_t starts = RunStarts(walked + i);
      const unsigned plain = starts == 0 ? 8 : static_cast<unsigned>(std::countr_zero(starts) / 8);
      if (!room(8)) return Bzip2BlockDecoding::kRefused;
      std::memcpy(out.data() + made, walked + i, 8);
      made += plain;
      i += plain;
      if (starts == 0) continue;
    } else {
      // The last bytes: one at a time.
      const unsigned char byte = walked[i];
      unsigned same = 1;
      while (same < 4 && i + same < size && walked[i + same] == byte) ++same;
      if (same < 4) {
        if (!room(same)) return Bzip2BlockDecoding::kRefused;
        std::memset(out.data() + made, byte, same);
        made += same;
        i += same;
        continue;
      }
    }
    // Four equal bytes at i, then their count.
    if (size - i < 5) return Bzip2BlockDecoding::kRefused;
    const std::size_t length = 4 + std::size_t{walked[i + 4]};
    if (!room(length)) return Bzip2BlockDecoding::kRefused;
    std::memset(out.data() + made, walked[i], length);
    made += length;
    i += 5;
  }
  out.resize(made);
  return Bzip2BlockDecoding::kDecoded;
}

}  // namespace

std::uint64_t Bzip2BlockDecoderMemory(unsigned level) noexcept {
  return std::uint64_t{100000} * level * (2 + 2 * sizeof(std::uint32_t)) + sizeof(Workspace);
}

std::uint32_t Bzip2BlockCrc(std::string_view data) noexcept {
  const CrcTables& t = CrcTable();
  const auto* at = reinterpret_cast<const unsigned char*>(data.data());
  const unsigned char* end = at + data.size();
  std::uint32_t crc = 0xffffffffu;
  for (; end - at >= 8; at += 8) {
    const std::uint32_t high = crc ^ LoadBigEndian32(at);
    const std::uint32_t low = LoadBigEndian32(at + 4);
    crc = t[7][high >> 24] ^ t[6][high >> 16 & 0xff] ^ t[5][high >> 8 & 0xff] ^ t[4][high & 0xff] ^
          t[3][low >> 24] ^ t[2][low >> 16 & 0xff] ^ t[1][low >> 8 & 0xff] ^ t[0][low & 0xff];
  }
  for (; at < end; ++at) crc = crc << 8 ^ t[0][(crc >> 24) ^ *at];
  return ~crc;
}

Bzip2BlockDecoding DecodeBzip2Block(std::string_view bytes, unsigned firstBit,
                                    std::uint64_t bitCount, unsigned level, std::string& out,
                                    std::size_t cap, const std::atomic<bool>& stop) {
  if (level < 1 || level > 9 || firstBit >= 8) return Bzip2BlockDecoding::kRefused;
  if (stop.load(std::memory_order_relaxed)) return Bzip2BlockDecoding::kStopped;
  thread_local Workspace work;
  work.Fit(std::size_t{100000} * level);
  BitReader bits(bytes, firstBit);
  BlockSymbols block;
  if (!ReadSymbols(bits, firstBit + bitCount, level, work, block)) {
    return Bzip2BlockDecoding::kRefused;
  }
  if (!WalkBack(block, work, stop)) return Bzip2BlockDecoding::kStopped;
  const Bzip2BlockDecoding expanded = ExpandRuns(work.last.get(), block.size, out, cap, stop);
  if (expanded != Bzip2BlockDecoding::kDecoded) return expanded;
  if (Bzip2BlockCrc(out) != block.storedCrc) return Bzip2BlockDecoding::kRefused;
  return Bzip2BlockDecoding::kDecoded;
}

}  // namespace quorvale
