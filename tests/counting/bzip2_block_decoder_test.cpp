// SPDX-License-Identifier: MIT
// Our bzip2 block decoder against libbz2, the reference: the blocks of
// files that bzip2, pbzip2 and lbzip2 make at test time decode to libbz2's
// bytes; what it is not sure of (a randomised block, damage, a cap) it
// refuses, and the pieces' decoding then gives libbz2's bytes and words.
#include "bzip2_block_decoder.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bzip2_magic.h"
#include "bzip2_test_support.h"
#include "files.h"
#include "process_runner.h"
#include "shell_in.h"
#include "stream_decoder.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::Decoded;
using test::DecodeOnThreads;
using test::DecodeWhole;
using test::kWholePull;
using test::Next;
using test::PostRuns;
using test::Posts;
using test::Taking;
using test::TempFolder;

constexpr std::uint64_t kHeaderBits = 32;
constexpr std::uint64_t kMarkBits = 48;
constexpr std::size_t kNoCap = std::size_t{64} << 20;

// Runs of each byte value of lengths around those bzip2's first step codes
// (4, and 4 + 255) and far longer.
std::string Runs(std::uint32_t seed, std::size_t size) {
  static constexpr unsigned kLengths[] = {1, 2, 3, 4, 5, 8, 254, 258, 259, 260, 263, 1000, 5000};
  std::string data;
  while (data.size() < size) {
    data.append(kLengths[Next(seed) % std::size(kLengths)], static_cast<char>(Next(seed) % 256));
  }
  data.resize(size);
  return data;
}

std::string EveryByteValue(std::uint32_t seed, std::size_t size) {
  std::string data(size, '\0');
  for (char& byte : data) byte = static_cast<char>(Next(seed) >> 3);
  return data;
}

// Appends bits, most significant first.
class Bits {
 public:
  void Put(std::uint64_t bits, unsigned count) {
    for (unsigned i = count; i-- > 0;) PutBit((bits >> i & 1) != 0);
  }
  void PutBit(bool bit) {
    if (used_ % 8 == 0) bytes_ += '\0';
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> (used_ % 8));
    ++used_;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::uint64_t used_ = 0;
};

// One block of a file: its bits from its magic to the mark after it.
struct Block {
  std::string bytes;
  unsigned firstBit = 0;
  std::uint64_t bitCount = 0;
  unsigned level = 9;
};

Block BlockAt(std::string_view file, std::uint64_t from, std::uint64_t to, unsigned level) {
  Block block;
  block.bytes = std::string(file.substr(static_cast<std::size_t>(from / 8),
                                        static_cast<std::size_t>((to + 7) / 8 - from / 8)));
  block.firstBit = static_cast<unsigned>(from % 8);
  block.bitCount = to - from;
  block.level = level;
  return block;
}

bool BitOf(const Block& block, std::uint64_t bit) {
  const auto at = static_cast<std::size_t>(block.firstBit + bit);
  return (static_cast<unsigned char>(block.bytes[at / 8]) >> (7 - at % 8) & 1) != 0;
}

void FlipBit(Block& block, std::uint64_t bit) {
  const auto at = static_cast<std::size_t>(block.firstBit + bit);
  block.bytes[at / 8] = static_cast<char>(block.bytes[at / 8] ^ 0x80 >> (at % 8));
}

void SetBits(Block& block, std::uint64_t bit, std::uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (BitOf(block, bit + i) != ((value >> (count - 1 - i) & 1) != 0)) FlipBit(block, bit + i);
  }
}

// The block as a stream of its own: header, the block, the end mark and the
// block's CRC as the stream's.
std::string StreamOf(const Block& block) {
  Bits bits;
  bits.Put(std::uint64_t{'B'} << 24 | std::uint64_t{'Z'} << 16 | std::uint64_t{'h'} << 8 |
               ('0' + block.level),
           32);
  for (std::uint64_t i = 0; i < block.bitCount; ++i) bits.PutBit(BitOf(block, i));
  bits.Put(kBzip2EndMagic, 48);
  for (std::uint64_t i = kMarkBits; i < kMarkBits + 32; ++i) bits.PutBit(BitOf(block, i));
  return bits.Bytes();
}

