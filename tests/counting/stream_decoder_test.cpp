// SPDX-License-Identifier: MIT
// The stream decoders, fed files that the real tools make at test time: whole,
// in pieces, concatenated, cut short, followed by garbage or zeros, with a
// checksum flipped, and over a memory limit.
#include "stream_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "quorvale/errors.h"
#include "shell_in.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::TempFolder;

// Input pieces: a byte at a time, an odd size, a large one.
constexpr std::size_t kPieceSizes[] = {1, 7, 64 * 1024};
// Output room: a byte at a time, and the reader's block.
constexpr std::size_t kOutRooms[] = {1, 256 * 1024};

// Varied text, then bytes that do not compress, then text again: more than
// one block of output, and for compress a full table and a CLEAR after it.
std::string Original(std::uint32_t seed, int posts) {
  std::string text;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  for (int i = 0; i < posts; ++i) {
    text += "Message-ID: <" + std::to_string(i) + "@example.invalid>\r\nSubject: ";
    for (int j = 0; j < 50; ++j) text += static_cast<char>('a' + next() % 26);
    text += "\r\n\r\nbody\r\n";
    if (i == posts * 2 / 3) {
      for (int j = 0; j < 60000; ++j) text += static_cast<char>(next() & 0xff);
    }
  }
  return text;
}

// What decoding `bytes` as `packing` gives, `piece` input bytes at a time
// into `room` bytes of output, or the words of the EInOutError it raised.
struct Decoded {
  std::string bytes;
  std::optional<std::string> error;
};

Decoded Decode(Packing packing, std::string_view bytes, std::size_t piece = 64 * 1024,
               std::size_t room = 256 * 1024, DecoderLimits limits = {}) {
  Decoded decoded;
  std::size_t at = 0;
  try {
    DecodedBlocks blocks(packing, MakeStreamDecoder(packing, limits), [&] {
      const std::string_view next = bytes.substr(at, piece);
      at += next.size();
      return next;
    });
    std::vector<char> out(room);
    for (std::size_t made = blocks.DecodeInto(out.data(), room); made != 0;
         made = blocks.DecodeInto(out.data(), room)) {
      decoded.bytes.append(out.data(), made);
    }
    // Once ended, it stays ended.
    EXPECT_EQ(blocks.DecodeInto(out.data(), room), 0u);
  } catch (const EInOutError& error) {
    decoded.error = error.Detail();
  }
  return decoded;
}

// One file of each format, as its tool makes it.
struct Format {
  const char* name;  // of the file, and of the row
  Packing packing;
  const char* command;  // makes `out` from `in`
  const char* words;    // the format in the words of an error
};

const Format kFormats[] = {
    {"gzip", Packing::kGzip, "gzip -c in > out", "gzip"},
    {"xz", Packing::kXz, "xz -c in > out", "xz"},
    {"lzma", Packing::kLzma, "xz --format=lzma -c in > out", "lzma"},
    {"lzip", Packing::kLzip, "lzip -c in > out", "lzip"},
    // Members of 64 KiB of data each.
    {"plzip", Packing::kLzip, "plzip -B 65536 -c in > out", "lzip"},
    {"zstd", Packing::kZstd, "zstd -q -c in > out", "zstd"},
    // A skippable frame in front of each frame.
    {"pzstd", Packing::kZstd, "pzstd -q -p 2 -c in > out", "zstd"},
    {"bzip2", Packing::kBzip2, "bzip2 -c in > out", "bzip2"},
    {"lz4", Packing::kLz4, "lz4 -q -c in > out", "lz4"},
    // Blocks of 64 KiB, each with its checksum, and the content's size.
    {"lz4-checked", Packing::kLz4, "lz4 -q -B4 -BX --content-size -c in > out", "lz4"},
    {"lz4-legacy", Packing::kLz4Legacy, "lz4 -q -l -c in > out", "lz4"},
    {"compress", Packing::kCompress, "compress -c in > out", "compress"},
};

