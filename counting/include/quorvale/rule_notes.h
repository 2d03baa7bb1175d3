// SPDX-License-Identifier: MIT
// The notes a count gives its user when a rule they did not choose would
// count more lines: which option, and how many more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/rule_counts.h"

namespace quorvale {

/// Lines the chosen rules left out that an option would count.
struct RuleNote {
  /// The options to add to the chosen ones: --lf, -i, or both of them.
  CountRules added;
  /// How many more lines the rules with them count than the chosen ones.
  std::uint64_t more = 0;

  friend bool operator==(const RuleNote&, const RuleNote&) = default;
};

/// The notes on a count by `chosen` whose data counts `counts` by each
/// choice of the rules: one for each option not chosen (--lf first, then -i)
/// that alone counts more than the chosen rules; and, when neither was
/// chosen and neither alone counts as many as both, one for both together.
/// None when the chosen rules count as many as any others.
std::vector<RuleNote> RuleNotesOf(CountRules chosen, const RuleCounts& counts);

/// The counter's English line for `note`, without the program's and the
/// file's name: "note: 14 more lines begin with "Message-ID:" after a Unix
/// (LF) line end; --lf counts them".
std::string RuleNoteText(const RuleNote& note);

}  // namespace quorvale
