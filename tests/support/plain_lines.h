// SPDX-License-Identifier: MIT
// The lines of a whole buffer by the line rules, with none of the reader's
// machinery: the reference that the reader and the export writer are held to.
#pragma once

#include <string_view>
#include <vector>

namespace quorvale::test {

/// The data stops at its first byte 26; a line runs to the next CR or to
/// the end of the data; a CR and the one LF right after it end a line. A lone
/// LF is an ordinary byte. Empty data has no lines; data ending in a line end
/// has no empty last line. The views point into `data`.
inline std::vector<std::string_view> SplitLines(std::string_view data) {
  data = data.substr(0, data.find('\x1a'));
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t cr = data.find('\r', start);
    if (cr == std::string_view::npos) {
      lines.push_back(data.substr(start));
      break;
    }
    lines.push_back(data.substr(start, cr - start));
    start = cr + 1;
    if (start < data.size() && data[start] == '\n') ++start;
  }
  return lines;
}

/// How many of the lines of `data` (by SplitLines) begin with the 11 bytes
/// "Message-ID:", compared plainly rather than through the counting library.
inline long long CountMarkerLines(std::string_view data) {
  long long count = 0;
  for (const std::string_view line : SplitLines(data)) count += line.starts_with("Message-ID:");
  return count;
}

}  // namespace quorvale::test