// The files of every format, made once for the suite: of a first and a
// second original.
class StreamDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder("quorvale-decoders");
    first_ = new std::string(Original(12345, 3000));
    second_ = new std::string(Original(777, 700));
    files_ = new std::vector<std::array<std::string, 2>>;
    for (const Format& format : kFormats) {
      files_->push_back({Make(format.command, *first_), Make(format.command, *second_)});
    }
  }

  static void TearDownTestSuite() {
    delete files_;
    delete second_;
    delete first_;
    delete folder_;
  }

  // `command` run in the folder on `original` as its file `in`, and the
  // `out` it makes.
  static std::string Make(const std::string& command, const std::string& original) {
    return test::MadeFrom(*folder_, command, original);
  }

  static const std::string& File(std::size_t format, std::size_t which = 0) {
    return (*files_)[format][which];
  }

  static TempFolder* folder_;
  static std::string* first_;
  static std::string* second_;
  static std::vector<std::array<std::string, 2>>* files_;
};

TempFolder* StreamDecoderTest::folder_ = nullptr;
std::string* StreamDecoderTest::first_ = nullptr;
std::string* StreamDecoderTest::second_ = nullptr;
std::vector<std::array<std::string, 2>>* StreamDecoderTest::files_ = nullptr;

std::string Corrupt(const char* words) { return std::string("corrupt ") + words + " data"; }
std::string Truncated(const char* words) { return std::string("truncated ") + words + " data"; }

TEST_F(StreamDecoderTest, EachFormatDecodesToItsOriginalInAnyPiecesAndRoom) {
  for (std::size_t f = 0; f < std::size(kFormats); ++f) {
    for (const std::size_t piece : kPieceSizes) {
      for (const std::size_t room : kOutRooms) {
        SCOPED_TRACE(std::string(kFormats[f].name) + ", pieces of " + std::to_string(piece) +
                     ", room " + std::to_string(room));
        const Decoded decoded = Decode(kFormats[f].packing, File(f), piece, room);
        EXPECT_EQ(decoded.error, std::nullopt);
        EXPECT_TRUE(decoded.bytes == *first_) << decoded.bytes.size() << " bytes";
      }
    }
  }
}

TEST_F(StreamDecoderTest, ConcatenatedStreamsDecodeToBoth) {
  for (std::size_t f = 0; f < std::size(kFormats); ++f) {
    const Format& format = kFormats[f];
    // A compress stream has no end of its own: a second one's header would
    // be read as codes of the first.
    if (format.packing == Packing::kCompress) continue;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64 * 1024}}) {
      SCOPED_TRACE(std::string(format.name) + ", pieces of " + std::to_string(piece));
      const Decoded decoded = Decode(format.packing, File(f) + File(f, 1), piece);
      // Lzma alone is one stream, with nothing after it.
      if (format.packing == Packing::kLzma) {
        EXPECT_EQ(decoded.error, Corrupt(format.words));
        continue;
      }
      EXPECT_EQ(decoded.error, std::nullopt);
      EXPECT_TRUE(decoded.bytes == *first_ + *second_) << decoded.bytes.size() << " bytes";
    }
  }
}

TEST_F(StreamDecoderTest, LegacyAndFrameLz4FollowEachOtherEitherWay) {
  const std::size_t frame = 8;
  const std::size_t legacy = 10;
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"frame, then legacy", File(frame) + File(legacy, 1)},
      {"legacy, then frame", File(legacy) + File(frame, 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Decoded decoded = Decode(Packing::kLz4, row.bytes, 7);
    EXPECT_EQ(decoded.error, std::nullopt);
    EXPECT_TRUE(decoded.bytes == *first_ + *second_) << decoded.bytes.size() << " bytes";
  }
}

TEST_F(StreamDecoderTest, CutShortIsTruncated) {
  for (std::size_t f = 0; f < std::size(kFormats); ++f) {
    const Format& format = kFormats[f];
    const std::string& whole = File(f);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{2}, whole.size() / 2, whole.size() - 1}) {
      SCOPED_TRACE(std::string(format.name) + " cut to " + std::to_string(size));
      const Decoded decoded = Decode(format.packing, std::string_view(whole).substr(0, size), 7);
      // Compress has no end mark: a cut after its header is told only by
      // bits that its writer would not have left over, so it is truncated
      // or, cut between codes, a shorter stream decoded to a prefix.
      if (format.packing == Packing::kCompress && size > 3 && !decoded.error) {
        EXPECT_TRUE(first_->compare(0, decoded.bytes.size(), decoded.bytes) == 0);
        EXPECT_LT(decoded.bytes.size(), first_->size());
        continue;
      }
      EXPECT_EQ(decoded.error, Truncated(format.words));
    }
  }
}

