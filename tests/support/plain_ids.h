// SPDX-License-Identifier: MIT
// The Message-ID value of each marked line of a whole buffer, found plainly
// from its lines: the reference that the count of distinct posts is held to.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plain_lines.h"
#include "quorvale/byte_rules.h"

namespace quorvale::test {

/// For each line of `data` (SplitLines) that begins with the marker by
/// `rules`, in order: its value, from the first "<" after the marker to the
/// next ">" in the marker's line and the lines after it that begin with a
/// space or a tab, joined without their line ends; none when there is no
/// "<", or no ">" after it.
inline std::vector<std::optional<std::string>> PlainIds(std::string_view data,
                                                        CountRules rules = {}) {
  const std::vector<std::string_view> lines = SplitLines(data, rules);
  std::vector<std::optional<std::string>> ids;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!BeginsWithMarkerPlainly(lines[i], rules.ignoreCase)) continue;
    std::string field(lines[i].substr(MessageIdPrefix.size()));
    for (std::size_t next = i + 1; next < lines.size(); ++next) {
      const std::string_view line = lines[next];
      if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
      field += line;
    }
    const std::size_t open = field.find('<');
    const std::size_t close = open == std::string::npos ? open : field.find('>', open);
    if (close == std::string::npos) {
      ids.emplace_back();
    } else {
      ids.emplace_back(field.substr(open, close + 1 - open));
    }
  }
  return ids;
}

/// The distinct values of `data` by PlainIds, plus its marked lines without
/// a value.
inline std::size_t PlainDistinctCount(std::string_view data, CountRules rules = {}) {
  std::set<std::string> values;
  std::size_t withoutValue = 0;
  for (const std::optional<std::string>& id : PlainIds(data, rules)) {
    if (id) {
      values.insert(*id);
    } else {
      ++withoutValue;
    }
  }
  return values.size() + withoutValue;
}

}  // namespace quorvale::test
