// SPDX-License-Identifier: MIT
// Counts the posts of a news export: the lines that begin with "Message-ID:".
#pragma once

#include <cstdint>

#include "quorvale/byte_rules.h"
#include "quorvale/distinct_ids.h"
#include "quorvale/line_reader.h"
#include "quorvale/rule_counts.h"

namespace quorvale {

/// What a count noticed besides its number: what each other choice of the
/// rules would have counted, for the notes of rule_notes.h.
struct CountNotes {
  /// The rules the count went by (the reader's).
  CountRules rules;
  /// The marked lines of the data the count read, by each choice of the
  /// rules; `rules`' is the count. Of a packed source, the sums over its
  /// members. The count's data begins a line by every choice: lines the
  /// reader read whole before it are not in these counts.
  RuleCounts counts;
  /// With ReaderOptions::collectMessageIds, the hashes of the values of the
  /// posts counted (by `rules`), and how many had none; Count() is the
  /// number of distinct posts. Of a packed source, every member's. Empty
  /// otherwise.
  DistinctIds ids;

  /// Whether Unix line ends would count more lines than the chosen rules:
  /// the marker stood after an LF that follows no CR, a sign that the
  /// export has Unix line ends. Never with them chosen.
  bool MoreWithUnixLineEnds() const noexcept {
    return counts.Of({true, rules.ignoreCase}) > counts.Of(rules);
  }
};

/// Reads an open reader from where it stands (the start of a line) to the end
/// of its data and returns how many of its lines begin with MessageIdPrefix.
/// Looks for the marker in whole system reads rather than line by line, with
/// the reader's rules: a line begins at the start of the data, after a CR,
/// or after the LF of a CR LF; byte 26 ends the data. A regular file with
/// many bytes left, all in the page cache, is split into ranges counted on
/// the reader's threads at once (ReaderOptions::threads); the count is the
/// same to the byte as one pass in order, and so is the error: the first
/// failed read in file order, unless a 26 came before it. A failed read raises
/// EInOutError before anything it delivered is counted and leaves the reader
/// open for the caller to close. Raises EIntOverflow rather than count past
/// 2,147,483,647, and whatever the reader's progress hook raises. Neither
/// opens nor closes the reader; afterwards it stands at the end of the data.
std::int32_t CountMessageIds(LineReader& reader);
/// The same, and fills `notes`; the notes of a count that raised are
/// not to be trusted.
std::int32_t CountMessageIds(LineReader& reader, CountNotes& notes);

}  // namespace quorvale
