// SPDX-License-Identifier: MIT
// Bzip2 cut into blocks and decoded block by block: files that bzip2,
// pbzip2 and lbzip2 make at test time, whole, one stream after another,
// damaged, cut short, followed by garbage, over the memory limit, and
// holding the block magic or the end mark where no block starts; always
// the bytes and the words of the one-thread decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bzip2_magic.h"
#include "bzip2_test_support.h"
#include "files.h"
#include "piece_decoding.h"
#include "piece_formats.h"
#include "process_runner.h"
#include "quorvale/errors.h"
#include "shell_in.h"
#include "stream_decoder.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::Decoded;
using test::DecodeOnThreads;
using test::DecodeWhole;
using test::Next;
using test::PostRuns;
using test::Posts;
using test::TempFolder;

// The pieces' format driven in order by the rules a caller keeps: cut all
// of `coded`, `chunk` bytes at a time; decode each piece; a piece that
// fails is joined with the next one until it decodes, or its failure is
// the stream's; each decoded piece delivered; the end checked.
Decoded DecodeByPieces(std::string_view coded, std::size_t chunk, DecoderLimits limits = {}) {
  Decoded decoded;
  const std::unique_ptr<PieceFormat> format = MakeBzip2PieceFormat(limits);
  EXPECT_FALSE(format->Restarts());
  std::vector<std::unique_ptr<CodedPiece>> pieces;
  const std::atomic<bool> stop{false};
  try {
    for (std::size_t at = 0; at < coded.size(); at += chunk) {
      EXPECT_EQ(format->Cut(coded.substr(at, chunk), false, pieces), PieceFormat::Cutting::kGoesOn);
    }
    EXPECT_EQ(format->Cut({}, true, pieces), PieceFormat::Cutting::kGoesOn);
    decoded.cut = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::unique_ptr<CodedPiece> piece = std::move(pieces[i]);
      for (;;) {
        std::string out;
        std::exception_ptr failure;
        const PieceOutcome outcome =
            format->Decode(*piece, out, kLargestDecodedPiece, stop, failure);
        if (outcome == PieceOutcome::kDecoded) {
          format->Delivered(*piece, out);
          decoded.bytes += out;
          decoded.sizes.push_back(out.size());
          break;
        }
        EXPECT_EQ(outcome, PieceOutcome::kFailed);
        EXPECT_TRUE(failure);
        std::unique_ptr<CodedPiece> joined =
            i + 1 < pieces.size() ? format->Join(*piece, *pieces[i + 1]) : nullptr;
        if (!joined) std::rethrow_exception(failure);
        piece = std::move(joined);
        ++i;
        ++decoded.joins;
      }
    }
    format->Ended();
  } catch (const EInOutError& error) {
    decoded.error = error.Detail();
  }
  return decoded;
}

// Input chunks: a byte at a time, an odd size, a read's, more than a file.
constexpr std::size_t kChunks[] = {1, 7, 256 * 1024, 64 << 20};
constexpr unsigned kThreads[] = {1, 4};

// The decodings of `coded` by pieces, in order by hand and through
// PiecesInOrder, give the bytes and the error of the one-thread decoder, and
// the error is `error`.
void ExpectAsOneThread(std::string_view coded, const std::optional<std::string>& error,
                       DecoderLimits limits = {}) {
  const Decoded whole = DecodeWhole(coded, limits);
  EXPECT_EQ(whole.error, error);
  const auto expect = [&](const Decoded& decoded) {
    EXPECT_EQ(decoded.error, error);
    if (!error) {
      EXPECT_TRUE(decoded.bytes == whole.bytes) << decoded.bytes.size() << " bytes";
    }
  };
  for (const std::size_t chunk : {std::size_t{7}, std::size_t{256 * 1024}}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    expect(DecodeByPieces(coded, chunk, limits));
  }
  for (const unsigned threads : kThreads) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    expect(DecodeOnThreads(coded, 64 * 1024, threads, limits));
  }
}

