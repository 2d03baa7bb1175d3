// SPDX-License-Identifier: MIT
// Counts the posts of a news export: the lines that begin with "Message-ID:".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/distinct_ids.h"
#include "quorvale/line_reader.h"
#include "quorvale/rule_counts.h"

namespace quorvale {

/// One member of an archive and what it counted.
struct MemberCount {
  /// Its name path: for each archive it lies in, from the outermost, its
  /// name there, the bytes the archive stores (empty when it stores none).
  /// A compression adds no name: a tar.gz's member has one, a zip's member
  /// inside a tar two, and a gzip member of a tar is named by the tar.
  std::vector<std::string> path;
  /// Its lines that begin with the marker, by the reader's rules; the
  /// members' counts add up to the count.
  std::int32_t count = 0;
  /// With ReaderOptions::collectMessageIds, its distinct posts (as
  /// DistinctIds::Count gives them for the member alone); else 0.
  std::uint64_t distinct = 0;
};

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

  /// With ReaderOptions::countEachMember, for a source that is an archive
  /// or holds one under its compressions: each member counted, in the
  /// archive's order (an archive inside another at the place it holds
  /// there). Empty for an archive with no member; none for a source that
  /// holds no archive (an export, a gzip of one), and when the option is
  /// off. Filled only by a count that succeeds: a damaged archive raises
  /// and leaves none. Each member costs its names' bytes and about 70 more
  /// (measured: a million members of one 43-byte name each, 112 MB).
  std::optional<std::vector<MemberCount>> members;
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
/// The programs count from the source's first byte, and only there is a
/// source looked at as compressed or an archive. After lines read whole
/// (ReadLine) it counts the rest: those lines that begin with the marker and
/// this count are the count of the whole source, which is how the line
/// operations' tests hold the lines to the count.
std::int32_t CountMessageIds(LineReader& reader);
/// The same, and fills `notes` (its members only with
/// ReaderOptions::countEachMember; a call drops the members an earlier one
/// left); the notes of a count that raised are not to be trusted.
std::int32_t CountMessageIds(LineReader& reader, CountNotes& notes);

}  // namespace quorvale
