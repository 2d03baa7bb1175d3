// SPDX-License-Identifier: MIT
// The marker scan of a system read: the byte-at-a-time form against the plain
// line splitter, and every vector form against the byte-at-a-time form.
#include "marker_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plain_lines.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quorvale {
namespace {

// The scan of `data` as the start of a source: a CR LF in front makes its
// first byte the start of a line, as the count's first context does.
MarkerScan ScanAsSource(detail::MarkerScanFunction scan, const std::string& data,
                        CountRules rules = {}) {
  const std::string withContext = "\r\n" + data;
  MarkerScan result = scan(withContext.data(), withContext.size(), rules);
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
    const MarkerScan scan = ScanAsSource(detail::ScanForMarkersPlain, row.data, {});
    EXPECT_EQ(scan.marked, row.marked);
    EXPECT_EQ(scan.endMark, row.endMark);
    EXPECT_EQ(scan.marked, static_cast<std::size_t>(test::CountMarkerLines(row.data)));
  }
}

TEST(MarkerScanTest, ChosenRulesAddUnixLineEndsAndAnyCase) {
  struct Row {
    const char* name;
    std::string data;
    CountRules rules;
    std::size_t marked;
    bool markerAfterLoneLf;
  };
  const std::string M = "Message-ID:";
  constexpr CountRules kLf{true, false};
  constexpr CountRules kAnyCase{false, true};
  constexpr CountRules kBoth{true, true};
  const Row rows[] = {
      {"lone LF, own rules", "x\n" + M, {}, 0, true},
      {"lone LF, Unix line ends", "x\n" + M, kLf, 1, false},
      {"LF at the start, Unix line ends", "\n" + M, kLf, 1, false},
      {"CR LF is one line end", "x\r\n" + M, kLf, 1, false},
      {"CR LF LF ends two lines", "\r\n\n" + M, kLf, 1, false},
      {"CR LF LF, own rules", "\r\n\n" + M, {}, 0, true},
      {"after CR LF, no note", "x\r\n" + M, {}, 1, false},
      {"inside a line", "xMessage-ID:", kBoth, 0, false},
      {"upper case", "MESSAGE-ID:", kAnyCase, 1, false},
      {"lower case", "message-id:", kAnyCase, 1, false},
      {"mixed case", "x\rMeSsAgE-iD:", kAnyCase, 1, false},
      {"mixed case, exact rule", "x\rMessage-Id:", {}, 0, false},
      {"mixed case after a lone LF", "x\nmessage-Id:", kAnyCase, 0, true},
      {"mixed case after a lone LF, exact rule", "x\nmessage-Id:", {}, 0, false},
      {"both rules", "x\nmessage-id:\nMESSAGE-ID:", kBoth, 2, false},
      // Only letters fold: bit 0x20 must not make "-" of "\r" or ":" of "\x1a".
      {"no fold of the dash", "Message\rID:", kAnyCase, 0, false},
      {"no fold of the colon", "Message-ID\x1a", kAnyCase, 0, false},
      {"no fold of a letter's neighbour", "Message-I@:", kAnyCase, 0, false},
      {"no fold above 127",
       "\xcd"
       "essage-ID:",
       kAnyCase, 0, false},
      {"26 ends the data with both rules", "x\n\x1a" + M, kBoth, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MarkerScan scan = ScanAsSource(detail::ScanForMarkersPlain, row.data, row.rules);
    EXPECT_EQ(scan.marked, row.marked);
    EXPECT_EQ(scan.markerAfterLoneLf, row.markerAfterLoneLf);
    EXPECT_EQ(scan.marked, static_cast<std::size_t>(test::CountMarkerLines(row.data, row.rules)));
    EXPECT_EQ(scan.markerAfterLoneLf, test::HasMarkerAfterLoneLfPlainly(row.data, row.rules));
  }
}

TEST(MarkerScanTest, PositionsWithoutContextAreLeftToTheCaller) {
  for (const std::string data : {"Message-ID:", "\rMessage-ID:", "\r\r\rMessage-ID:"}) {
    SCOPED_TRACE(data);
    const MarkerScan scan = detail::ScanForMarkersPlain(data.data(), data.size(), {});
    EXPECT_EQ(scan.marked, data.size() > 12 ? 1u : 0u);
    EXPECT_EQ(scan.endMark, data.size());
  }
}

// Every vector form this processor runs, and the two the count calls.
std::vector<detail::MarkerScanFunction> EveryForm() {
  std::vector<detail::MarkerScanFunction> forms = detail::RunnableMarkerScans();
  forms.insert(forms.end(), {[](const char* data, std::size_t size, CountRules rules) noexcept {
                               return ScanForMarkers(data, size, rules);
                             },
                             [](const char* data, std::size_t size, CountRules rules) noexcept {
                               return ScanForMarkers(data, size, rules, ScanWidth::kNarrow);
                             }});
  return forms;
}

// Scans a copy of `data` that starts `offset` bytes after an allocation's
// start, which the vector forms align their loads to, and ends where the
// allocation does, so that a load past the run shows under the sanitizers.
MarkerScan ScanCopyAt(detail::MarkerScanFunction scan, const std::string& data, std::size_t offset,
                      CountRules rules) {
  const std::unique_ptr<char[]> buffer(new char[offset + data.size()]);
  char* const copy = buffer.get() + offset;
  std::copy(data.begin(), data.end(), copy);
  return scan(copy, data.size(), rules);
}

TEST(MarkerScanTest, EveryFormEndsAtA26AnywhereInItsFirstSteps) {
  // A marked line every 16 bytes, so that ending a byte early or late
  // changes the count as well as the end.
  std::string lines;
  while (lines.size() < 320) lines += "Message-ID: <a>\r";
  const std::vector<detail::MarkerScanFunction> forms = EveryForm();
  for (const CountRules rules : test::kEveryCountRules) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      for (std::size_t at = 0; at < 200; ++at) {
        std::string data = lines;
        data[at] = kEndMark;
        const MarkerScan want = detail::ScanForMarkersPlain(data.data(), data.size(), rules);
        ASSERT_EQ(want.endMark, at);
        for (std::size_t form = 0; form < forms.size(); ++form) {
          const MarkerScan got = ScanCopyAt(forms[form], data, offset, rules);
          ASSERT_EQ(got.endMark, at) << "form " << form << ", offset " << offset;
          ASSERT_EQ(got.marked, want.marked)
              << "form " << form << ", offset " << offset << ", 26 at " << at;
        }
      }
    }
  }
}

