// SPDX-License-Identifier: MIT
// libFuzzer target: the reader's lines, line heads and count, at random block
// and system-read sizes, with short reads and with the count's runs mapped at
// random sizes, against a plain splitter that
// works on the whole buffer at once (the test support's SplitLines); the
// count's marker scan against the reader's own lines; and every form of the
// marker scan against the byte-at-a-time one.
//
// Input layout: seven parameter bytes, then the source's bytes.
//   0     block size: 1 + b % 128
//   1, 2  system read size: 1 + (b1 | b2 << 8) % 70000
//   3     head limit: b % 129 (0 to 128)
//   4     short reads: each system read delivers at most 1 + (b * k) % 257
//         bytes for the kth read when b is odd; all it is asked for when even
//   5     which lines the mixed pass takes as heads, one bit per line; its
//         low three bits also say how many lines are read before a count
//   6     mapping: when b % 4 is not 0, the source can be mapped and the
//         count maps 1 + (b * 16) % 4096 bytes at a time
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
#include "plain_lines.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "quorvale/system_calls.h"

namespace {

constexpr std::size_t kParameterBytes = 7;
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
  FUZZ_CHECK(reader.ReadLineHead(quorvale::LineReader::kBlockSize).empty());
  FUZZ_CHECK(reader.AtEnd());
  ExpectNoCode();
  reader.Close();
  ExpectNoCode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kParameterBytes) return 0;
  quorvale::ReaderOptions options;
  options.blockSize = 1 + data[0] % 128u;
  options.systemReadSize = 1 + (data[1] | static_cast<std::size_t>(data[2]) << 8) % 70000u;
  const std::size_t headLimit = data[3] % 129u;
  const std::uint8_t shortReads = data[4];
  const std::uint8_t headLines = data[5];
  const bool mapped = data[6] % 4 != 0;
  options.mapSize = mapped ? 1 + (data[6] * std::size_t{16}) % 4096 : 0;
  const std::string_view source(reinterpret_cast<const char*>(data) + kParameterBytes,
                                size - kParameterBytes);

  const std::vector<std::string_view> expected = quorvale::test::SplitLines(source);
  MemorySource memory(source, shortReads);
  memory.mappable = mapped;
  const quorvale::ScopedSystemCalls scoped(memory);

  // Whole lines.
  {
    quorvale::LineReader reader(options);
    reader.Open(kPath);
    ExpectNoCode();
    for (const std::string_view line : expected) {
      FUZZ_CHECK(!reader.AtEnd());
      FUZZ_CHECK(reader.ReadLine() == line);
      ExpectNoCode();
    }
    ExpectEnd(reader);
  }

  // Heads and whole lines mixed, without asking AtEnd first, as a caller may.
  {
    quorvale::LineReader reader(options);
    reader.Open(kPath);
    ExpectNoCode();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if ((headLines >> (i % 8)) & 1) {
        const std::string_view head = reader.ReadLineHead(headLimit);
        FUZZ_CHECK(head == expected[i].substr(0, headLimit));
      } else {
        FUZZ_CHECK(reader.ReadLine() == expected[i]);
      }
      ExpectNoCode();
    }
    ExpectEnd(reader);
  }

  // Heads in bulk between whole lines, as the count takes them.
  {
    quorvale::LineReader reader(options);
    reader.Open(kPath);
    ExpectNoCode();
    std::size_t i = 0;
    for (std::size_t step = 0; i < expected.size(); ++step) {
      // The bulk passes nothing where a line needs a system read: a whole
      // line is read then.
      std::size_t passed = 0;
      if ((headLines >> (step % 8)) & 1) {
        passed = reader.ReadLineHeadsWithoutReading(headLimit, [&](std::string_view head) {
          FUZZ_CHECK(i < expected.size());
          FUZZ_CHECK(head == expected[i].substr(0, headLimit));
          ++i;
        });
      }
      if (passed == 0) {
        FUZZ_CHECK(reader.ReadLine() == expected[i]);
        ++i;
      }
      ExpectNoCode();
    }
    ExpectEnd(reader);
  }

  // The count, against the splitter.
  const auto wanted = std::count_if(expected.begin(), expected.end(), [](std::string_view line) {
    return quorvale::StartsWithMarker(line);
  });
  {
    quorvale::LineReader reader(options);
    reader.Open(kPath);
    ExpectNoCode();
    FUZZ_CHECK(quorvale::CountMessageIds(reader) == wanted);
    ExpectEnd(reader);
  }

  // The count against the reader's own lines: the first ones read whole and
  // tested one by one, the rest counted, and the same sum.
  {
    quorvale::LineReader reader(options);
    reader.Open(kPath);
    ExpectNoCode();
    std::int64_t byLines = 0;
    for (unsigned i = 0; i < (headLines & 7u) && !reader.AtEnd(); ++i) {
      byLines += quorvale::StartsWithMarker(reader.ReadLine());
      ExpectNoCode();
    }
    ExpectNoCode();
    FUZZ_CHECK(byLines + quorvale::CountMessageIds(reader) == wanted);
    ExpectEnd(reader);
  }

  // Every form of the marker scan, on the source as it stands.
  {
    const std::string copy(source);
    const quorvale::MarkerScan want =
        quorvale::detail::ScanForMarkersPlain(copy.data(), copy.size());
    for (const quorvale::detail::MarkerScanFunction form :
         {quorvale::detail::ScanForMarkersPortable, quorvale::detail::BaselineMarkerScan(),
          quorvale::detail::WidestMarkerScan()}) {
      const quorvale::MarkerScan got = form(copy.data(), copy.size());
      FUZZ_CHECK(got.marked == want.marked && got.endMark == want.endMark);
    }
  }
  return 0;
}