// Decoded through PiecesInOrder on each number of threads, `coded` gives
// `original`.
void ExpectOnThreads(std::string_view coded, const std::string& original) {
  for (const unsigned threads : kThreads) {
    for (const std::size_t chunk : {std::size_t{7}, std::size_t{256 * 1024}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, pulls of " + std::to_string(chunk));
      const Decoded decoded = DecodeOnThreads(coded, chunk, threads);
      EXPECT_EQ(decoded.error, std::nullopt);
      EXPECT_TRUE(decoded.bytes == original) << decoded.bytes.size() << " bytes";
    }
  }
}

// Every mark at every bit, found the slow way.
std::vector<Bzip2MarkFound> EveryMark(std::string_view bytes) {
  std::vector<Bzip2MarkFound> marks;
  for (std::uint64_t bit = 0; bit + 48 <= bytes.size() * 8; ++bit) {
    std::uint64_t bits = 0;
    for (std::uint64_t i = bit; i < bit + 48; ++i) {
      bits =
          bits << 1 |
          (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i / 8)]) >> (7 - i % 8) & 1);
    }
    if (bits == kBzip2BlockMagic) marks.push_back({Bzip2Mark::kBlock, bit});
    if (bits == kBzip2EndMagic) marks.push_back({Bzip2Mark::kEnd, bit});
  }
  return marks;
}

class Bzip2PiecesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder("quorvale-bzip2-pieces");
    text_ = new std::string(Posts(4321, 600 * 1000, PostRuns::kBroken));
    blocks_ = new std::string(Make("bzip2 -1 -c in > out", *text_));
  }

  static void TearDownTestSuite() {
    delete blocks_;
    delete text_;
    delete folder_;
  }

  // `command` run in the folder on `original` as its file `in`, and the
  // `out` it makes.
  static std::string Make(const std::string& command, const std::string& original) {
    return test::MadeFrom(*folder_, command, original);
  }

  // The bit of each block magic and end mark where bzip2 wrote one, in a
  // file bzip2 made of text that holds neither: all of them.
  static std::vector<Bzip2MarkFound> Marks() { return EveryMark(*blocks_); }

  static TempFolder* folder_;
  // 600 kB of posts, and that as bzip2 -1: six blocks.
  static std::string* text_;
  static std::string* blocks_;
};

TempFolder* Bzip2PiecesTest::folder_ = nullptr;
std::string* Bzip2PiecesTest::text_ = nullptr;
std::string* Bzip2PiecesTest::blocks_ = nullptr;

TEST(Bzip2MarkTest, FindsEachMarkAtEveryShiftInOrder) {
  std::uint32_t seed = 99;
  std::string bytes(3000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(Next(seed));
  // Marks written at each shift, one right after another, and one ending
  // at the last bit.
  const auto put = [&bytes](std::uint64_t mark, std::uint64_t at) {
    for (unsigned i = 0; i < 48; ++i) {
      const std::uint64_t bit = at + i;
      const auto mask = static_cast<char>(0x80 >> (bit % 8));
      const auto byteAt = static_cast<std::size_t>(bit / 8);
      if (mark >> (47 - i) & 1) {
        bytes[byteAt] = static_cast<char>(bytes[byteAt] | mask);
      } else {
        bytes[byteAt] = static_cast<char>(bytes[byteAt] & ~mask);
      }
    }
  };
  for (unsigned shift = 0; shift < 8; ++shift) {
    put(kBzip2BlockMagic, 1000 + 300 * shift + shift);
    put(kBzip2EndMagic, 1100 + 300 * shift + shift);
    put(kBzip2BlockMagic, 11000 + 600 * shift + shift);
  }
  put(kBzip2EndMagic, 11048);
  put(kBzip2EndMagic, bytes.size() * 8 - 48);
  const std::vector<Bzip2MarkFound> expected = EveryMark(bytes);
  ASSERT_GE(expected.size(), 26u);
  for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1001}, std::uint64_t{11001}}) {
    SCOPED_TRACE("from bit " + std::to_string(from));
    std::vector<Bzip2MarkFound> found;
    for (Bzip2MarkFound mark = FindBzip2Mark(bytes, from); mark.mark != Bzip2Mark::kNone;
         mark = FindBzip2Mark(bytes, mark.bit + 1)) {
      found.push_back(mark);
    }
    std::vector<Bzip2MarkFound> wanted;
    std::copy_if(expected.begin(), expected.end(), std::back_inserter(wanted),
                 [from](const Bzip2MarkFound& mark) { return mark.bit >= from; });
    ASSERT_EQ(found.size(), wanted.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].bit, wanted[i].bit);
      EXPECT_EQ(found[i].mark, wanted[i].mark);
    }
  }
  // A mark not yet whole is not found: the last one, less its last byte.
  const std::string_view shorter = std::string_view(bytes).substr(0, bytes.size() - 1);
  EXPECT_EQ(FindBzip2Mark(shorter, bytes.size() * 8 - 100).mark, Bzip2Mark::kNone);
}