// What libbz2 makes of a stream: its bytes, whether it decoded whole with
// nothing after it, and the bytes it made before it stopped.
struct Reference {
  bool decoded = false;
  std::string bytes;
};

Reference Libbz2(std::string_view stream) {
  Reference result;
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return result;
  bz.next_in = const_cast<char*>(stream.data());
  bz.avail_in = static_cast<unsigned>(stream.size());
  std::string out(std::size_t{1} << 20, '\0');
  for (;;) {
    bz.next_out = out.data();
    bz.avail_out = static_cast<unsigned>(out.size());
    const int status = BZ2_bzDecompress(&bz);
    result.bytes.append(out.data(), out.size() - bz.avail_out);
    if (status == BZ_STREAM_END) {
      result.decoded = bz.avail_in == 0;
      break;
    }
    if (status != BZ_OK || (bz.avail_out != 0 && bz.avail_in == 0)) break;
  }
  BZ2_bzDecompressEnd(&bz);
  return result;
}

// The blocks of a file whose data holds no mark: from each block magic to
// the next mark.
std::vector<Block> BlocksOf(std::string_view file) {
  std::vector<Block> blocks;
  const auto level = static_cast<unsigned>(file[3] - '0');
  Bzip2MarkFound mark = FindBzip2Mark(file, kHeaderBits);
  while (mark.mark == Bzip2Mark::kBlock) {
    const Bzip2MarkFound next = FindBzip2Mark(file, mark.bit + 1);
    if (next.mark == Bzip2Mark::kNone) break;
    blocks.push_back(BlockAt(file, mark.bit, next.bit, level));
    mark = next;
    // A stream after this one: its first block follows its header.
    if (mark.mark == Bzip2Mark::kEnd) mark = FindBzip2Mark(file, mark.bit + kMarkBits + 32);
  }
  return blocks;
}

// The same error, or the same bytes (how many come out before an error
// depends on where the blocks of 256 KiB handed on end).
void ExpectSame(const Decoded& pieces, const Decoded& whole) {
  EXPECT_EQ(pieces.error, whole.error);
  if (whole.error) return;
  EXPECT_TRUE(pieces.bytes == whole.bytes)
      << pieces.bytes.size() << " bytes, not " << whole.bytes.size();
}

class Bzip2BlockDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folder_ = new TempFolder("quorvale-bzip2-block"); }
  static void TearDownTestSuite() { delete folder_; }

  static std::string Make(const std::string& command, const std::string& original) {
    return test::MadeFrom(*folder_, command, original);
  }

  static TempFolder* folder_;
};

TempFolder* Bzip2BlockDecoderTest::folder_ = nullptr;

const std::atomic<bool> kGoOn{false};

TEST_F(Bzip2BlockDecoderTest, EveryWritersBlocksDecodeAsLibbz2DecodesThem) {
  struct Data {
    const char* name;
    std::string bytes;
  };
  const Data data[] = {
      {"posts", Posts(7, 1200 * 1000, PostRuns::kKept)},
      {"runs", Runs(8, 1100 * 1000)},
      {"every byte value", EveryByteValue(9, 300 * 1000)},
      {"one byte", "x"},
      {"four equal bytes", "aaaa"},
      {"five equal bytes", "aaaaa"},
      {"a run past 4 + 255", std::string(5000, 'q') + "r"},
  };
  const char* const writers[] = {
      "bzip2 -1 -c in > out",  "bzip2 -9 -c in > out",  "pbzip2 -1 -c in > out",
      "lbzip2 -1 -c in > out", "lbzip2 -9 -c in > out",
  };
  for (const Data& each : data) {
    for (const char* writer : writers) {
      SCOPED_TRACE(std::string(each.name) + " by " + writer);
      const std::string file = Make(writer, each.bytes);
      const std::vector<Block> blocks = BlocksOf(file);
      ASSERT_FALSE(blocks.empty());
      std::string joined;
      for (const Block& block : blocks) {
        std::string out;
        ASSERT_EQ(DecodeBzip2Block(block.bytes, block.firstBit, block.bitCount, block.level, out,
                                   kNoCap, kGoOn),
                  Bzip2BlockDecoding::kDecoded);
        const Reference reference = Libbz2(StreamOf(block));
        EXPECT_TRUE(reference.decoded);
        EXPECT_TRUE(out == reference.bytes)
            << out.size() << " bytes, not " << reference.bytes.size();
        joined += out;
      }
      EXPECT_TRUE(joined == each.bytes);
      ExpectSame(DecodeOnThreads(file, kWholePull, 3, {}, Taking::kViewed), DecodeWhole(file));
    }
  }
}

