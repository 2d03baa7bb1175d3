// SPDX-License-Identifier: MIT
// The notes on what other rules would count, and the counter's words for them.
#include "quorvale/rule_notes.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvale {
namespace {

// The first flag is unixLineEnds and the second ignoreCase, so kLf stands for --lf and kAnyCase
// for -i.
constexpr CountRules kDefault{false, false};
constexpr CountRules kLf{true, false};
constexpr CountRules kAnyCase{false, true};
constexpr CountRules kBoth{true, true};

TEST(RuleNotesTest, NoteEachOptionThatCountsMore) {
  struct Row {
    const char* name;
    CountRules chosen;
    RuleCounts counts;  // the default rules, --lf, -i, both
    // Each number is a gain over the chosen rules' count, not a total: 19543 - 13374 gives 6169.
    std::vector<RuleNote> notes;
  };
  // Gains start from the chosen rules' own count: with --lf chosen, {0, 14, 0, 20} leaves 20 - 14
  // = 6 for -i. In the rows that expect no kBoth note under the default rules, both together gain
  // no more than the better option alone: {10, 12, 15, 15} gains 5 either way. With 30 in the last
  // place both gain 20, more than 2 + 5, so the third note appears.
  const Row rows[] = {
      {"nothing more anywhere", kDefault, {5, 5, 5, 5}, {}},
      {"nothing at all", kDefault, {0, 0, 0, 0}, {}},
      {"Unix line ends alone", kDefault, {0, 14, 0, 14}, {{kLf, 14}}},
      {"another case alone", kDefault, {13374, 13374, 19543, 19543}, {{kAnyCase, 6169}}},
      {"each alone, both no more than the two",
       kDefault,
       {10, 12, 15, 15},
       {{kLf, 2}, {kAnyCase, 5}}},
      {"each alone, and both count more than either",
       kDefault,
       {10, 12, 15, 30},
       {{kLf, 2}, {kAnyCase, 5}, {kBoth, 20}}},
      {"only both together count more", kDefault, {3, 3, 3, 23}, {{kBoth, 20}}},
      {"one alone, both count more still", kDefault, {3, 3, 8, 23}, {{kAnyCase, 5}, {kBoth, 20}}},
      {"one alone counts as many as both", kDefault, {3, 23, 8, 23}, {{kLf, 20}, {kAnyCase, 5}}},
      {"--lf chosen: only -i is left", kLf, {0, 14, 0, 20}, {{kAnyCase, 6}}},
      {"--lf chosen, nothing more", kLf, {0, 14, 0, 14}, {}},
      {"-i chosen: only --lf is left", kAnyCase, {1, 2, 5, 9}, {{kLf, 4}}},
      {"both chosen: nothing is left", kBoth, {1, 2, 5, 9}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Comparing vectors checks the order too: --lf, then -i, then both.
    EXPECT_EQ(RuleNotesOf(row.chosen, row.counts), row.notes);
  }
}

TEST(RuleNoteTextTest, NamesTheNumberAndTheOption) {
  struct Row {
    RuleNote note;
    const char* text;
  };
  // A count of 1 changes noun, verb and pronoun together. 4294967296 is 2^32, which a 32-bit
  // number cannot hold, so narrowing the count on its way into the text would fail here.
  const Row rows[] = {
      {{kAnyCase, 6169},
       "note: 6169 more lines begin with \"Message-ID:\" in another case; -i counts them"},
      {{kLf, 14},
       "note: 14 more lines begin with \"Message-ID:\" after a Unix (LF) line end; --lf counts "
       "them"},
      {{kBoth, 20},
       "note: 20 more lines begin with \"Message-ID:\" in another case or after a Unix (LF) line "
       "end; --lf -i counts them"},
      {{kLf, 1},
       "note: 1 more line begins with \"Message-ID:\" after a Unix (LF) line end; --lf counts it"},
      {{kAnyCase, 4294967296},
       "note: 4294967296 more lines begin with \"Message-ID:\" in another case; -i counts them"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(RuleNoteText(row.note), row.text);
  }
}

}  // namespace
}  // namespace quorvale
