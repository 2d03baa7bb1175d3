// SPDX-License-Identifier: MIT
// The Message-ID values of marked lines, found by the streaming state machine
// across runs of any length and held to the plain reading of whole buffers.
#include "message_id_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "plain_ids.h"
#include "plain_lines.h"
#include "quorvale/distinct_ids.h"

namespace quorvale {
namespace {

using test::kEveryCountRules;
using test::PlainIds;

// When the marked lines are told: all before the first run, or each as late
// as a counter may, right before the run that holds the byte after its marker.
enum class Telling { kAllFirst, kLatest };

// The offsets of the marked lines of `data` (which ends at its first 26),
// found plainly from its lines.
std::vector<std::uint64_t> MarkedOffsets(std::string_view data, CountRules rules) {
  std::vector<std::uint64_t> offsets;
  for (const std::string_view line : test::SplitLines(data, rules)) {
    // The lines are views into `data`, so the distance between the two pointers is the line's
    // offset.
    if (test::BeginsWithMarkerPlainly(line, rules.ignoreCase))
      offsets.push_back(static_cast<std::uint64_t>(line.data() - data.data()));
  }
  return offsets;
}

// The sink's set for `data` up to its first 26, handed over in runs whose
// lengths `pieces` gives in turn (the last one repeated).
DistinctIds Collect(std::string_view data, CountRules rules, const std::vector<std::size_t>& pieces,
                    Telling telling) {
  data = data.substr(0, data.find('\x1a'));
  const std::vector<std::uint64_t> marked = MarkedOffsets(data, rules);
  DistinctIds ids;
  MessageIdValues values(rules, ids);
  // Index of the next offset to tell. The loops share it, so each marked line is told once and in
  // rising order.
  std::size_t told = 0;
  if (telling == Telling::kAllFirst) {
    for (; told < marked.size(); ++told) values.MarkedLineAt(marked[told]);
  }
  std::size_t at = 0;
  for (std::size_t piece = 0; at < data.size(); ++piece) {
    // Past the end of `pieces` its last length is used again, and the final run is cut to what is
    // left: 7 bytes with {2, 3} go as 2, 3 and 2. `pieces` must not be empty, and a last length of
    // 0 would keep the loop from ending.
    const std::size_t size = std::min(pieces[std::min(piece, pieces.size() - 1)], data.size() - at);
    const std::uint64_t end = at + size;
    // A line is told before the run that brings the last byte of its marker. For a line at 0 and
    // runs of one byte, `end` is 11 for the run of byte 10, and 0 + 11 < 12 holds. When all were
    // told first, `told` is already at the end and nothing happens here.
    for (; told < marked.size() && marked[told] + MessageIdPrefix.size() < end + 1; ++told)
      values.MarkedLineAt(marked[told]);
    values.Take(data.substr(at, size), at);
    at += size;
  }
  for (; told < marked.size(); ++told) values.MarkedLineAt(marked[told]);
  // The end of the data settles a field that is still open as one without a value, so nothing may
  // be waiting afterwards.
  values.EndOfData();
  EXPECT_FALSE(values.Waiting());
  return ids;
}

// An empty optional stands for a marked line without a value. Each of them adds a post of its own,
// whereas equal values share one hash.
DistinctIds SetOf(const std::vector<std::optional<std::string>>& ids) {
  DistinctIds set;
  for (const std::optional<std::string>& id : ids) {
    if (id) {
      set.Add(HashOfId(*id));
    } else {
      set.AddWithoutValue();
    }
  }
  return set;
}

// Whether two sets hold the same hashes and as many posts without a value:
// their union is no larger than either.
void ExpectSameSet(const DistinctIds& got, const DistinctIds& want) {
  EXPECT_EQ(got.Posts(), want.Posts());
  EXPECT_EQ(got.WithoutValue(), want.WithoutValue());
  EXPECT_EQ(got.Count(), want.Count());
  // Equal counts alone would let {a, b} pass for {a, c}, as both have 2 hashes; their union has 3
  // and shows the difference. Merge is given an rvalue, so copies are used and the caller's sets
  // stay whole. Posts without a value are subtracted on both sides to compare the hashes only.
  DistinctIds both = got;
  DistinctIds wanted = want;
  both.Merge(std::move(wanted));
  EXPECT_EQ(both.Count() - both.WithoutValue(), got.Count() - got.WithoutValue());
}

// Every way of cutting `data` that matters: whole, one byte a run, a few
// sizes, and (for short data) two runs at every cut.
std::vector<std::vector<std::size_t>> Schedules(std::string_view data) {
  // One more than the size keeps the first length above 0 for empty data; Collect cuts it down to
  // what there is.
  std::vector<std::vector<std::size_t>> schedules = {{data.size() + 1}, {1}, {2}, {3}, {7}};
  // The work for every cut grows with the square of the length, so longer data goes without. The
  // 11 bytes of "Message-ID:" have 10 cuts, which makes 15 schedules.
  if (data.size() <= 200) {
    for (std::size_t cut = 1; cut < data.size(); ++cut) schedules.push_back({cut, data.size()});
  }
  return schedules;
}

void ExpectStreamedAsPlain(std::string_view data, CountRules rules,
                           const std::vector<std::optional<std::string>>& want) {
  // The result may not depend on where the data is cut or when a line is told, so one expected set
  // serves every combination.
  const DistinctIds wanted = SetOf(want);
  for (const Telling telling : {Telling::kAllFirst, Telling::kLatest}) {
    for (const std::vector<std::size_t>& pieces : Schedules(data)) {
      SCOPED_TRACE("runs of " + std::to_string(pieces[0]) +
                   (telling == Telling::kAllFirst ? ", all told first" : ", told late"));
      ExpectSameSet(Collect(data, rules, pieces, telling), wanted);
    }
  }
}

using Ids = std::vector<std::optional<std::string>>;
constexpr std::nullopt_t kNone = std::nullopt;

TEST(MessageIdValuesTest, FindsEachMarkedLinesValue) {
  // A value runs from the first < of the field to the next >, so ">q<a<b>c>" gives "<a<b>". The
  // field goes on over lines that begin with a space or tab. A fold loses its line end but keeps
  // that space or tab: "<a@\r\n b>" gives "<a@ b>". A lone LF is a byte of the value unless the
  // rules have Unix line ends.
  struct Row {
    const char* name;
    std::string data;
    CountRules rules;
    Ids ids;
  };
  constexpr CountRules kLf{true, false};
  constexpr CountRules kAnyCase{false, true};
  const Row rows[] = {
      {"one value", "Message-ID: <a@b>\r\n", {}, {"<a@b>"}},
      {"no space after the marker", "Message-ID:<a@b>", {}, {"<a@b>"}},
      {"bytes around the value", "Message-ID: x <a@b> y\r\n", {}, {"<a@b>"}},
      {"first < through the next >", "Message-ID: >q<a<b>c>\r\n", {}, {"<a<b>"}},
      {"two values, the first counts", "Message-ID: <a@b> <c@d>\r\n", {}, {"<a@b>"}},
      {"empty angle brackets", "Message-ID: <>\r\n", {}, {"<>"}},
      {"case matters", "Message-ID: <a@b>\r\nMessage-ID: <A@b>\r\n", {}, {"<a@b>", "<A@b>"}},
      {"same value twice", "Message-ID: <a@b>\r\nMessage-ID: <a@b>\r\n", {}, {"<a@b>", "<a@b>"}},
      {"no < at all", "Message-ID: a@b\r\nSubject: <x>\r\n", {}, {kNone}},
      {"marker alone at the end", "Message-ID:", {}, {kNone}},
      {"marker line then the end", "Message-ID:\r\n", {}, {kNone}},
      {"< without >", "Message-ID: <a@b\r\nSubject: x>\r\n", {}, {kNone}},
      {"< without > at the end", "Message-ID: <a@b", {}, {kNone}},
      {"< without >, then a post", "Message-ID: <a\r\nMessage-ID: <b>\r\n", {}, {kNone, "<b>"}},
      {"two without a value stay two", "Message-ID: x\r\nMessage-ID: x\r\n", {}, {kNone, kNone}},
      {"value on a folded line", "Message-ID:\r\n <a@b>\r\n", {}, {"<a@b>"}},
      {"value on a tab-folded line", "Message-ID:\r\n\t<a@b>\r\n", {}, {"<a@b>"}},
      {"value on the third line", "Message-ID: \r\n \r\n\t <a@b>\r\n", {}, {"<a@b>"}},
      {"value folded inside", "Message-ID: <a@\r\n b>\r\n", {}, {"<a@ b>"}},
      {"value folded twice", "Message-ID: <a\r\n\t@\r\n b>\r\n", {}, {"<a\t@ b>"}},
      {"fold with a lone CR", "Message-ID: <a\r b>\r", {}, {"<a b>"}},
      {"fold ends at a line without space", "Message-ID:\r\nX: <a@b>\r\n", {}, {kNone}},
      {"fold ends at an empty line", "Message-ID:\r\n\r\n <a@b>\r\n", {}, {kNone}},
      {"value broken by an empty line", "Message-ID: <a\r\n\r\n b>\r\n", {}, {kNone}},
      {"lone LF is a byte of the value", "Message-ID: <a\nb>\r\n", {}, {"<a\nb>"}},
      {"lone LF then a space is no fold", "Message-ID:\n <a>\r\n", {}, {"<a>"}},
      {"LF line ends, own rules", "Message-ID: <a\n b>\n", {}, {"<a\n b>"}},
      {"LF line ends, Unix rules", "Message-ID: <a\n b>\n", kLf, {"<a b>"}},
      {"LF fold, Unix rules", "Message-ID:\n\t<a@b>\nMessage-ID: <c>\n", kLf, {"<a@b>", "<c>"}},
      {"lone LF ends the value, Unix rules", "Message-ID: <a\nb>\n", kLf, {kNone}},
      {"CR LF one line end, Unix rules", "Message-ID: <a\r\n b>\r\n", kLf, {"<a b>"}},
      {"CR LF LF is an empty line, Unix rules", "Message-ID: <a\r\n\n b>", kLf, {kNone}},
      {"any case marker", "message-id: <a>\r\nMESSAGE-ID: <b>\r\n", kAnyCase, {"<a>", "<b>"}},
      {"any case off", "message-id: <a>\r\nMessage-ID: <b>\r\n", {}, {"<b>"}},
      {"26 ends an open value", "Message-ID: <a\x1a>\r\n", {}, {kNone}},
      {"26 after a value", "Message-ID: <a>\x1aMessage-ID: <b>", {}, {"<a>"}},
      {"marker later in a line is a byte",
       "Message-ID: <a Message-ID: b>\r\n",
       {},
       {"<a Message-ID: b>"}},
      {"zero bytes in the value",
       std::string("Message-ID: <a\0b>\r\n", 19),
       {},
       {std::string("<a\0b>", 5)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The plain reading is held to the written-out ids first, because the test on varied data
    // takes it as the measure. It is given the data already cut at the 26, a cut that Collect
    // makes for itself.
    EXPECT_EQ(PlainIds(row.data.substr(0, row.data.find('\x1a')), row.rules), row.ids);
    ExpectStreamedAsPlain(row.data, row.rules, row.ids);
  }
}

// Data of the bytes that matter to a field, drawn at random: markers in
// both cases, folds, brackets, every line end, and other bytes.
std::string VariedFields(std::mt19937& random, std::size_t pieces) {
  static const char* const kPieces[] = {"Message-ID:",
                                        "Message-ID: ",
                                        "message-id:",
                                        "\r\nMessage-ID:",
                                        "\nMessage-ID:",
                                        "<",
                                        ">",
                                        "<a@b>",
                                        "<A@b>",
                                        "a",
                                        "@",
                                        " ",
                                        "\t",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "\r\n ",
                                        "\n\t",
                                        "Subject: x",
                                        "\x1a"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string data;
  for (std::size_t i = 0; i < pieces; ++i) {
    // A 26 that is dropped still uses up its turn, so the data may have fewer than `pieces`
    // pieces. The && makes the extra draw only for a 26, and 1 in 8 is kept: with 20 pieces to
    // pick from, about 1 turn in 160.
    const std::size_t which = pick(random);
    // A 26 rarely, so that most data runs to its end.
    if (kPieces[which][0] == '\x1a' && random() % 8 != 0) continue;
    data += kPieces[which];
  }
  return data;
}

TEST(MessageIdValuesTest, StreamedAsThePlainReadingOfVariedData) {
  // With a fixed seed and the same standard library the rounds are the same on every run, so a
  // round named in a failure can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    // Lengths go round from 5 to 44 pieces, which mixes data short enough to be cut at every place
    // with longer data.
    const std::string data = VariedFields(random, 5 + round % 40);
    for (const CountRules rules : kEveryCountRules) {
      SCOPED_TRACE("round " + std::to_string(round) + ", rules " +
                   std::to_string(rules.unixLineEnds) + std::to_string(rules.ignoreCase));
      const std::string_view ended = std::string_view(data).substr(0, data.find('\x1a'));
      ExpectStreamedAsPlain(data, rules, PlainIds(ended, rules));
    }
  }
}

// `value` with `fold` after every `every` bytes.
std::string FoldedEvery(const std::string& value, std::size_t every, std::string_view fold) {
  // The fold goes between the parts, not before the first or after the last: "abcde" with `every`
  // 2 becomes "ab", "cd" and "e" with two folds. `every` must be above 0, or the loop would not
  // advance.
  std::string folded;
  for (std::size_t at = 0; at < value.size(); at += every) {
    if (at != 0) folded.append(fold);
    folded.append(value, at, every);
  }
  return folded;
}

TEST(MessageIdValuesTest, LongValuesAndFieldsHashAsTheirBytes) {
  struct Row {
    const char* name;
    // Bytes between the angle brackets, so the value is 2 longer. The rows 256 - 2 and 256 - 1
    // make values of 256 and 257 bytes, either side of the point where the row names change from
    // held to streamed.
    std::size_t length;
  };
  const Row rows[] = {{"held whole", 200},
                      {"just held", 256 - 2},
                      {"just streamed", 256 - 1},
                      {"streamed", 5000},
                      {"a mebibyte", std::size_t{1} << 20}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string value(row.length + 2, 'v');
    value.front() = '<';
    value.back() = '>';
    // The same value whole, and after a field of folded lines.
    std::string data = "Message-ID: " + value + "\r\nMessage-ID:";
    // The second field has `length` spaces and a fold before the same value. However many bytes
    // come before the <, they must leave no trace in the hash.
    data.append(row.length, ' ').append("\r\n ").append(value).append("\r\n");
    for (const std::vector<std::size_t>& pieces :
         std::vector<std::vector<std::size_t>>{{data.size()}, {1}, {255}, {4096}}) {
      SCOPED_TRACE("runs of " + std::to_string(pieces[0]));
      const DistinctIds ids = Collect(data, {}, pieces, Telling::kLatest);
      EXPECT_EQ(ids.Count(), 1u);
      EXPECT_EQ(ids.WithoutValue(), 0u);
      ExpectSameSet(ids, SetOf({value, value}));
    }
    // A fold inside a value leaves the line end out and nothing else.
    ExpectSameSet(
        Collect("Message-ID: " + FoldedEvery(value, 100, "\r\n "), {}, {333}, Telling::kLatest),
        SetOf({FoldedEvery(value, 100, " ")}));
  }
}

TEST(MessageIdValuesTest, PiecesHashAsTheWhole) {
  // The lengths lie on both sides of 256. With 0 there is no Append between Begin and Finish, and
  // the result must be the hash of an empty value.
  for (const std::size_t length : {0, 1, 255, 256, 257, 1000, 100000}) {
    const std::string value(length, 'x');
    for (const std::size_t piece : {1, 7, 256, 4096}) {
      SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " + std::to_string(piece));
      IdHasher hasher;
      hasher.Begin();
      // These bytes belong to a value that is never finished; the second Begin has to drop them.
      hasher.Append("stale");
      hasher.Begin();
      for (std::size_t at = 0; at < length; at += piece)
        hasher.Append(std::string_view(value).substr(at, piece));
      EXPECT_EQ(hasher.Finish(), HashOfId(value));
    }
  }
}

TEST(MessageIdValuesTest, PassesOverTheBytesBetweenFields) {
  // Runs that lie wholly between fields are not looked at: a sink told of
  // no marked line finds nothing in any bytes.
  DistinctIds ids;
  MessageIdValues values({}, ids);
  // Finding markers is the caller's part: this text holds one with a value, yet without
  // MarkedLineAt it adds no post.
  values.Take("Message-ID: <a>\r\n", 0);
  values.EndOfData();
  EXPECT_EQ(ids.Posts(), 0u);
  EXPECT_FALSE(values.Waiting());
}

TEST(MessageIdValuesTest, WaitsWhileAFieldIsOpen) {
  struct Row {
    const char* name;
    std::string data;
    // Whether bytes still to come matter to the field. A value is done at its >, without waiting
    // for the line to end. A field without one stays open even after CR LF, because a space or tab
    // next would continue it; any other byte closes it.
    bool waiting;
  };
  const Row rows[] = {
      {"value done", "Message-ID: <a>", false},
      {"value open", "Message-ID: <a", true},
      {"no < yet", "Message-ID: a", true},
      {"line ended, fold may follow", "Message-ID: <a>\r\nMessage-ID: x\r\n", true},
      {"after CR, LF may follow", "Message-ID: x\r", true},
      {"next line began", "Message-ID: x\r\nS", false},
      {"marker told, its bytes not come", "Message-ID", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DistinctIds ids;
    MessageIdValues values({}, ids);
    values.MarkedLineAt(0);
    // The first line, "Message-ID: <a>\r\n", is 17 bytes long, so the second marker stands at
    // offset 17.
    if (row.data.find("\r\nMessage-ID") != std::string::npos) values.MarkedLineAt(17);
    values.Take(row.data, 0);
    // Asked without EndOfData, which would close the field and hide the difference.
    EXPECT_EQ(values.Waiting(), row.waiting);
  }
}

}  // namespace
}  // namespace quorvale