TEST_F(Bzip2BlockDecoderTest, ARandomisedBlockIsLeftToLibbz2) {
  const std::string original = Posts(11, 20 * 1000, PostRuns::kKept);
  const std::string file = Make("bzip2 -9 -c in > out", original);
  std::vector<Block> blocks = BlocksOf(file);
  ASSERT_EQ(blocks.size(), 1u);
  Block& block = blocks[0];
  // The randomised bit set, and the CRC made the CRC of what libbz2 then
  // decodes, so that the block is one libbz2 accepts.
  SetBits(block, kMarkBits + 32, 1, 1);
  const std::string garbled = Libbz2(StreamOf(block)).bytes;
  ASSERT_FALSE(garbled.empty());
  ASSERT_FALSE(garbled == original);
  SetBits(block, kMarkBits, Bzip2BlockCrc(garbled), 32);
  const std::string stream = StreamOf(block);
  const Reference reference = Libbz2(stream);
  ASSERT_TRUE(reference.decoded);
  EXPECT_TRUE(reference.bytes == garbled);

  std::string out;
  EXPECT_EQ(DecodeBzip2Block(block.bytes, block.firstBit, block.bitCount, block.level, out, kNoCap,
                             kGoOn),
            Bzip2BlockDecoding::kRefused);
  const Decoded pieces = DecodeOnThreads(stream, kWholePull, 2, {}, Taking::kViewed);
  EXPECT_EQ(pieces.error, std::nullopt);
  EXPECT_TRUE(pieces.bytes == garbled);
}

TEST_F(Bzip2BlockDecoderTest, TheCrcIsBzip2s) {
  // bzip2's CRC of "123456789", and of nothing.
  EXPECT_EQ(Bzip2BlockCrc("123456789"), 0xfc891918u);
  EXPECT_EQ(Bzip2BlockCrc(""), 0u);
  // Every length about the eight bytes taken at once, against one at a time.
  const std::string data = EveryByteValue(3, 40);
  for (std::size_t size = 0; size <= data.size(); ++size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 24;
      for (int k = 0; k < 8; ++k) crc = crc << 1 ^ ((crc & 0x80000000u) != 0 ? 0x04c11db7u : 0);
    }
    EXPECT_EQ(Bzip2BlockCrc(std::string_view(data).substr(0, size)), ~crc) << size << " bytes";
  }
}

TEST_F(Bzip2BlockDecoderTest, ACapOrAStopEndsTheDecoding) {
  const std::string original = Posts(12, 50 * 1000, PostRuns::kKept);
  const Block block = BlocksOf(Make("bzip2 -1 -c in > out", original)).at(0);
  struct Case {
    const char* name;
    std::size_t cap;
    bool stop;
    Bzip2BlockDecoding expected;
  };
  const Case cases[] = {
      {"cap above the size", original.size() + 1, false, Bzip2BlockDecoding::kDecoded},
      {"cap at the size", original.size(), false, Bzip2BlockDecoding::kRefused},
      {"small cap", 1000, false, Bzip2BlockDecoding::kRefused},
      {"stopped", kNoCap, true, Bzip2BlockDecoding::kStopped},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const std::atomic<bool> stop{each.stop};
    std::string out;
    EXPECT_EQ(DecodeBzip2Block(block.bytes, block.firstBit, block.bitCount, block.level, out,
                               each.cap, stop),
              each.expected);
    if (each.expected == Bzip2BlockDecoding::kDecoded) {
      EXPECT_TRUE(out == original);
    }
  }
}

