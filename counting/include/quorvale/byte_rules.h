// SPDX-License-Identifier: MIT
// The byte rules of an export, in one place: which bytes end a line and the
// data, where a line begins, and the marker that makes a line a post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvale {

/// CR: ends a line, alone or followed by an LF.
inline constexpr char kCr = 13;
/// LF: part of the line end right after a CR, an ordinary byte elsewhere.
inline constexpr char kLf = 10;
/// Byte 26 (Ctrl+Z): it and everything after it are not data.
inline constexpr char kEndMark = 26;

/// Whether `byte` ends the line before it.
constexpr bool IsLineEnd(char byte) noexcept { return byte == kCr; }

/// Whether `byte` ends the data.
constexpr bool IsEndMark(char byte) noexcept { return byte == kEndMark; }

/// Whether the byte right after a line's CR belongs to that line end (an LF
/// does), so that CR LF ends one line, not two.
constexpr bool ExtendsLineEnd(char byteAfterCr) noexcept { return byteAfterCr == kLf; }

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

/// Bytes in front of a position that tell whether a line begins there.
inline constexpr std::size_t kMarkerContext = 2;

/// Whether a line begins right after the two bytes `twoBefore` and `before`:
/// after a CR, or after the LF that completes a CR LF. The data's first byte
/// begins a line too; give CR LF as its bytes in front.
constexpr bool StartsLineAfter(char twoBefore, char before) noexcept {
  return IsLineEnd(before) || (ExtendsLineEnd(before) && IsLineEnd(twoBefore));
}

/// Whether a marked line begins at data[p]: p >= kMarkerContext, and the 11
/// bytes from p must be readable.
inline bool MarkedLineAt(const char* data, std::size_t p) noexcept {
  return StartsWithMarker(std::string_view(data + p, MessageIdPrefix.size())) &&
         StartsLineAfter(data[p - 2], data[p - 1]);
}

}  // namespace quorvale
