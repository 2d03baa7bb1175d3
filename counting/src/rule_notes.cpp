// SPDX-License-Identifier: MIT
// The notes on the lines other rules would count, and their English text.
#include "quorvale/rule_notes.h"

#include <algorithm>
#include <string_view>

namespace quorvale {

std::vector<RuleNote> RuleNotesOf(CountRules chosen, const RuleCounts& counts) {
  const std::uint64_t counted = counts.Of(chosen);
  const auto moreWith = [&](CountRules added) {
    const CountRules rules{chosen.unixLineEnds || added.unixLineEnds,
                           chosen.ignoreCase || added.ignoreCase};
    const std::uint64_t count = counts.Of(rules);
    return count > counted ? count - counted : 0;
  };
  constexpr CountRules kUnixLineEnds{true, false};
  constexpr CountRules kAnyCase{false, true};
  constexpr CountRules kBoth{true, true};
  std::vector<RuleNote> notes;
  const std::uint64_t withLf = chosen.unixLineEnds ? 0 : moreWith(kUnixLineEnds);
  const std::uint64_t withAnyCase = chosen.ignoreCase ? 0 : moreWith(kAnyCase);
  if (withLf != 0) notes.push_back({kUnixLineEnds, withLf});
  if (withAnyCase != 0) notes.push_back({kAnyCase, withAnyCase});
  // Both together are worth a note of their own only where each needs the
  // other for some lines: otherwise the note of one already says it all.
  if (!chosen.unixLineEnds && !chosen.ignoreCase) {
    const std::uint64_t withBoth = moreWith(kBoth);
    if (withBoth > std::max(withLf, withAnyCase)) notes.push_back({kBoth, withBoth});
  }
  return notes;
}

std::string RuleNoteText(const RuleNote& note) {
  const bool one = note.more == 1;
  std::string text = "note: " + std::to_string(note.more);
  text += one ? " more line begins with \"" : " more lines begin with \"";
  text.append(MessageIdPrefix).append("\" ");
  if (note.added.ignoreCase && note.added.unixLineEnds) {
    text += "in another case or after a Unix (LF) line end; --lf -i";
  } else if (note.added.ignoreCase) {
    text += "in another case; -i";
  } else {
    text += "after a Unix (LF) line end; --lf";
  }
  text += one ? " counts it" : " counts them";
  return text;
}

}  // namespace quorvale
