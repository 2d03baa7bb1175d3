// SPDX-License-Identifier: MIT
// Counts the posts of a news export: the lines that begin with "Message-ID:".
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "quorvale/line_reader.h"

namespace quorvale {

/// The 11 bytes that mark a post at the start of a line; case-sensitive.
inline constexpr std::string_view MessageIdPrefix{"Message-ID:"};

/// Whether a line (or its head) begins with MessageIdPrefix, byte for byte.
inline bool StartsWithMarker(std::string_view line) noexcept {
  if (line.size() < MessageIdPrefix.size()) return false;
  // Two overlapping word compares (bytes 0-7 and 7-10) instead of a memcmp call.
  std::uint64_t first;
  std::uint32_t last;
  std::uint64_t wantFirst;
  std::uint32_t wantLast;
  std::memcpy(&first, line.data(), 8);
  std::memcpy(&last, line.data() + 7, 4);
  std::memcpy(&wantFirst, MessageIdPrefix.data(), 8);
  std::memcpy(&wantLast, MessageIdPrefix.data() + 7, 4);
  return first == wantFirst && last == wantLast;
}

/// Reads an open reader from where it stands (the start of a line) to the end
/// of its data and returns how many of its lines begin with MessageIdPrefix.
/// Looks for the marker in whole system reads, or in a large regular file
/// mapped into memory a part at a time, rather than line by line, with
/// the reader's rules: a line begins at the start of the data, after a CR,
/// or after the LF of a CR LF; byte 26 ends the data. A failed read raises
/// EInOutError before anything it delivered is counted and leaves the reader
/// open for the caller to close. Raises EIntOverflow rather than count past
/// 2,147,483,647, and whatever the reader's progress hook raises. Neither
/// opens nor closes the reader; afterwards it stands at the end of the data.
std::int32_t CountMessageIds(LineReader& reader);

}  // namespace quorvale