TEST_F(StreamDecoderTest, WhatFollowsTheLastStreamIsCorruptButAllowedPadding) {
  // Zeros in fours: gzip allows any number, xz stream padding in fours only.
  for (std::size_t f = 0; f < std::size(kFormats); ++f) {
    const Format& format = kFormats[f];
    // Compress has no end to tell what follows it by.
    if (format.packing == Packing::kCompress) continue;
    const bool zerosAllowed = format.packing == Packing::kGzip || format.packing == Packing::kXz;
    struct Row {
      const char* name;
      std::string after;
      bool allowed;
    };
    const Row rows[] = {
        {"garbage", "garbage\n", false},
        {"a letter", "x", false},
        {"1024 zeros", std::string(1024, '\0'), zerosAllowed},
        {"4 zeros", std::string(4, '\0'), zerosAllowed},
        {"3 zeros", std::string(3, '\0'), format.packing == Packing::kGzip},
        {"zeros, then a letter", std::string(8, '\0') + "x", false},
        // liblzma's lzip decoder passes over what looks like the start of a
        // magic after a member.
        {"the start of lzip's magic", "LZI", false},
        {"the start of xz's magic",
         "\xfd"
         "7z",
         false},
    };
    for (const Row& row : rows) {
      for (const std::size_t piece : {std::size_t{1}, std::size_t{64 * 1024}}) {
        SCOPED_TRACE(std::string(format.name) + " and " + row.name + ", pieces of " +
                     std::to_string(piece));
        const Decoded decoded = Decode(format.packing, File(f) + row.after, piece);
        if (row.allowed) {
          EXPECT_EQ(decoded.error, std::nullopt);
          EXPECT_TRUE(decoded.bytes == *first_);
          continue;
        }
        // After a legacy frame, fewer than four bytes are the start of a
        // block's size, and the start of its own magic the start of a
        // member or stream: cut short, not yet wrong.
        if ((format.packing == Packing::kLz4Legacy && row.after.size() < 4) ||
            (format.packing == Packing::kLzip && row.after == "LZI") ||
            (format.packing == Packing::kXz && row.after == "\xfd"
                                                            "7z")) {
          EXPECT_EQ(decoded.error, Truncated(format.words));
          continue;
        }
        EXPECT_EQ(decoded.error, Corrupt(format.words));
      }
    }
  }
}

// In place of a distance from the end: xz's block check, found by its index.
constexpr std::size_t kXzBlockCheck = 0;

TEST_F(StreamDecoderTest, AFlippedChecksumByteIsCorrupt) {
  struct Row {
    std::size_t format;
    const char* what;
    std::size_t fromEnd;  // the byte flipped, counted back from the end
  };
  const Row rows[] = {
      {0, "gzip's CRC-32", 8},
      {0, "gzip's length", 4},
      {1, "xz's stream footer CRC-32", 12},
      {1, "xz's block check, the last byte of its CRC-64", kXzBlockCheck},
      {3, "lzip's CRC-32", 20},
      {3, "lzip's member size", 1},
      {5, "zstd's content checksum", 1},
      {7, "bzip2's stream CRC", 2},
      {8, "lz4's content checksum", 1},
      {9, "lz4's last block checksum", 4 + 4 + 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = File(row.format);
    std::size_t fromEnd = row.fromEnd;
    if (fromEnd == kXzBlockCheck) {
      // The footer's backward size gives the index's: (stored + 1) * 4 bytes.
      std::uint32_t stored = 0;
      for (std::size_t i = 4; i-- > 0;) {
        stored = stored << 8 | static_cast<unsigned char>(bytes[bytes.size() - 8 + i]);
      }
      fromEnd = 12 + (std::size_t{stored} + 1) * 4 + 1;
    }
    bytes[bytes.size() - fromEnd] ^= 0x01;
    const Decoded decoded = Decode(kFormats[row.format].packing, bytes);
    EXPECT_EQ(decoded.error, Corrupt(kFormats[row.format].words));
  }
}

// compress -b9 writes a code too wide for its 9 bits once its table is
// full; its own reader and gzip's refuse the file, and so does this one,
// rather than decode it to other bytes.
TEST_F(StreamDecoderTest, CompressOfNineBitsPastAFullTableIsCorrupt) {
  const std::string bytes = Make("compress -b9 -c in > out", *first_);
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(Decode(Packing::kCompress, bytes).error, Corrupt("compress"));
  const std::string small = first_->substr(0, 200);
  EXPECT_TRUE(Decode(Packing::kCompress, Make("compress -b9 -c in > out", small)).bytes == small);
}

// An xz stream whose check is of a type liblzma does not know would be
// decoded with no check made.
TEST_F(StreamDecoderTest, AnXzCheckOfAnUnknownTypeIsCorrupt) {
  std::string bytes = Make("xz --check=crc32 -c in > out", *first_);
  ASSERT_GT(bytes.size(), 24u);
  // The check type, the second byte of the stream flags (0x01 for CRC-32),
  // in the header and the footer, and the CRC-32 that covers each made
  // right again: the flags alone in the header, the backward size and the
  // flags in the footer.
  const auto setCheck = [&bytes](std::size_t checkAt, std::size_t coveredFrom, std::size_t crcAt) {
    bytes[checkAt] = 0x02;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + coveredFrom),
              static_cast<uInt>(checkAt + 1 - coveredFrom)));
    for (std::size_t i = 0; i < 4; ++i) bytes[crcAt + i] = static_cast<char>(crc >> (8 * i));
  };
  setCheck(7, 6, 8);
  setCheck(bytes.size() - 3, bytes.size() - 8, bytes.size() - 12);
  EXPECT_EQ(Decode(Packing::kXz, bytes).error, Corrupt("xz"));
}