TEST_F(Bzip2BlockDecoderTest, ABlockThatEndsBeforeOrAfterItsBitsIsRefused) {
  const Block block =
      BlocksOf(Make("bzip2 -1 -c in > out", Posts(13, 30 * 1000, PostRuns::kKept))).at(0);
  for (const std::int64_t change : {-1, 1, 8}) {
    SCOPED_TRACE("bits " + std::to_string(change));
    Block changed = block;
    changed.bitCount = block.bitCount + change;
    changed.bytes += std::string(2, '\0');
    std::string out;
    EXPECT_EQ(DecodeBzip2Block(changed.bytes, changed.firstBit, changed.bitCount, changed.level,
                               out, kNoCap, kGoOn),
              Bzip2BlockDecoding::kRefused);
  }
}

TEST_F(Bzip2BlockDecoderTest, UnderALimitBelowItsMemoryLibbz2DecodesTheBlocks) {
  const std::string original = Posts(16, 250 * 1000, PostRuns::kKept);
  const std::string file = Make("bzip2 -1 -c in > out", original);
  DecoderLimits limits;
  // What libbz2 needs for bzip2 -1, and less than ours keeps.
  limits.memoryLimit = 500000;
  ASSERT_GT(Bzip2BlockDecoderMemory(1), limits.memoryLimit);
  const Decoded pieces = DecodeOnThreads(file, kWholePull, 2, limits, Taking::kViewed);
  EXPECT_EQ(pieces.error, std::nullopt);
  EXPECT_TRUE(pieces.bytes == original);
  ExpectSame(pieces, DecodeWhole(file, limits));
}

// Random bits flipped in blocks: whatever our decoder accepts libbz2 decodes
// to the same bytes, and the pieces' decoding, ours with libbz2 behind it,
// gives the one-thread decoder's bytes and words.
TEST_F(Bzip2BlockDecoderTest, FlippedBitsAreDecodedOrRefusedAsLibbz2Does) {
  const std::string file =
      Make("bzip2 -1 -c in > out", Posts(14, 160 * 1000, PostRuns::kKept) + Runs(15, 60 * 1000));
  const std::vector<Block> blocks = BlocksOf(file);
  ASSERT_GE(blocks.size(), 2u);
  const std::uint64_t secondAt = FindBzip2Mark(file, kHeaderBits + 1).bit;
  std::uint32_t seed = 2027;
  for (int trial = 0; trial < 300; ++trial) {
    const bool inHeaders = trial % 2 == 0;
    Block block = blocks[trial % 4 < 2 ? 0 : 1];
    const std::uint64_t bits =
        inHeaders ? std::min<std::uint64_t>(block.bitCount, 2000) : block.bitCount;
    const unsigned flips = 1 + Next(seed) % 3;
    std::vector<std::uint64_t> flipped;
    for (unsigned i = 0; i < flips; ++i) {
      // The magic stays, so that the cut is where it was.
      const std::uint64_t bit = kMarkBits + (Next(seed) << 16 | Next(seed)) % (bits - kMarkBits);
      FlipBit(block, bit);
      flipped.push_back(bit);
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string out;
    const Bzip2BlockDecoding ours = DecodeBzip2Block(block.bytes, block.firstBit, block.bitCount,
                                                     block.level, out, kNoCap, kGoOn);
    if (ours == Bzip2BlockDecoding::kDecoded) {
      const Reference reference = Libbz2(StreamOf(block));
      EXPECT_TRUE(reference.decoded);
      EXPECT_TRUE(out == reference.bytes);
    }
    if (trial % 10 != 0) continue;
    std::string damaged = file;
    const std::uint64_t blockAt = trial % 4 < 2 ? kHeaderBits : secondAt;
    for (const std::uint64_t bit : flipped) {
      const auto at = static_cast<std::size_t>(blockAt + bit);
      damaged[at / 8] = static_cast<char>(damaged[at / 8] ^ 0x80 >> (at % 8));
    }
    ExpectSame(DecodeOnThreads(damaged, kWholePull, 2, {}, Taking::kViewed), DecodeWhole(damaged));
  }
}

}  // namespace
}  // namespace quorvale
