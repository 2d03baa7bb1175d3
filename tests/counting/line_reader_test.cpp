// SPDX-License-Identifier: MIT
// The reader's lines, at every system-read size, from memory, pipes and real
// files.
#include "quorvale/line_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "memory_calls.h"
#include "quorvale/io_check.h"
#include "quorvale/message_count.h"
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

// `lines` follows the default rules: CR or CR LF ends a line and is left out of it, while a lone
// LF stays in the line as data. So A LF CR B gives A + LF, then B.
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
         // The 300 lines make 1390 bytes (10 of 3, 90 of 4, 200 of 5), so reads of 128 bytes cut
         // through lines.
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
    // A failed call can also answer true, as it does on a closed reader, so the code is checked
    // before the answer is used; otherwise an error would pass for a short source.
    const bool atEnd = reader.AtEnd();
    CheckIo();
    if (atEnd) return lines;
    lines.push_back(reader.ReadLine());
    CheckIo();
  }
}

// A scratch file that holds `bytes`, removed with its folder.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(folder_.File("source.txt")) {
    if (!test::WriteFile(path_, bytes)) std::abort();
  }
  const std::string& path() const { return path_; }

 private:
  // Must stay above path_: members are initialised in the order of declaration, and path_ is made
  // from folder_.
  test::TempFolder folder_{"quorvale-reader"};
  std::string path_;
};

// Since reads must not show in the lines, every case runs at these sizes.
constexpr std::size_t kSystemReadSizes[] = {1, 2, 3, 7, 128, 256 * 1024};

// How the bytes reach the reader: from memory, as a regular file or as a
// pipe that delivers `piece` bytes per system read, or from a real file.
struct Source {
  const char* name;
  enum { kMemory, kPipe, kRealFile } kind;
  std::size_t piece;
};

constexpr Source kSources[] = {
    {"memory", Source::kMemory, std::numeric_limits<std::size_t>::max()},
    {"pipe in 5-byte reads", Source::kPipe, 5},
    {"real file", Source::kRealFile, 0},
};