TEST_F(StreamDecoderTest, DataOverTheMemoryLimitIsRefusedWithTheMemoryItNeeds) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Row {
    const char* command;
    Packing packing;
    std::uint64_t limit;
    const char* error;
  };
  const Row rows[] = {
      // liblzma counts its 64 MiB dictionary and about 0.1 MiB besides.
      {"xz -9 -c in > out", Packing::kXz, 16 * kMiB, "xz data that needs 64.1 MiB of memory"},
      {"xz --format=lzma -9 -c in > out", Packing::kLzma, 16 * kMiB,
       "lzma data that needs 64.1 MiB of memory"},
      // Lzip fits its dictionary to the data; liblzma counts its decoder's
      // tables besides, which hold pointers.
      {"lzip -9 -c in > out", Packing::kLzip, 64 * 1024,
       sizeof(void*) == 4 ? "lzip data that needs 207.8 KiB of memory"
                          : "lzip data that needs 207.9 KiB of memory"},
      // From a pipe, whose size it cannot know, zstd takes the whole window
      // of --long=28, 2^28 bytes.
      {"zstd -q --long=28 -c < in > out", Packing::kZstd, 16 * kMiB,
       "zstd data that needs 256 MiB of memory"},
      {"bzip2 -9 -c in > out", Packing::kBzip2, kMiB, "bzip2 data that needs 3.5 MiB of memory"},
      {"bzip2 -1 -c in > out", Packing::kBzip2, 256 * 1024,
       "bzip2 data that needs 488.3 KiB of memory"},
      // Lz4 fits the block size to the data too: here 256 KiB.
      {"lz4 -q -B7 -c in > out", Packing::kLz4, 128 * 1024,
       "lz4 data that needs 256 KiB of memory"},
      // A legacy block decodes to 8 MiB, from at most a little more.
      {"lz4 -q -l -c in > out", Packing::kLz4Legacy, kMiB, "lz4 data that needs 16 MiB of memory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string bytes = Make(row.command, *second_);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64 * 1024}}) {
      EXPECT_EQ(Decode(row.packing, bytes, piece, 256 * 1024, {row.limit}).error, row.error);
    }
    // The same data within a limit that holds it decodes.
    EXPECT_TRUE(Decode(row.packing, bytes).bytes == *second_);
  }
}

// The CRC-32 of gzip's header CRC, bit by bit.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

