// SPDX-License-Identifier: MIT
// The reader's lines, at every block size, from memory and from real files.
#include "quorvale/line_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "memory_calls.h"
#include "quorvale/io_check.h"
#include "sized_options.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::MemoryCalls;
using test::SizedOptions;
using Lines = std::vector<std::string>;

// A and B stand for runs of bytes that hold no CR, LF or 26.
const std::string A = "Message-ID: <a1@example.invalid>";
const std::string B = "Subject: b";
const std::string CR = "\r";
const std::string LF = "\n";
const std::string EOFMARK = "\x1a";

struct ReaderCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

const std::vector<ReaderCase>& ReaderCases() {
  static const std::vector<ReaderCase> cases = {
      {"EmptySourceHasNoLine", "", {}},
      {"CrLfAloneIsOneEmptyLine", CR + LF, {""}},
      {"LastLineWithoutLineEnd", A, {A}},
      {"CrLfEndsALine", A + CR + LF, {A}},
      {"TwoLines", A + CR + LF + B, {A, B}},
      {"LoneLfIsAnOrdinaryByte", A + LF, {A + LF}},
      {"LfOnlyFileIsOneLine", A + LF + B + LF, {A + LF + B + LF}},
      {"LoneCrEndsALine", A + CR + B, {A, B}},
      {"LfCrIsLfThenLineEnd", A + LF + CR + B, {A + LF, B}},
      {"CrCrLfGivesAnEmptyLine", A + CR + CR + LF + B, {A, "", B}},
      {"CrLfLfStartsALineWithLf", A + CR + LF + LF + B, {A, LF + B}},
      {"EndMarkEndsTheData", A + EOFMARK + B + CR + LF, {A}},
      {"EndMarkAfterLineEnd", A + CR + EOFMARK + B, {A}},
      {"EndMarkFirstGivesNoLine", EOFMARK + A, {}},
      {"EndMarkInsideMarker", "Message" + EOFMARK + "-ID: x\r\n", {"Message"}},
      {"LoneCrs", CR + CR, {"", ""}},
      {"TrailingCrAddsNoLine", A + CR, {A}},
      {"ZeroAndHighBytesAreOrdinary",
       std::string("a\0b\x80\xff", 5) + CR + LF,
       {std::string("a\0b\x80\xff", 5)}},
      {"ByteOrderMarkStays", "\xEF\xBB\xBF" + A + CR + LF, {"\xEF\xBB\xBF" + A}},
      {"LongLineComesBackWhole",
       std::string(100000, 'x') + CR + LF + B,
       {std::string(100000, 'x'), B}},
      {"ManyShortLines",
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += std::to_string(i) + CR + LF;
         return s;
       }(),
       [] {
         Lines l;
         for (int i = 0; i < 300; ++i) l.push_back(std::to_string(i));
         return l;
       }()},
  };
  return cases;
}

// Reads as the count does: AtEnd, then ReadLine while it answered false,
// with the pending code checked after each.
Lines ReadAll(LineReader& reader) {
  Lines lines;
  for (;;) {
    const bool atEnd = reader.AtEnd();
    CheckIo();
    if (atEnd) return lines;
    lines.push_back(reader.ReadLine());
    CheckIo();
  }
}

Lines ReadAllHeads(LineReader& reader, std::size_t limit) {
  Lines heads;
  for (;;) {
    const bool atEnd = reader.AtEnd();
    CheckIo();
    if (atEnd) return heads;
    heads.emplace_back(reader.ReadLineHead(limit));
    CheckIo();
  }
}

Lines Heads(const Lines& lines, std::size_t limit) {
  Lines heads;
  // A head is at most a block long, whatever the limit asked for.
  for (const std::string& line : lines) {
    heads.push_back(line.substr(0, std::min(limit, LineReader::kBlockSize)));
  }
  return heads;
}

// A scratch file that holds `bytes`, removed with its folder.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(folder_.File("source.txt")) {
    if (!test::WriteFile(path_, bytes)) std::abort();
  }
  const std::string& path() const { return path_; }

 private:
  test::TempFolder folder_{"quorvale-reader"};
  std::string path_;
};

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7, 128};

// How the bytes reach the reader: from memory in pieces of `piece` bytes per
// system read, or (piece 0) from a real file.
struct Source {
  const char* name;
  std::size_t piece;
  std::size_t systemReadSize;
};

constexpr Source kSources[] = {
    {"memory", std::numeric_limits<std::size_t>::max(), 128 * 1024},
    {"memory in 5-byte reads", 5, 128 * 1024},
    {"real file", 0, 128 * 1024},
    {"real file in 3-byte system reads", 0, 3},
};

template <typename Read>
void ForEveryWay(const ReaderCase& c, Read read) {
  for (const Source& source : kSources) {
    for (const std::size_t blockSize : kBlockSizes) {
      SCOPED_TRACE(std::string(c.name) + ", " + source.name + ", block size " +
                   std::to_string(blockSize));
      LineReader reader(SizedOptions(blockSize, source.systemReadSize));
      if (source.piece == 0) {
        TempFile file(c.bytes);
        reader.Open(file.path());
        CheckIo();
        read(reader);
        reader.Close();
        CheckIo();
      } else {
        MemoryCalls calls(c.bytes, source.piece);
        ScopedSystemCalls use(calls);
        reader.Open("memory");
        CheckIo();
        read(reader);
        reader.Close();
        CheckIo();
        EXPECT_EQ(calls.closes, 1);
      }
    }
  }
}

