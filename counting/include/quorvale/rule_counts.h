// SPDX-License-Identifier: MIT
// RuleCounts: how many lines each of the four choices of the rules a user
// may add counts in the same data, as one count learns them all at once.
#pragma once

#include <cstdint>

#include "quorvale/byte_rules.h"

namespace quorvale {

/// The marked lines of the same data by each choice of CountRules. A line
/// start by the export's own rules is one by Unix line ends too, and the
/// exact marker is one in any case too, so a count never falls as a rule is
/// added: defaultRules <= unixLineEnds, ignoreCase <= both. 64-bit: a sum of
/// them never wraps.
struct RuleCounts {
  /// Neither rule: CR and CR LF end lines, the marker byte for byte.
  std::uint64_t defaultRules = 0;
  /// --lf: any LF ends a line as well.
  std::uint64_t unixLineEnds = 0;
  /// -i: the marker in any ASCII case.
  std::uint64_t ignoreCase = 0;
  /// --lf -i.
  std::uint64_t both = 0;

  /// The count by `rules`.
  constexpr std::uint64_t Of(CountRules rules) const noexcept {
    if (rules.ignoreCase) return rules.unixLineEnds ? both : ignoreCase;
    return rules.unixLineEnds ? unixLineEnds : defaultRules;
  }

  constexpr RuleCounts& operator+=(const RuleCounts& more) noexcept {
    defaultRules += more.defaultRules;
    unixLineEnds += more.unixLineEnds;
    ignoreCase += more.ignoreCase;
    both += more.both;
    return *this;
  }

  friend constexpr RuleCounts operator+(RuleCounts counts, const RuleCounts& more) noexcept {
    return counts += more;
  }

  friend constexpr bool operator==(const RuleCounts&, const RuleCounts&) noexcept = default;
};

}  // namespace quorvale