TEST_F(StreamDecoderTest, GzipHeadersAreReadWhereverTheyAreSplitAndChecked) {
  // gzip -n writes ten bytes of header only; its deflate data and trailer
  // go behind headers made here.
  const std::string body = Make("gzip -n -c in > out", *first_).substr(10);
  using namespace std::string_literals;
  // FHCRC, FEXTRA, FNAME and FCOMMENT; a time, XFL, OS; the three fields.
  const std::string full =
      "\x1f\x8b\x08\x1e\x01\x02\x03\x04\x00\x03"s + "\x03\x00"s + "abc" + "name\0"s + "note\0"s;
  const std::uint32_t crc = Crc32(full);
  const std::string withCrc =
      full + static_cast<char>(crc & 0xff) + static_cast<char>(crc >> 8 & 0xff);
  std::string wrongCrc = withCrc;
  wrongCrc.back() ^= 0x01;
  std::string reserved = withCrc;
  reserved[3] |= 0x20;
  std::string method = withCrc;
  method[2] = 0x07;
  struct Row {
    const char* name;
    std::string header;
    bool good;
  };
  const Row rows[] = {
      {"every field and a right header CRC", withCrc, true},
      {"a wrong header CRC", wrongCrc, false},
      {"a reserved flag", reserved, false},
      {"a method other than deflate", method, false},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : kPieceSizes) {
      SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
      // The member twice: the second header is read after a first member.
      const std::string member = row.header + body;
      const Decoded decoded = Decode(Packing::kGzip, member + member, piece);
      if (row.good) {
        EXPECT_EQ(decoded.error, std::nullopt);
        EXPECT_TRUE(decoded.bytes == *first_ + *first_);
        continue;
      }
      EXPECT_EQ(decoded.error, "corrupt gzip data");
    }
  }
}

TEST_F(StreamDecoderTest, RawDeflateEndsAtItsFinalBlockAndLeavesWhatFollows) {
  // Gzip's deflate data, behind its ten bytes of header (gzip -n), then its
  // trailer and more: none of it the deflate's.
  const std::string gzip = Make("gzip -n -c in > out", *first_);
  const std::string deflate = gzip.substr(10, gzip.size() - 18);
  const std::string after = gzip.substr(gzip.size() - 8) + "NEXT";
  const std::string bytes = deflate + after;
  for (const std::size_t piece : kPieceSizes) {
    for (const std::size_t room : kOutRooms) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", room " + std::to_string(room));
      const auto decoder = MakeRawDeflateDecoder();
      std::string decoded;
      std::vector<char> out(room);
      std::size_t at = 0;
      for (;;) {
        const std::string_view in = std::string_view(bytes).substr(at, piece);
        const DecodeStep step =
            decoder->Decode(in, out.data(), room, at + in.size() == bytes.size());
        at += step.taken;
        decoded.append(out.data(), step.made);
        if (step.ended) break;
        ASSERT_TRUE(step.taken != 0 || step.made != 0) << "stalled at " << at;
      }
      EXPECT_TRUE(decoded == *first_) << decoded.size() << " bytes";
      EXPECT_EQ(bytes.substr(at), after);
    }
  }
}

TEST_F(StreamDecoderTest, RawDeflateCutShortOrWrongIsRefused) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Row rows[] = {
      {"cut short", Make("gzip -n -c in > out", *first_).substr(10, 1000), "truncated zip data"},
      // A final block of the reserved type 3.
      {"a reserved block type", "\x07\x00\x00\x00", "corrupt zip data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::size_t at = 0;
    DecodedBlocks blocks(Packing::kZip, MakeRawDeflateDecoder(), [&] {
      const std::string_view next = std::string_view(row.bytes).substr(at, 7);
      at += next.size();
      return next;
    });
    std::optional<std::string> error;
    std::vector<char> out(256 * 1024);
    try {
      while (blocks.DecodeInto(out.data(), out.size()) != 0) {
      }
    } catch (const EInOutError& raised) {
      error = raised.Detail();
    }
    EXPECT_EQ(error, row.error);
  }
}

TEST(MemoryWordsTest, SaysASizeInItsLargestWholeUnit) {
  struct Row {
    std::uint64_t bytes;
    const char* words;
  };
  const Row rows[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {12, "12 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {300 * 1024, "300 KiB"},
      {1075, "1 KiB"},              // 1.0498: rounded to whole
      {1126, "1.1 KiB"},            // 1.0996
      {(1 << 20) - 1, "1024 KiB"},  // not yet 1 MiB, rounded up
      {64 << 20, "64 MiB"},
      {std::uint64_t{3} << 29, "1.5 GiB"},
      {std::uint64_t{1} << 40, "1 TiB"},
      {UINT64_MAX, "16 EiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(MemoryWords(row.bytes), row.words);
  }
}

}  // namespace
}  // namespace quorvale