TEST(LineReaderTest, LinesFollowTheByteRulesWhateverTheBlocks) {
  for (const ReaderCase& c : ReaderCases()) {
    ForEveryWay(c, [&](LineReader& reader) { EXPECT_EQ(ReadAll(reader), c.lines); });
  }
}

TEST(LineReaderTest, HeadsAreTheFirstBytesOfTheSameLines) {
  for (const ReaderCase& c : ReaderCases()) {
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{128}, std::size_t{1000}}) {
      ForEveryWay(c, [&](LineReader& reader) {
        EXPECT_EQ(ReadAllHeads(reader, limit), Heads(c.lines, limit)) << "limit " << limit;
      });
    }
  }
}

// Heads taken in bulk, one ReadLine between the bulks, as a mixed reader
// of the lines would: every line's head, in order, whatever the blocks.
Lines ReadBulkHeadsAndLines(LineReader& reader, std::size_t limit) {
  Lines heads;
  for (;;) {
    const bool atEnd = reader.AtEnd();
    CheckIo();
    if (atEnd) return heads;
    heads.push_back(reader.ReadLine().substr(0, std::min(limit, LineReader::kBlockSize)));
    CheckIo();
    reader.ReadLineHeadsWithoutReading(limit,
                                       [&](std::string_view head) { heads.emplace_back(head); });
  }
}

TEST(LineReaderTest, HeadsInBulkAreTheSameAsOneByOne) {
  for (const ReaderCase& c : ReaderCases()) {
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{11}, std::size_t{128}, std::size_t{1000}}) {
      ForEveryWay(c, [&](LineReader& reader) {
        EXPECT_EQ(ReadBulkHeadsAndLines(reader, limit), Heads(c.lines, limit)) << "limit " << limit;
      });
    }
  }
}

TEST(LineReaderTest, ErrorInTheBulkLeavesTheReaderPastTheLineItWasGiven) {
  MemoryCalls calls("one\r\ntwo\r\nthree\r\nfour\r\n");
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), "one");
  struct Stop {};
  EXPECT_THROW(reader.ReadLineHeadsWithoutReading(11,
                                                  [](std::string_view head) {
                                                    if (head == "three") throw Stop{};
                                                  }),
               Stop);
  EXPECT_EQ(reader.ReadLine(), "four");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReaderTest, ReadLineAtTheEndIsEmptyAndLeavesNoCode) {
  MemoryCalls calls(A + CR + LF);
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), A);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(TakeIoCode(), 0);
}

TEST(LineReaderTest, NoReadAfterThePhysicalEnd) {
  MemoryCalls calls(A);
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(calls.reads, 0) << "Open reads nothing";
  EXPECT_EQ(ReadAll(reader), Lines{A});
  const int readsAtEnd = calls.reads;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(calls.reads, readsAtEnd);
}

TEST(LineReaderTest, NoReadAfterTheEndMark) {
  MemoryCalls calls(A + EOFMARK + std::string(1000, 'x'), 4);
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(2, 4));
  reader.Open("memory");
  EXPECT_EQ(ReadAll(reader), Lines{A});
  const int readsAtEnd = calls.reads;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(calls.reads, readsAtEnd);
}

TEST(LineReaderTest, CrLfSplitAcrossBlocksIsOneLineEnd) {
  // A is 32 bytes: with 33-byte system reads the CR is the last byte of one
  // read and the LF the first of the next.
  MemoryCalls calls(A + CR + LF + B, A.size() + 1);
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(128, 128 * 1024));
  reader.Open("memory");
  EXPECT_EQ(ReadAll(reader), (Lines{A, B}));
}

TEST(LineReaderTest, OpenStopsThePathAtItsFirstZeroByte) {
  MemoryCalls calls("x");
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open(std::string_view("name\0rest", 9));
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.openedPath, "name");
}

TEST(LineReaderTest, MisuseOfAClosedReader) {
  LineReader reader;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 104);
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(TakeIoCode(), 104);
  EXPECT_EQ(reader.ReadLineHead(11), "");
  EXPECT_EQ(TakeIoCode(), 104);
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 103);
}

TEST(LineReaderTest, ClosedAfterCloseSoASecondCloseIsMisuse) {
  MemoryCalls calls(A);
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_FALSE(reader.IsOpen());
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 103);
  EXPECT_EQ(calls.closes, 1);
}

TEST(LineReaderTest, ReopeningReadsFromTheStartAgain) {
  const TempFile file(A + CR + LF + B);
  LineReader reader;
  for (int run = 0; run < 2; ++run) {
    reader.Open(file.path());
    CheckIo();
    EXPECT_EQ(ReadAll(reader), (Lines{A, B}));
    reader.Close();
    CheckIo();
  }
}

TEST(LineReaderTest, DestructorClosesAnOpenSourceWithoutLeavingACode) {
  MemoryCalls calls(A);
  ScopedSystemCalls use(calls);
  {
    LineReader reader;
    reader.Open("memory");
    EXPECT_FALSE(reader.AtEnd());
  }
  EXPECT_EQ(calls.closes, 1);
  EXPECT_EQ(TakeIoCode(), 0);
}

}  // namespace
}  // namespace quorvale
