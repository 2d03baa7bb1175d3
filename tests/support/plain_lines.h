// SPDX-License-Identifier: MIT
// The lines of a whole buffer by the line rules, with none of the reader's
// machinery: the reference that the reader and the export writer are held to.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/rule_counts.h"

namespace quorvale::test {

/// The four combinations of the rules a user may choose, the default first.
inline constexpr CountRules kEveryCountRules[] = {
    {false, false}, {true, false}, {false, true}, {true, true}};

/// The data stops at its first byte 26; a line runs to the next CR (or, with
/// Unix line ends, LF) or to the end of the data; a CR and the one LF right
/// after it end a line. Otherwise a lone LF is an ordinary byte. Empty data
/// has no lines; data ending in a line end has no empty last line. The views
/// point into `data`.
inline std::vector<std::string_view> SplitLines(std::string_view data, CountRules rules = {}) {
  data = data.substr(0, data.find('\x1a'));
  const std::string_view ends = rules.unixLineEnds ? "\r\n" : "\r";
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t end = data.find_first_of(ends, start);
    if (end == std::string_view::npos) {
      lines.push_back(data.substr(start));
      break;
    }
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
    if (data[end] == '\r' && start < data.size() && data[start] == '\n') ++start;
  }
  return lines;
}

/// Whether `text` begins with "Message-ID:", byte for byte, or with
/// `ignoreCase` letter for letter in either ASCII case.
inline bool BeginsWithMarkerPlainly(std::string_view text, bool ignoreCase) {
  constexpr std::string_view kMarker = "Message-ID:";
  if (text.size() < kMarker.size()) return false;
  for (std::size_t i = 0; i < kMarker.size(); ++i) {
    char byte = text[i];
    char want = kMarker[i];
    if (ignoreCase && byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
    if (ignoreCase && want >= 'a' && want <= 'z') want = static_cast<char>(want - 'a' + 'A');
    if (byte != want) return false;
  }
  return true;
}

/// How many of the lines of `data` (by SplitLines) begin with the marker by
/// `rules`, compared plainly rather than through the counting library.
inline long long CountMarkerLines(std::string_view data, CountRules rules = {}) {
  long long count = 0;
  for (const std::string_view line : SplitLines(data, rules))
    count += BeginsWithMarkerPlainly(line, rules.ignoreCase);
  return count;
}

/// CountMarkerLines by each choice of the rules (the library's RuleCounts,
/// not the export writer's).
inline quorvale::RuleCounts CountByEveryRule(std::string_view data) {
  const auto count = [&](CountRules rules) {
    return static_cast<std::uint64_t>(CountMarkerLines(data, rules));
  };
  return {count({false, false}), count({true, false}), count({false, true}), count({true, true})};
}

/// Where each line of `data` (by SplitLines) that begins with the marker by
/// `rules` begins: its offset in `data`, in rising order.
inline std::vector<std::uint64_t> MarkedLineOffsetsPlainly(std::string_view data,
                                                           CountRules rules = {}) {
  std::vector<std::uint64_t> offsets;
  for (const std::string_view line : SplitLines(data, rules)) {
    if (BeginsWithMarkerPlainly(line, rules.ignoreCase))
      offsets.push_back(static_cast<std::uint64_t>(line.data() - data.data()));
  }
  return offsets;
}

}  // namespace quorvale::test