TEST_F(Bzip2PiecesTest, ManyBlocksDecodeToTheOriginalInAnyChunks) {
  const std::vector<Bzip2MarkFound> marks = Marks();
  ASSERT_GE(marks.size(), 7u);
  for (const std::size_t chunk : kChunks) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    const Decoded decoded = DecodeByPieces(*blocks_, chunk);
    EXPECT_EQ(decoded.error, std::nullopt);
    EXPECT_TRUE(decoded.bytes == *text_) << decoded.bytes.size() << " bytes";
    // A piece for each block and one for the end; none joined.
    EXPECT_EQ(decoded.cut, marks.size());
    EXPECT_EQ(decoded.joins, 0u);
  }
  ExpectOnThreads(*blocks_, *text_);
  EXPECT_TRUE(Make("bzip2 -dc in > out", *blocks_) == *text_);
}

TEST_F(Bzip2PiecesTest, StreamsOfEveryWriterAndLevelFollowEachOther) {
  const std::string first = text_->substr(0, 250 * 1000);
  const std::string second = text_->substr(100, 120 * 1000);
  const std::string third = text_->substr(7, 330 * 1000);
  struct Row {
    const char* name;
    std::string coded;
    std::string original;
  };
  const Row rows[] = {
      {"bzip2 -1, -9, -3",
       Make("bzip2 -1 -c in > out", first) + Make("bzip2 -9 -c in > out", second) +
           Make("bzip2 -3 -c in > out", third),
       first + second + third},
      // An empty stream: a header and the end mark, no block.
      {"empty streams around one",
       Make("bzip2 -c in > out", "") + Make("bzip2 -2 -c in > out", second) +
           Make("bzip2 -c in > out", ""),
       second},
      // A stream for each block.
      {"pbzip2", Make("pbzip2 -1 -p2 -c in > out", third), third},
      {"lbzip2", Make("lbzip2 -1 -n2 -c in > out", third), third},
  };
  for (const Row& row : rows) {
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(row.name) + ", chunks of " + std::to_string(chunk));
      const Decoded decoded = DecodeByPieces(row.coded, chunk);
      EXPECT_EQ(decoded.error, std::nullopt);
      EXPECT_TRUE(decoded.bytes == row.original) << decoded.bytes.size() << " bytes";
    }
    SCOPED_TRACE(row.name);
    ExpectOnThreads(row.coded, row.original);
  }
}

TEST_F(Bzip2PiecesTest, AMarkerAndACrLfSplitBetweenBlocksComeOutWhole) {
  // A level 1 block holds about 99981 bytes of text without runs: the
  // marker where the first block ends, and a CR LF then put where the
  // second ends.
  std::string text = text_->substr(0, 3 * 99981);
  const std::size_t marker = 99981 - 5;
  text.replace(marker, 11, "Message-ID:");
  const Decoded first = DecodeByPieces(Make("bzip2 -1 -c in > out", text), 4096);
  ASSERT_GE(first.sizes.size(), 3u);
  const std::size_t crlf = first.sizes[0] + first.sizes[1] - 1;
  text.replace(crlf, 2, "\r\n");
  const std::string coded = Make("bzip2 -1 -c in > out", text);
  const Decoded decoded = DecodeByPieces(coded, 4096);
  EXPECT_EQ(decoded.error, std::nullopt);
  EXPECT_TRUE(decoded.bytes == text) << decoded.bytes.size() << " bytes";
  ASSERT_GE(decoded.sizes.size(), 3u);
  EXPECT_GT(decoded.sizes[0], marker);
  EXPECT_LT(decoded.sizes[0], marker + 11);
  EXPECT_EQ(decoded.sizes[0] + decoded.sizes[1], crlf + 1);
  EXPECT_EQ(decoded.bytes.substr(marker, 11), "Message-ID:");
  EXPECT_EQ(decoded.bytes.substr(crlf, 2), "\r\n");
  ExpectOnThreads(coded, text);
}

