// SPDX-License-Identifier: MIT
// The marker scan of a system read: the byte-at-a-time form against the plain
// line splitter, and every vector form against the byte-at-a-time form.
#include "marker_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plain_lines.h"

namespace quorvale {
namespace {

// The scan of `data` as the start of a source: a CR LF in front makes its
// first byte the start of a line, as the count's first context does.
MarkerScan ScanAsSource(detail::MarkerScanFunction scan, const std::string& data) {
  const std::string withContext = "\r\n" + data;
  MarkerScan result = scan(withContext.data(), withContext.size());
  result.endMark -= kMarkerContext;
  return result;
}

TEST(MarkerScanTest, PlainFormCountsTheLinesThatBeginWithTheMarker) {
  struct Row {
    const char* name;
    std::string data;
    std::size_t marked;
    std::size_t endMark;
  };
  const std::string M = "Message-ID:";
  const Row rows[] = {
      {"empty", "", 0, 0},
      {"the marker alone", M, 1, 11},
      {"after a CR", "x\r" + M, 1, 13},
      {"after CR LF", "x\r\n" + M, 1, 14},
      {"after a lone LF", "x\n" + M, 0, 13},
      {"after LF at the start", "\n" + M, 0, 12},
      {"after CR LF LF", "\r\n\n" + M, 0, 14},
      {"after LF CR", "x\n\r" + M, 1, 14},
      {"after CR CR LF", "\r\r\n" + M, 1, 14},
      {"one byte short", "x\rMessage-ID", 0, 12},
      {"inside a line", "xMessage-ID:", 0, 12},
      {"26 inside the marker", "x\rMessage\x1a-ID:", 0, 9},
      {"26 right after the marker", M + "\x1a\r" + M, 1, 11},
      {"26 first", "\x1a" + M, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MarkerScan scan = ScanAsSource(detail::ScanForMarkersPlain, row.data);
    EXPECT_EQ(scan.marked, row.marked);
    EXPECT_EQ(scan.endMark, row.endMark);
    EXPECT_EQ(scan.marked, static_cast<std::size_t>(test::CountMarkerLines(row.data)));
  }
}

TEST(MarkerScanTest, PositionsWithoutContextAreLeftToTheCaller) {
  for (const std::string data : {"Message-ID:", "\rMessage-ID:", "\r\r\rMessage-ID:"}) {
    SCOPED_TRACE(data);
    const MarkerScan scan = detail::ScanForMarkersPlain(data.data(), data.size());
    EXPECT_EQ(scan.marked, data.size() > 12 ? 1u : 0u);
    EXPECT_EQ(scan.endMark, data.size());
  }
}

TEST(MarkerScanTest, EveryFormAgreesWithThePlainForm) {
  std::mt19937 random(20261214);
  const detail::MarkerScanFunction forms[] = {detail::ScanForMarkersPortable,
                                              detail::BaselineMarkerScan(),
                                              detail::WidestMarkerScan(), ScanForMarkers};
  // Pieces that make markers, near-markers, line ends and the end mark likely.
  const std::string pieces[] = {"Message-ID:", "Message-ID", "M",    ":", "\r",
                                "\n",          "\r\n",       "\x1a", "x", "Message-Id:"};
  for (int round = 0; round < 4000; ++round) {
    std::string data;
    // Every tenth round long, so that candidates pile up past any batch.
    const std::size_t length = random() % (round % 10 == 0 ? 20000 : 700);
    // Half the rounds without a 26, so that it may come late or never.
    const bool endMarks = round % 2 == 0;
    while (data.size() < length) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      if (piece == "\x1a" && (!endMarks || random() % 8 != 0)) continue;
      data += piece;
    }
    const MarkerScan want = detail::ScanForMarkersPlain(data.data(), data.size());
    ASSERT_EQ(ScanAsSource(detail::ScanForMarkersPlain, data).marked,
              static_cast<std::size_t>(test::CountMarkerLines(data)))
        << "round " << round;
    for (std::size_t form = 0; form < std::size(forms); ++form) {
      // A copy of exactly the run's size, so that a load past it shows under
      // the sanitizers.
      const std::string copy = data;
      const MarkerScan got = forms[form](copy.data(), copy.size());
      ASSERT_EQ(got.marked, want.marked) << "form " << form << ", round " << round;
      ASSERT_EQ(got.endMark, want.endMark) << "form " << form << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace quorvale