TEST(MarkerScanTest, EveryFormAgreesWithThePlainForm) {
  std::mt19937 random(20261214);
  const std::vector<detail::MarkerScanFunction> forms = EveryForm();
  // Pieces that make markers, near-markers, line ends and the end mark likely.
  const std::string pieces[] = {
      "Message-ID:", "Message-ID", "M",           ":", "\r",          "\n",          "\r\n",
      "\x1a",        "x",          "Message-Id:", "m", "message-id:", "MESSAGE-ID:", "\n\r"};
  const std::string kShortLine = "ab\r\n";
  for (int round = 0; round < 4000; ++round) {
    std::string data;
    // Two rounds in ten long, one of them without a 26, so that candidates
    // pile up past any batch; and one long round of short lines with a piece
    // in a few hundred between them, so that kilobytes hold no candidate.
    const std::size_t length = random() % (round % 10 < 3 ? 20000 : 700);
    const bool sparse = round % 10 == 2;
    // Half the rounds without a 26, so that it may come late or never.
    const bool endMarks = round % 2 == 0;
    while (data.size() < length) {
      const std::string& piece =
          sparse && random() % 300 != 0 ? kShortLine : pieces[random() % std::size(pieces)];
      if (piece == "\x1a" && (!endMarks || random() % 8 != 0)) continue;
      data += piece;
    }
    const CountRules rules = test::kEveryCountRules[round % std::size(test::kEveryCountRules)];
    const MarkerScan want = detail::ScanForMarkersPlain(data.data(), data.size(), rules);
    const MarkerScan asSource = ScanAsSource(detail::ScanForMarkersPlain, data, rules);
    ASSERT_EQ(asSource.marked, static_cast<std::size_t>(test::CountMarkerLines(data, rules)))
        << "round " << round;
    ASSERT_EQ(asSource.markerAfterLoneLf, test::HasMarkerAfterLoneLfPlainly(data, rules))
        << "round " << round;
    // Each offset from a cache line in turn, for each combination of rules.
    const std::size_t offset = (round / std::size(test::kEveryCountRules)) % 64;
    for (std::size_t form = 0; form < forms.size(); ++form) {
      const MarkerScan got = ScanCopyAt(forms[form], data, offset, rules);
      ASSERT_EQ(got.marked, want.marked) << "form " << form << ", round " << round;
      ASSERT_EQ(got.endMark, want.endMark) << "form " << form << ", round " << round;
      ASSERT_EQ(got.markerAfterLoneLf, want.markerAfterLoneLf)
          << "form " << form << ", round " << round;
    }
  }
}

#if defined(__x86_64__)
// The processor's XINUSE bits (XGETBV 1): which parts of the vector state
// may hold something other than zeros; none where the processor cannot tell.
__attribute__((target("xsave"))) std::optional<std::uint64_t> VectorStateInUse() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  constexpr unsigned kOsXsave = 1u << 27;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & kOsXsave) == 0) return std::nullopt;
  constexpr unsigned kXgetbv1 = 1u << 2;
  if (__get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) == 0 || (eax & kXgetbv1) == 0)
    return std::nullopt;
  return _xgetbv(1);
}

TEST(MarkerScanTest, EveryFormLeavesTheUpperHalvesOfTheVectorRegistersClean) {
  // Bit 2: the upper halves of ymm0-15; bit 6: the upper halves of zmm0-15.
  // Left in use, they slow every SSE instruction after the scan on some
  // processors, the portable form's and a decoder's among them.
  constexpr std::uint64_t kUpperHalves = (1u << 2) | (1u << 6);
  if (!VectorStateInUse()) GTEST_SKIP() << "this processor does not tell its vector state";
  std::string lines;
  while (lines.size() < 4096) lines += "Message-ID: <a>\r\nx\r";
  // Each way out of a scan: at its end, at a 26 in its first steps, at a 26
  // in its last.
  const std::size_t noEndMark = lines.size();
  for (const std::size_t endMark : {noEndMark, std::size_t{99}, lines.size() - 1}) {
    std::string data = lines;
    if (endMark != noEndMark) data[endMark] = kEndMark;
    const std::vector<detail::MarkerScanFunction> forms = EveryForm();
    for (std::size_t form = 0; form < forms.size(); ++form) {
      for (const CountRules rules : test::kEveryCountRules) {
        const MarkerScan scan = forms[form](data.data(), data.size(), rules);
        const std::optional<std::uint64_t> inUse = VectorStateInUse();
        ASSERT_EQ(scan.endMark, endMark);
        EXPECT_EQ(*inUse & kUpperHalves, 0u)
            << "form " << form << ", 26 at " << endMark << ", rules " << rules.unixLineEnds
            << rules.ignoreCase;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace quorvale
