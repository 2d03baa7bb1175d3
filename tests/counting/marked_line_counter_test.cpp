// SPDX-License-Identifier: MIT
// The marked line counter over runs of every length: its counts by every
// choice of the rules, and what it tells a sink, against the plain splitter
// of the test support, whatever the seams between the runs.
#include "marked_line_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "marked_line_sink.h"
#include "plain_lines.h"

namespace quorvale {
namespace {

// Keeps what a counter tells it, and how far the contract held.
class RecordingSink : public MarkedLineSink {
 public:
  void MarkedLineAt(std::uint64_t offset) override {
    // The byte after the marker has not been handed on yet.
    if (handedTo > offset + MessageIdPrefix.size()) toldLate = true;
    if (!offsets.empty() && offsets.back() >= offset) outOfOrder = true;
    offsets.push_back(offset);
  }

  void Take(std::string_view run, std::uint64_t offset) override {
    if (offset != handedTo || run.empty()) runsOutOfPlace = true;
    data.append(run);
    handedTo += run.size();
  }

  std::vector<std::uint64_t> offsets;
  std::string data;
  std::uint64_t handedTo = 0;
  bool toldLate = false;
  bool outOfOrder = false;
  bool runsOutOfPlace = false;
};

// Feeds `data` to `counter` in runs that end at each of `cuts` (rising), as
// a reader would: up to the run whose 26 ends the data.
void TakeInRuns(MarkedLineCounter& counter, std::string_view data,
                const std::vector<std::size_t>& cuts) {
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : data.size();
    const std::string_view run = data.substr(from, to - from);
    if (counter.Take(run) < run.size()) return;
    from = to;
  }
}

// Data rich in markers in either case, line ends of every kind and an
// occasional 26.
std::string VariedData(std::mt19937& random, std::size_t length, bool endMarks) {
  static const std::string pieces[] = {
      "Message-ID:", "Message-ID", "message-id:", "MESSAGE-Id:", "\r", "\n",
      "\r\n",        "\n\r",       "x",           " <a@b>",      "M",  ":"};
  std::string data;
  while (data.size() < length) {
    if (endMarks && random() % 40 == 0) data += '\x1a';
    data += pieces[random() % std::size(pieces)];
  }
  return data;
}

// Runs `data` through a counter by `rules` cut at `cuts`, with a sink and
// without, and holds both to the plain references.
void ExpectLikeOnePiece(std::string_view data, CountRules rules,
                        const std::vector<std::size_t>& cuts) {
  const std::string_view wholeData = data.substr(0, data.find('\x1a'));
  const std::vector<std::uint64_t> offsets = test::MarkedLineOffsetsPlainly(data, rules);
  const RuleCounts counts = test::CountByEveryRule(data);
  MarkedLineCounter counting(rules);
  TakeInRuns(counting, data, cuts);
  ASSERT_EQ(counting.Counts(), counts);
  ASSERT_EQ(counting.Marked(), offsets.size());
  RecordingSink sink;
  MarkedLineCounter telling(rules);
  telling.SetSink(&sink);
  TakeInRuns(telling, data, cuts);
  ASSERT_EQ(telling.Counts(), counts);
  ASSERT_EQ(sink.offsets, offsets);
  ASSERT_EQ(sink.data, wholeData);
  ASSERT_FALSE(sink.toldLate);
  ASSERT_FALSE(sink.outOfOrder);
  ASSERT_FALSE(sink.runsOutOfPlace);
}

std::string Describe(CountRules rules, const std::vector<std::size_t>& cuts) {
  std::string text = "Unix line ends " + std::to_string(rules.unixLineEnds) + ", any case " +
                     std::to_string(rules.ignoreCase) + ", cut at";
  for (const std::size_t cut : cuts) text.append(" ").append(std::to_string(cut));
  return text;
}

TEST(MarkedLineCounterTest, EverySplitIntoTwoOrThreeRunsIsOnePiece) {
  std::mt19937 random(20270104);
  for (int sample = 0; sample < 12; ++sample) {
    const std::string data = VariedData(random, 40, sample % 3 == 2);
    SCOPED_TRACE("sample " + std::to_string(sample));
    for (const CountRules rules : test::kEveryCountRules) {
      for (std::size_t first = 0; first <= data.size(); ++first) {
        for (std::size_t second = first; second <= data.size(); ++second) {
          const std::vector<std::size_t> cuts{first, second};
          SCOPED_TRACE(Describe(rules, cuts));
          ExpectLikeOnePiece(data, rules, cuts);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(MarkedLineCounterTest, RunsOfAnyLengthAreOnePiece) {
  std::mt19937 random(11);
  for (int sample = 0; sample < 200; ++sample) {
    const std::string data = VariedData(random, 50 + random() % 3000, sample % 2 == 1);
    // Runs of one byte, of a few, and of up to a few hundred.
    const std::size_t longest = sample % 3 == 0 ? 1 : sample % 3 == 1 ? 15 : 400;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + random() % longest; at < data.size(); at += 1 + random() % longest)
      cuts.push_back(at);
    const CountRules rules = test::kEveryCountRules[sample % std::size(test::kEveryCountRules)];
    SCOPED_TRACE("sample " + std::to_string(sample) + ", runs up to " + std::to_string(longest) +
                 ", " + Describe(rules, {}));
    ExpectLikeOnePiece(data, rules, cuts);
    if (HasFatalFailure()) return;
  }
}

TEST(MarkedLineCounterTest, TheSinkStopsAtA26) {
  const std::string data = "Message-ID: <a>\r\nMessage-ID: <b>\x1a\r\nMessage-ID: <c>\r\n";
  RecordingSink sink;
  MarkedLineCounter counter;
  counter.SetSink(&sink);
  EXPECT_EQ(counter.Take(data), data.find('\x1a'));
  EXPECT_EQ(sink.offsets, (std::vector<std::uint64_t>{0, 17}));
  EXPECT_EQ(sink.data, data.substr(0, data.find('\x1a')));
}

TEST(MarkedLineCounterTest, ACopyTellsNoSinkUntilGivenOne) {
  const std::string first = "Message-ID: <a>\r\nMess";
  const std::string second = "age-ID: <b>\r\nMessage-ID: <c>\r\n";
  RecordingSink sink;
  MarkedLineCounter counter;
  counter.SetSink(&sink);
  counter.Take(first);
  MarkedLineCounter copy = counter;
  copy.Take(second);
  EXPECT_EQ(copy.Marked(), 3u);
  EXPECT_EQ(sink.offsets, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(sink.data, first);
  // Given one, the copy tells it in the stream's offsets, from where it
  // stands.
  RecordingSink copySink;
  copySink.handedTo = first.size();
  MarkedLineCounter given = counter;
  given.SetSink(&copySink);
  given.Take(second);
  EXPECT_EQ(copySink.offsets, (std::vector<std::uint64_t>{17, 34}));
  EXPECT_EQ(copySink.data, second);
  EXPECT_FALSE(copySink.runsOutOfPlace);
  // The original goes on telling its own.
  counter.Take(second);
  EXPECT_EQ(sink.offsets, (std::vector<std::uint64_t>{0, 17, 34}));
  EXPECT_EQ(sink.data, first + second);
}

}  // namespace
}  // namespace quorvale