TEST_F(Bzip2PiecesTest, DamageAnywhereIsCorruptAsForOneThread) {
  const std::vector<Bzip2MarkFound> marks = Marks();
  ASSERT_GE(marks.size(), 3u);
  const std::uint64_t second = marks[1].bit;
  const std::uint64_t third = marks[2].bit;
  // Flips bit `bit` of a copy of the file.
  const auto flipped = [](std::string bytes, std::uint64_t bit) {
    const auto at = static_cast<std::size_t>(bit / 8);
    bytes[at] = static_cast<char>(bytes[at] ^ (0x80 >> (bit % 8)));
    return bytes;
  };
  struct Row {
    const char* name;
    std::string coded;
  };
  const Row rows[] = {
      {"a byte inside the second block", flipped(*blocks_, (second + third) / 2)},
      {"the second block's stored CRC", flipped(*blocks_, second + 48 + 5)},
      {"the second block's magic", flipped(*blocks_, second + 20)},
      {"the stream's combined CRC", flipped(*blocks_, blocks_->size() * 8 - 12)},
      {"the first of two streams' combined CRC",
       flipped(*blocks_, blocks_->size() * 8 - 12) + *blocks_},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectAsOneThread(row.coded, "corrupt bzip2 data");
  }
}

TEST_F(Bzip2PiecesTest, CutShortAnywhereIsTruncated) {
  const std::vector<Bzip2MarkFound> marks = Marks();
  ASSERT_GE(marks.size(), 3u);
  const std::size_t end = static_cast<std::size_t>(marks.back().bit / 8);
  const std::size_t cuts[] = {
      1,
      3,
      4,
      7,
      static_cast<std::size_t>(marks[1].bit / 8),
      static_cast<std::size_t>(marks[1].bit / 8) + 1,
      static_cast<std::size_t>(marks[1].bit / 8) + 5,
      static_cast<std::size_t>((marks[1].bit + marks[2].bit) / 16),
      end + 2,
      end + 7,
      blocks_->size() - 1,
  };
  for (const std::size_t size : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(size));
    ExpectAsOneThread(std::string_view(*blocks_).substr(0, size), "truncated bzip2 data");
  }
  // Inside each block's header, wherever in a byte the block starts.
  for (const Bzip2MarkFound& mark : marks) {
    SCOPED_TRACE("cut inside the header of the mark at bit " + std::to_string(mark.bit));
    ExpectAsOneThread(
        std::string_view(*blocks_).substr(0, static_cast<std::size_t>(mark.bit / 8 + 9)),
        "truncated bzip2 data");
  }
  // At each byte of the end mark, the CRC and the padding: the last block
  // ends at any bit, and the bits of the byte the input ends in are read
  // as they are.
  for (std::size_t size = end - 1; size < blocks_->size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " near the end");
    ExpectAsOneThread(std::string_view(*blocks_).substr(0, size), "truncated bzip2 data");
  }
}

