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
#include <utility>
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
MarkerScan ScanAsSource(detail::MarkerScanFunction scan, const std::string& data) {
  const std::string withContext = "\r\n" + data;
  MarkerScan result = scan(withContext.data(), withContext.size(), nullptr);
  result.endMark -= kMarkerContext;
  return result;
}

// The positions a scan of `data` as the start of a source records by
// `rules`, as offsets in `data`.
std::vector<std::uint64_t> RecordAsSource(detail::MarkerScanFunction scan, const std::string& data,
                                          CountRules rules) {
  const std::string withContext = "\r\n" + data;
  std::vector<std::size_t> positions(RecordingRoom(withContext.size()));
  const MarkerRecording recording{rules, positions.data()};
  const MarkerScan result = scan(withContext.data(), withContext.size(), &recording);
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < result.recorded; ++i)
    offsets.push_back(positions[i] - kMarkerContext);
  return offsets;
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
    EXPECT_EQ(scan.marked.defaultRules, row.marked);
    EXPECT_EQ(scan.endMark, row.endMark);
    EXPECT_EQ(scan.marked, test::CountByEveryRule(row.data));
  }
}

TEST(MarkerScanTest, CountsByEveryChoiceOfTheRulesAtOnce) {
  struct Row {
    const char* name;
    std::string data;
    RuleCounts marked;  // the default rules, --lf, -i, both
  };
  const std::string M = "Message-ID:";
  const Row rows[] = {
      {"after a lone LF", "x\n" + M, {0, 1, 0, 1}},
      {"LF at the start", "\n" + M, {0, 1, 0, 1}},
      {"CR LF is one line end", "x\r\n" + M, {1, 1, 1, 1}},
      {"CR LF LF ends two lines", "\r\n\n" + M, {0, 1, 0, 1}},
      {"inside a line", "xMessage-ID:", {0, 0, 0, 0}},
      {"upper case", "MESSAGE-ID:", {0, 0, 1, 1}},
      {"lower case", "message-id:", {0, 0, 1, 1}},
      {"mixed case after a CR", "x\rMeSsAgE-iD:", {0, 0, 1, 1}},
      {"mixed case after a lone LF", "x\nmessage-Id:", {0, 0, 0, 1}},
      {"each kind once",
       M + "\r" + "x\n" + M + "\r" + "MESSAGE-ID:\r" + "x\nmessage-id:",
       {1, 2, 2, 4}},
      // Only letters fold: bit 0x20 must not make "-" of "\r" or ":" of "\x1a".
      {"no fold of the dash", "Message\rID:", {0, 0, 0, 0}},
      {"no fold of the colon", "Message-ID\x1a", {0, 0, 0, 0}},
      {"no fold of a letter's neighbour", "Message-I@:", {0, 0, 0, 0}},
      {"no fold of the first letter's neighbour", "\ressage-ID:", {0, 0, 0, 0}},
      {"no fold above 127",
       "\xcd"
       "essage-ID:",
       {0, 0, 0, 0}},
      {"26 ends the data by every rule", "x\n\x1a" + M, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MarkerScan scan = ScanAsSource(detail::ScanForMarkersPlain, row.data);
    EXPECT_EQ(scan.marked, row.marked);
    EXPECT_EQ(scan.marked, test::CountByEveryRule(row.data));
    for (const CountRules rules : test::kEveryCountRules) {
      EXPECT_EQ(RecordAsSource(detail::ScanForMarkersPlain, row.data, rules),
                test::MarkedLineOffsetsPlainly(row.data, rules))
          << "Unix line ends " << rules.unixLineEnds << ", any case " << rules.ignoreCase;
    }
  }
}

TEST(MarkerScanTest, RecordingRoomHoldsTheDensestRun) {
  // A marked line every 12 bytes by every rule, with CR or LF line ends,
  // from the run's first position on: the most a run can hold.
  for (const std::string lineEnd : {"\r", "\n"}) {
    for (std::size_t lines = 0; lines < 40; ++lines) {
      std::string data = "\r\n";
      for (std::size_t i = 0; i < lines; ++i) data += "Message-ID:" + lineEnd;
      for (const std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
        const std::string run = data.substr(0, data.size() - std::min(cut, data.size() - 2));
        SCOPED_TRACE(std::to_string(lines) + " lines, cut by " + std::to_string(cut));
        // The room asked for and not a place more, so that the sanitizers
        // see a write past it.
        const std::unique_ptr<std::size_t[]> positions(new std::size_t[RecordingRoom(run.size())]);
        for (const detail::MarkerScanFunction form : detail::RunnableMarkerScans()) {
          const MarkerRecording recording{{true, true}, positions.get()};
          const MarkerScan scan = form(run.data(), run.size(), &recording);
          EXPECT_EQ(scan.recorded, scan.marked.both);
          EXPECT_EQ(scan.marked.both, lines);
        }
      }
    }
  }
}

TEST(MarkerScanTest, PositionsWithoutContextAreLeftToTheCaller) {
  for (const std::string data : {"Message-ID:", "\rMessage-ID:", "\r\r\rMessage-ID:"}) {
    SCOPED_TRACE(data);
    const MarkerScan scan = detail::ScanForMarkersPlain(data.data(), data.size());
    EXPECT_EQ(scan.marked.defaultRules, data.size() > 12 ? 1u : 0u);
    EXPECT_EQ(scan.endMark, data.size());
  }
}

TEST(MarkerScanTest, AWideFormRunsOnlyWhereTheProcessorHasEveryFeatureItIsBuiltFor) {
  const std::uint32_t everything = ~std::uint32_t{0};
  EXPECT_EQ(detail::RunnableMarkerScans(0),
            std::vector<detail::MarkerScanFunction>{detail::BaselineMarkerScan()});
  std::vector<detail::MarkerScanFunction> all{detail::BaselineMarkerScan()};
  for (const detail::WideMarkerScan& form : detail::WideMarkerScans()) {
    SCOPED_TRACE(form.name);
    all.push_back(form.scan);
    const std::vector<detail::MarkerScanFunction> withItsOwn =
        detail::RunnableMarkerScans(form.needs);
    ASSERT_FALSE(withItsOwn.empty());
    EXPECT_EQ(withItsOwn.front(), detail::BaselineMarkerScan());
    EXPECT_EQ(withItsOwn.back(), form.scan);
    // A processor that lacks any one of them, whatever else it has, never
    // runs the form.
    for (std::uint32_t feature = 1; feature != 0; feature <<= 1) {
      if ((form.needs & feature) == 0) continue;
      const std::vector<detail::MarkerScanFunction> lacking =
          detail::RunnableMarkerScans(everything & ~feature);
      EXPECT_EQ(std::count(lacking.begin(), lacking.end(), form.scan), 0)
          << "without feature bit " << feature;
    }
  }
  EXPECT_EQ(detail::RunnableMarkerScans(everything), all);
}

TEST(MarkerScanTest, TheWideFormsNeedWhatTheyAreBuiltFor) {
  if (detail::WideMarkerScans().empty()) GTEST_SKIP() << "this build has no wide form";
  using detail::kAvx, detail::kAvx2, detail::kAvx512f, detail::kAvx512bw, detail::kBmi;
  // AVX2's form; AVX-512's takes AVX512BW's byte compares and BMI's bit
  // instructions, AVX512F, AVX2 and AVX coming with AVX512BW.
  const std::vector<std::pair<std::string, std::uint32_t>> want = {
      {"avx2", kAvx | kAvx2}, {"avx512", kAvx | kAvx2 | kAvx512f | kAvx512bw | kBmi}};
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (const detail::WideMarkerScan& form : detail::WideMarkerScans())
    got.emplace_back(form.name, form.needs);
  EXPECT_EQ(got, want);
}

// Every vector form this processor runs, and the two the count calls.
std::vector<detail::MarkerScanFunction> EveryForm() {
  std::vector<detail::MarkerScanFunction> forms = detail::RunnableMarkerScans();
  forms.insert(forms.end(),
               {[](const char* data, std::size_t size, const MarkerRecording* recording) noexcept {
                  return recording != nullptr ? ScanForMarkers(data, size, *recording)
                                              : ScanForMarkers(data, size);
                },
                [](const char* data, std::size_t size, const MarkerRecording* recording) noexcept {
                  return recording != nullptr
                             ? ScanForMarkers(data, size, *recording, ScanWidth::kNarrow)
                             : ScanForMarkers(data, size, ScanWidth::kNarrow);
                }});
  return forms;
}

// What a form found, and the positions it recorded when it recorded.
struct Found {
  MarkerScan scan;
  std::vector<std::size_t> positions;
};

// Scans `copy` with `form`, recording by `rules` when they are given.
Found ScanWith(detail::MarkerScanFunction form, const char* copy, std::size_t size,
               std::optional<CountRules> rules) {
  Found found;
  if (!rules) {
    found.scan = form(copy, size, nullptr);
    return found;
  }
  found.positions.resize(RecordingRoom(size));
  const MarkerRecording recording{*rules, found.positions.data()};
  found.scan = form(copy, size, &recording);
  found.positions.resize(found.scan.recorded);
  return found;
}

// Scans a copy of `data` that starts `offset` bytes after an allocation's
// start, which the vector forms align their loads to, and ends where the
// allocation does, so that a load past the run shows under the sanitizers.
Found ScanCopyAt(detail::MarkerScanFunction scan, const std::string& data, std::size_t offset,
                 std::optional<CountRules> rules) {
  const std::unique_ptr<char[]> buffer(new char[offset + data.size()]);
  char* const copy = buffer.get() + offset;
  std::copy(data.begin(), data.end(), copy);
  return ScanWith(scan, copy, data.size(), rules);
}

// Each way a form is called: counting only, and recording by each choice
// of the rules.
const std::optional<CountRules> kEveryCall[] = {
    std::nullopt, test::kEveryCountRules[0], test::kEveryCountRules[1], test::kEveryCountRules[2],
    test::kEveryCountRules[3]};

std::string Describe(std::optional<CountRules> rules) {
  if (!rules) return "counting";
  return "recording by Unix line ends " + std::to_string(rules->unixLineEnds) + ", any case " +
         std::to_string(rules->ignoreCase);
}

TEST(MarkerScanTest, EveryFormEndsAtA26AnywhereInItsFirstSteps) {
  // A marked line every 16 bytes, so that ending a byte early or late
  // changes the count as well as the end.
  std::string lines;
  while (lines.size() < 320) lines += "Message-ID: <a>\r";
  const std::vector<detail::MarkerScanFunction> forms = EveryForm();
  for (const std::optional<CountRules> rules : kEveryCall) {
    SCOPED_TRACE(Describe(rules));
    for (std::size_t offset = 0; offset < 64; ++offset) {
      for (std::size_t at = 0; at < 200; ++at) {
        std::string data = lines;
        data[at] = kEndMark;
        const Found want = ScanWith(detail::ScanForMarkersPlain, data.data(), data.size(), rules);
        ASSERT_EQ(want.scan.endMark, at);
        for (std::size_t form = 0; form < forms.size(); ++form) {
          const Found got = ScanCopyAt(forms[form], data, offset, rules);
          ASSERT_EQ(got.scan.endMark, at) << "form " << form << ", offset " << offset;
          ASSERT_EQ(got.scan.marked, want.scan.marked)
              << "form " << form << ", offset " << offset << ", 26 at " << at;
          ASSERT_EQ(got.positions, want.positions)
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
    const std::optional<CountRules> rules = kEveryCall[round % std::size(kEveryCall)];
    const Found want = ScanWith(detail::ScanForMarkersPlain, data.data(), data.size(), rules);
    ASSERT_EQ(ScanAsSource(detail::ScanForMarkersPlain, data).marked, test::CountByEveryRule(data))
        << "round " << round;
    if (rules) {
      ASSERT_EQ(RecordAsSource(detail::ScanForMarkersPlain, data, *rules),
                test::MarkedLineOffsetsPlainly(data, *rules))
          << "round " << round << ", " << Describe(rules);
    }
    // Each offset from a cache line in turn, for each way of calling.
    const std::size_t offset = (round / std::size(kEveryCall)) % 64;
    for (std::size_t form = 0; form < forms.size(); ++form) {
      const Found got = ScanCopyAt(forms[form], data, offset, rules);
      ASSERT_EQ(got.scan.marked, want.scan.marked)
          << "form " << form << ", round " << round << ", " << Describe(rules);
      ASSERT_EQ(got.scan.endMark, want.scan.endMark)
          << "form " << form << ", round " << round << ", " << Describe(rules);
      ASSERT_EQ(got.positions, want.positions)
          << "form " << form << ", round " << round << ", " << Describe(rules);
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
      for (const std::optional<CountRules> rules : kEveryCall) {
        const Found found = ScanWith(forms[form], data.data(), data.size(), rules);
        const std::optional<std::uint64_t> inUse = VectorStateInUse();
        ASSERT_EQ(found.scan.endMark, endMark);
        EXPECT_EQ(*inUse & kUpperHalves, 0u)
            << "form " << form << ", 26 at " << endMark << ", " << Describe(rules);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace quorvale
