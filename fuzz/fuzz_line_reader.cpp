// SPDX-License-Identifier: MIT
// libFuzzer target: the reader's lines and the count, at random system-read
// sizes, with short reads, from a pipe or a regular file, against a plain
// splitter that works on the whole buffer at once (the test support's
// SplitLines); the count split into small ranges on several threads, at
// random range sizes, against the same splitter, with an unreadable byte
// anywhere; and every form of the marker scan against the byte-at-a-time one.
// A source that the recogniser takes for a compressed file or an archive is
// decoded by a count from its first byte: that count is held to the same
// count split, not to the splitter.
//
// Input layout: eight parameter bytes, then the source's bytes.
//   0, 1  system read size: 1 + (b0 | b1 << 8) % 70000
//   2     short reads: each system read delivers at most 1 + (b * k) % 257
//         bytes for the kth read when b is odd; all it is asked for when even
//   3     lines read before a count: b % 8; the source is a pipe when b >= 128
//   4     threads of the split count: 2 + b % 7; the rules a user may choose:
//         Unix line ends when b & 64, any case when b & 128
//   5, 6  range size of the split count: 2 + (b5 | b6 << 8) % 4096
//   7     the unreadable byte, for the counts that have one: at b * k % (size
//         + 1) with k = 1 + source size / 256, so it falls in every range
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "marker_scan.h"
#include "memory_calls.h"
#include "packing.h"
#include "plain_lines.h"
#include "quorvale/errors.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "quorvale/system_calls.h"

namespace {

constexpr std::size_t kParameterBytes = 8;
constexpr const char* kPath = "fuzz-source";

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// Serves the source from memory, with short reads when asked to.
class MemorySource : public quorvale::test::MemoryCalls {
 public:
  MemorySource(std::string_view bytes, std::uint8_t shortReads)
      : MemoryCalls(std::string(bytes)), shortReads_(shortReads) {}

 protected:
  std::size_t PieceFor(int read) const override {
    if (shortReads_ % 2 == 0) return std::numeric_limits<std::size_t>::max();
    return 1 + (shortReads_ * static_cast<std::size_t>(read)) % 257;
  }

 private:
  std::uint8_t shortReads_;
};

void ExpectNoCode() { FUZZ_CHECK(quorvale::TakeIoCode() == 0); }

// After the last line: the end stays the end and nothing fails.
void ExpectEnd(quorvale::LineReader& reader) {
  FUZZ_CHECK(reader.AtEnd());
  FUZZ_CHECK(reader.ReadLine().empty());
  FUZZ_CHECK(reader.AtEnd());
  ExpectNoCode();
  reader.Close();
  ExpectNoCode();
}

// What a count came to: the count and what it noted, or the code of its error.
struct Outcome {
  std::int64_t count = -1;
  quorvale::IoCode code = 0;
  quorvale::RuleCounts counts;
  bool operator==(const Outcome&) const = default;
};

// Counts the source after reading `linesFirst` lines with ReadLine, which
// must be `lines`' first ones.
Outcome Count(const quorvale::ReaderOptions& options, std::size_t linesFirst,
              const std::vector<std::string_view>& lines) {
  quorvale::LineReader reader(options);
  reader.Open(kPath);
  ExpectNoCode();
  Outcome outcome;
  try {
    std::int64_t byLines = 0;
    for (std::size_t i = 0; i < linesFirst && i < lines.size(); ++i) {
      FUZZ_CHECK(!reader.AtEnd());
      quorvale::CheckIo();
      const std::string line = reader.ReadLine();
      quorvale::CheckIo();
      FUZZ_CHECK(line == lines[i]);
      byLines += quorvale::StartsWithMarker(line, options.rules.ignoreCase);
    }
    quorvale::CountNotes notes;
    outcome.count = byLines + quorvale::CountMessageIds(reader, notes);
    // Lines read whole are not in the counts by every choice of the rules.
    if (linesFirst == 0) outcome.counts = notes.counts;
    FUZZ_CHECK(notes.counts.Of(options.rules) ==
               static_cast<std::uint64_t>(outcome.count - byLines));
  } catch (const quorvale::EInOutError& error) {
    outcome.code = error.IoCode();
    reader.Close();
    quorvale::TakeIoCode();
    return outcome;
  }
  ExpectEnd(reader);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kParameterBytes) return 0;
  quorvale::ReaderOptions inOrder;
  inOrder.threads = 1;
  inOrder.rules = {(data[4] & 64) != 0, (data[4] & 128) != 0};
  inOrder.systemReadSize = 1 + (data[0] | static_cast<std::size_t>(data[1]) << 8) % 70000u;
  const std::uint8_t shortReads = data[2];
  const std::size_t linesFirst = data[3] % 8u;
  const bool pipe = data[3] >= 128;
  quorvale::ReaderOptions split = inOrder;
  split.threads = 2 + data[4] % 7u;
  split.rangeSize = 2 + (data[5] | static_cast<std::size_t>(data[6]) << 8) % 4096u;
  split.splitMinimum = 1;
  const std::string_view source(reinterpret_cast<const char*>(data) + kParameterBytes,
                                size - kParameterBytes);
  // A count from the first byte of a compressed file or an archive decodes
  // it: the plain splitter is no reference for that count, but lines read
  // whole and a count after them read the bytes as they are.
  const bool packed = quorvale::PackingOf(source.substr(0, quorvale::kLongestPackingHead)) !=
                      quorvale::Packing::kNone;
  const bool decoded = packed && linesFirst == 0;
  const std::size_t badByte = data[7] * (1 + source.size() / 256) % (source.size() + 1);