// Runs `read` on a fresh, opened reader for 3 sources times 6 read sizes, 18 times per case.
// `read` must therefore keep no state between calls, and must leave the reader open, because
// closing it twice leaves a code that the CheckIo after Close would find.
template <typename Read>
void ForEveryWay(const ReaderCase& c, Read read, CountRules rules = {}) {
  for (const Source& source : kSources) {
    for (const std::size_t systemReadSize : kSystemReadSizes) {
      SCOPED_TRACE(std::string(c.name) + ", " + source.name + ", system reads of " +
                   std::to_string(systemReadSize));
      ReaderOptions options = SizedOptions(systemReadSize);
      options.rules = rules;
      LineReader reader(options);
      if (source.kind == Source::kRealFile) {
        TempFile file(c.bytes);
        reader.Open(file.path());
        CheckIo();
        read(reader);
        reader.Close();
        CheckIo();
      } else {
        // Declared before `use` so that it outlives it. The reader belongs to the outer block, so
        // it has to be closed in here, while its calls still go to `calls`.
        MemoryCalls calls(c.bytes, source.piece);
        calls.pipe = source.kind == Source::kPipe;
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

TEST(LineReaderTest, LinesFollowTheByteRulesWhateverTheReads) {
  for (const ReaderCase& c : ReaderCases()) {
    ForEveryWay(c, [&](LineReader& reader) { EXPECT_EQ(ReadAll(reader), c.lines); });
  }
}

// The count is the lines' reference: after any number of lines read whole,
// those that begin with the marker and the count of the rest are the marked
// lines of the whole source, so the lines end where the count's do.
TEST(LineReaderTest, LinesReadAndTheCountOfTheRestAddUpToTheMarkedLines) {
  for (const ReaderCase& c : ReaderCases()) {
    std::int32_t marked = 0;
    for (const std::string& line : c.lines) marked += StartsWithMarker(line);
    // Short cases repeat a value: two lines give 0, 1, 1 and 2, while ManyShortLines gives 0, 1,
    // 150 and 300.
    const std::size_t half = c.lines.size() / 2;
    for (const std::size_t first : {std::size_t{0}, std::size_t{1}, half, c.lines.size()}) {
      // A source without lines still gets the 1 from the list, which would index past the end of
      // c.lines.
      if (first > c.lines.size()) continue;
      SCOPED_TRACE(std::to_string(first) + " lines read first");
      ForEveryWay(c, [&](LineReader& reader) {
        std::int32_t byLines = 0;
        for (std::size_t i = 0; i < first; ++i) {
          const std::string line = reader.ReadLine();
          CheckIo();
          EXPECT_EQ(line, c.lines[i]);
          byLines += StartsWithMarker(line);
        }
        // CountMessageIds goes on where ReadLine stopped. For A CR LF B the sum is 0 + 1 with no
        // line read first, and 1 + 0 with one.
        EXPECT_EQ(byLines + CountMessageIds(reader), marked);
        EXPECT_TRUE(reader.AtEnd());
        CheckIo();
      });
    }
  }
}

// A LF CR B gave two lines under the default rules; here the LF ends A and the CR ends an empty
// line. CR LF must still be taken as a pair, or an empty line would appear between A and B.
TEST(LineReaderTest, UnixLineEndsEndALineAtEveryLfAndCrLfOnce) {
  const ReaderCase cases[] = {
      {"LfEndsALine", A + LF + B, {A, B}},
      {"LfOnlyFile", A + LF + B + LF, {A, B}},
      {"CrLfIsStillOneLineEnd", A + CR + LF + B, {A, B}},
      {"LfCrIsTwoLineEnds", A + LF + CR + B, {A, "", B}},
      {"LfLfGivesAnEmptyLine", A + LF + LF + B, {A, "", B}},
      {"CrLfLfGivesAnEmptyLine", A + CR + LF + LF + B, {A, "", B}},
      {"LoneCrStillEndsALine", A + CR + B, {A, B}},
      {"EndMarkStillEndsTheData", A + LF + EOFMARK + B + LF, {A}},
  };
  for (const ReaderCase& c : cases) {
    ForEveryWay(c, [&](LineReader& reader) { EXPECT_EQ(ReadAll(reader), c.lines); }, {true, false});
  }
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
  // Includes whatever read found the end. The calls below must answer from what the reader
  // remembers, since another read on a terminal, for example, could wait for new input.
  const int readsAtEnd = calls.reads;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(calls.reads, readsAtEnd);
}

TEST(LineReaderTest, NoReadAfterTheEndMark) {
  // A fills the first eight 4-byte reads, and the mark is the first byte of the ninth. That leaves
  // 997 bytes unread, so a reader that went on past the mark would show in calls.reads.
  MemoryCalls calls(A + EOFMARK + std::string(1000, 'x'), 4);
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(4));
  reader.Open("memory");
  EXPECT_EQ(ReadAll(reader), Lines{A});
  const int readsAtEnd = calls.reads;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(calls.reads, readsAtEnd);
}

TEST(LineReaderTest, CrLfSplitAcrossReadsIsOneLineEnd) {
  // A is 32 bytes: with 33-byte system reads the CR is the last byte of one
  // read and the LF the first of the next.
  MemoryCalls calls(A + CR + LF + B, A.size() + 1);
  ScopedSystemCalls use(calls);
  // Far larger than the 33-byte pieces, so the pieces alone decide where the split falls.
  LineReader reader(SizedOptions(128 * 1024));
  reader.Open("memory");
  // If the CR were forgotten between the two reads, the LF would count as data and the second line
  // would be LF + B.
  EXPECT_EQ(ReadAll(reader), (Lines{A, B}));
}

TEST(LineReaderTest, OpenStopsThePathAtItsFirstZeroByte) {
  MemoryCalls calls("x");
  ScopedSystemCalls use(calls);
  LineReader reader;
  // The explicit length of 9 keeps the zero byte and "rest" in the view; built from the literal
  // alone, it would already end at "name".
  reader.Open(std::string_view("name\0rest", 9));
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.openedPath, "name");
}

TEST(LineReaderTest, MisuseOfAClosedReader) {
  LineReader reader;
  // The answer is the same as for an empty source, so only the code tells the two apart.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 104);
  EXPECT_EQ(reader.ReadLine(), "");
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
  // The second Open uses the same reader, so it must drop the end state and any bytes left from
  // the first run.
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
    // Open reads nothing, so this call makes the first read, and the destructor then meets a
    // source with data still unread.
    EXPECT_FALSE(reader.AtEnd());
  }
  EXPECT_EQ(calls.closes, 1);
  EXPECT_EQ(TakeIoCode(), 0);
}

}  // namespace
}  // namespace quorvale