TEST_F(Bzip2PiecesTest, WhatFollowsTheLastStreamIsRefusedAsForOneThread) {
  const std::string empty = Make("bzip2 -c in > out", "");
  struct Row {
    const char* name;
    std::string after;
    std::optional<std::string> error;
  };
  const Row rows[] = {
      {"garbage", "garbage\n", "corrupt bzip2 data"},
      {"a letter", "x", "corrupt bzip2 data"},
      {"zeros", std::string(1024, '\0'), "corrupt bzip2 data"},
      {"the start of a header", "BZ", "truncated bzip2 data"},
      {"a header alone", "BZh9", "truncated bzip2 data"},
      {"a header of level 0", "BZh0", "corrupt bzip2 data"},
      {"a header, then garbage", "BZh9garbage!", "corrupt bzip2 data"},
      {"a header, then part of a mark", "BZh91AY", "truncated bzip2 data"},
      {"an empty stream", empty, std::nullopt},
      {"an empty stream, cut in its CRC", empty.substr(0, empty.size() - 2),
       "truncated bzip2 data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectAsOneThread(*blocks_ + row.after, row.error);
  }
}

TEST_F(Bzip2PiecesTest, AStreamOverTheMemoryLimitIsRefusedWithTheMemoryItNeeds) {
  const std::string small = text_->substr(0, 50 * 1000);
  const std::string nine = Make("bzip2 -9 -c in > out", small);
  const std::string one = Make("bzip2 -1 -c in > out", small);
  std::string damaged = one;
  damaged[damaged.size() / 2] ^= 0x10;
  struct Row {
    const char* name;
    std::string coded;
    std::uint64_t limit;
    const char* error;
  };
  const Row rows[] = {
      {"the first stream", nine, 1 << 20, "bzip2 data that needs 3.5 MiB of memory"},
      {"a second stream", one + nine, 2 << 20, "bzip2 data that needs 3.5 MiB of memory"},
      // The damage comes first, and is the error.
      {"a second stream after damage", damaged + nine, 2 << 20, "corrupt bzip2 data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectAsOneThread(row.coded, row.error, {.memoryLimit = row.limit});
  }
  ExpectAsOneThread(one + nine, std::nullopt, {.memoryLimit = 4 << 20});
}

// The byte values whose symbol map is `ranges` (the most significant bit
// for bytes 0 to 15) and, for the first used ranges, `maps`; one value for
// each other used range.
std::string ByteValues(unsigned ranges, const std::vector<unsigned>& maps) {
  std::string values;
  std::size_t used = 0;
  for (unsigned range = 0; range < 16; ++range) {
    if ((ranges >> (15 - range) & 1) == 0) continue;
    const unsigned map = used < maps.size() ? maps[used] : 0x8000;
    ++used;
    for (unsigned low = 0; low < 16; ++low) {
      if (map >> (15 - low) & 1) values += static_cast<char>(range * 16 + low);
    }
  }
  return values;
}

// A block's symbol map follows its magic, CRC, randomised bit and origPtr:
// data of chosen byte values writes a mark there, where no block starts.
TEST_F(Bzip2PiecesTest, AMarkInABlocksSymbolMapIsNoCut) {
  struct Row {
    const char* name;
    std::string values;
    Bzip2Mark mark;
  };
  const Row rows[] = {
      // 0x3141, then 0x5926 and 0x5359: the block magic.
      {"the block magic", ByteValues(0x3141, {0x5926, 0x5359}), Bzip2Mark::kBlock},
      // 0x1772, then 0x4538 and 0x5090: the end mark.
      {"the end mark", ByteValues(0x1772, {0x4538, 0x5090}), Bzip2Mark::kEnd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::uint32_t seed = 5;
    // Two blocks of level 1, each holding every value, and no value twice
    // in a row: four would add the length of their run to the values.
    std::string data = row.values;
    while (data.size() < 150 * 1000) {
      const char value = row.values[Next(seed) % row.values.size()];
      if (value != data.back()) data += value;
    }
    const std::string marked = Make("bzip2 -1 -c in > out", data);
    const std::string before = Make("bzip2 -3 -c in > out", text_->substr(0, 200 * 1000));
    const std::string after = Make("bzip2 -1 -c in > out", text_->substr(9, 150 * 1000));
    const std::string coded = before + marked + after;
    // Each block magic of the marked stream is followed 105 bits on by the
    // mark in its symbol map.
    const std::vector<Bzip2MarkFound> marks = EveryMark(marked);
    std::size_t inMaps = 0;
    for (const Bzip2MarkFound& found : marks) {
      if (found.mark != Bzip2Mark::kBlock) continue;
      const bool inMap = std::any_of(marks.begin(), marks.end(), [&](const Bzip2MarkFound& m) {
        return m.mark == row.mark && m.bit == found.bit + 105;
      });
      if (inMap) ++inMaps;
    }
    EXPECT_EQ(inMaps, 2u);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      const Decoded decoded = DecodeByPieces(coded, chunk);
      EXPECT_EQ(decoded.error, std::nullopt);
      EXPECT_TRUE(decoded.bytes ==
                  text_->substr(0, 200 * 1000) + data + text_->substr(9, 150 * 1000));
      // Each false cut was joined again.
      EXPECT_GE(decoded.joins, 2u);
    }
    ExpectOnThreads(coded, text_->substr(0, 200 * 1000) + data + text_->substr(9, 150 * 1000));
    // Damage after a false cut is still the error.
    std::string damaged = coded;
    damaged[before.size() + marked.size() / 4] ^= 0x10;
    ExpectAsOneThread(damaged, "corrupt bzip2 data");
  }
}

TEST_F(Bzip2PiecesTest, DecodingStopsWhenAsked) {
  const std::unique_ptr<PieceFormat> format = MakeBzip2PieceFormat({});
  std::vector<std::unique_ptr<CodedPiece>> pieces;
  format->Cut(*blocks_, true, pieces);
  ASSERT_GE(pieces.size(), 2u);
  const std::atomic<bool> stop{true};
  std::string out;
  std::exception_ptr failure;
  EXPECT_EQ(format->Decode(*pieces[0], out, kLargestDecodedPiece, stop, failure),
            PieceOutcome::kStopped);
  // A cap below the block's size: the piece is too large, and `out` holds the cap.
  const std::atomic<bool> go{false};
  out.clear();
  EXPECT_EQ(format->Decode(*pieces[0], out, 1000, go, failure), PieceOutcome::kTooLarge);
  EXPECT_EQ(out.size(), 1000u);
}

}  // namespace
}  // namespace quorvale