  const std::vector<std::string_view> expected = quorvale::test::SplitLines(source, inOrder.rules);
  const auto wanted = quorvale::test::CountMarkerLines(source, inOrder.rules);
  const quorvale::RuleCounts counts = quorvale::test::CountByEveryRule(source);
  MemorySource memory(source, shortReads);
  memory.pipe = pipe;
  memory.showsSize = true;
  const quorvale::ScopedSystemCalls scoped(memory);

  // Whole lines.
  {
    quorvale::LineReader reader(inOrder);
    reader.Open(kPath);
    ExpectNoCode();
    for (const std::string_view line : expected) {
      FUZZ_CHECK(!reader.AtEnd());
      FUZZ_CHECK(reader.ReadLine() == line);
      ExpectNoCode();
    }
    ExpectEnd(reader);
  }

  // The count in one pass and split, after some lines read whole, against
  // the splitter.
  const Outcome all{wanted, 0, linesFirst == 0 ? counts : quorvale::RuleCounts{}};
  const Outcome inOrderCount = Count(inOrder, linesFirst, expected);
  FUZZ_CHECK(Count(split, linesFirst, expected) == inOrderCount);
  FUZZ_CHECK(decoded || inOrderCount == all);

  // With a byte that cannot be read: its error, unless a 26 came before it.
  // Short reads stay off, as a disk gives the bytes up to a bad block whole.
  {
    MemorySource failing(source, 0);
    failing.pipe = pipe;
    failing.showsSize = true;
    failing.badByte = badByte;
    const quorvale::ScopedSystemCalls scopedFailing(failing);
    // A 26 in the first bytes ends the reading, unless the head goes on past
    // it to tell a binary header's format: a bad byte the head reads then
    // fails the count, one past it does not.
    const std::string_view beforeBad = source.substr(0, badByte);
    const bool failed = badByte < source.size() && beforeBad.find('\x1a') == std::string_view::npos;
    // What the head is told by: the bytes before the bad one, which are all
    // the reader can see, or more of them.
    const bool mayFail =
        badByte < quorvale::kLongestPackingHead &&
        (quorvale::HeadReadsPastEndMark(beforeBad) ||
         quorvale::HeadReadsPastEndMark(source.substr(0, quorvale::kLongestPackingHead)));
    const Outcome want = failed ? Outcome{-1, 1117, {}} : Outcome{wanted, 0, counts};
    const Outcome failingCount = Count(inOrder, 0, expected);
    FUZZ_CHECK(Count(split, 0, expected) == failingCount);
    FUZZ_CHECK(packed || failingCount == want ||
               (mayFail && failingCount == Outcome{-1, 1117, {}}));
  }

  // Every form of the marker scan, on the source as it stands, counting by
  // every choice of the rules and recording by each.
  const std::string copy(source);
  const quorvale::MarkerScan want = quorvale::detail::ScanForMarkersPlain(copy.data(), copy.size());
  static const std::vector<quorvale::detail::MarkerScanFunction> forms =
      quorvale::detail::RunnableMarkerScans();
  std::vector<std::size_t> wantPositions(quorvale::RecordingRoom(copy.size()));
  std::vector<std::size_t> gotPositions(wantPositions.size());
  for (const quorvale::CountRules rules : quorvale::test::kEveryCountRules) {
    const quorvale::MarkerRecording wantRecording{rules, wantPositions.data()};
    const quorvale::MarkerScan wantRecorded =
        quorvale::detail::ScanForMarkersPlain(copy.data(), copy.size(), &wantRecording);
    FUZZ_CHECK(wantRecorded.recorded == want.marked.Of(rules));
    for (const quorvale::detail::MarkerScanFunction form : forms) {
      const quorvale::MarkerScan got = form(copy.data(), copy.size(), nullptr);
      FUZZ_CHECK(got.marked == want.marked && got.endMark == want.endMark);
      const quorvale::MarkerRecording recording{rules, gotPositions.data()};
      const quorvale::MarkerScan recorded = form(copy.data(), copy.size(), &recording);
      FUZZ_CHECK(recorded.marked == want.marked && recorded.endMark == want.endMark &&
                 recorded.recorded == wantRecorded.recorded &&
                 std::equal(wantPositions.begin(), wantPositions.begin() + wantRecorded.recorded,
                            gotPositions.begin()));
    }
  }
  return 0;
}
