// SPDX-License-Identifier: MIT
// The byte rules of an export, in one place: which bytes end a line and the
// data, where a line begins, and the marker that makes a line a post; and
// the two rules a user may add: Unix line ends and the marker in any case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvale {

/// What a user may choose on top of the export's own rules; both off by
/// default, which counts an export exactly as the window's own format asks.
struct CountRules {
  /// A lone LF ends a line too: CR, CR LF and LF each end one, and CR LF is
  /// still one line end. Byte 26 still ends the data.
  bool unixLineEnds = false;
  /// The marker's letters match in either ASCII case ("Message-Id:",
  /// "MESSAGE-ID:"); only A-Z and a-z fold, no locale applies.
  bool ignoreCase = false;

  friend constexpr bool operator==(CountRules, CountRules) noexcept = default;
};

/// CR: ends a line, alone or followed by an LF.
inline constexpr char kCr = 13;
/// LF: part of the line end right after a CR, an ordinary byte elsewhere.
inline constexpr char kLf = 10;
/// Byte 26 (Ctrl+Z): it and everything after it are not data.
inline constexpr char kEndMark = 26;

/// Whether `byte` ends the line before it: a CR, or with Unix line ends any
/// LF (an LF right after a CR belongs to that CR's line end instead).
constexpr bool IsLineEnd(char byte, bool unixLineEnds = false) noexcept {
  return byte == kCr || (unixLineEnds && byte == kLf);
}

/// Whether `byte` ends the data.
constexpr bool IsEndMark(char byte) noexcept { return byte == kEndMark; }

/// Whether the byte right after a line's CR belongs to that line end (an LF
/// does), so that CR LF ends one line, not two.
constexpr bool ExtendsLineEnd(char byteAfterCr) noexcept { return byteAfterCr == kLf; }

/// The 11 bytes that mark a post at the start of a line; case-sensitive.
inline constexpr std::string_view MessageIdPrefix{"Message-ID:"};

/// The marker with its letters in lower case, which a byte of the marker's
/// with bit 0x20 set equals when the two differ at most in ASCII case.
inline constexpr std::string_view kFoldedPrefix{"message-id:"};
/// Bit 0x20 at each letter of the marker; 0 at "-" and ":", which never fold.
inline constexpr unsigned char kFoldBits[] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                              0x20, 0,    0x20, 0x20, 0};

/// Whether a line (or its head) begins with MessageIdPrefix: byte for byte,
/// or with `ignoreCase` its letters in either ASCII case. Setting bit 0x20
/// makes a byte equal a lower-case letter only when it is that letter or its
/// upper-case form, so the fold is exact for ASCII and leaves 128-255 alone.
inline bool StartsWithMarker(std::string_view line, bool ignoreCase = false) noexcept {
  if (line.size() < MessageIdPrefix.size()) return false;
  // Two overlapping word compares (bytes 0-7 and 7-10) instead of a memcmp call.
  std::uint64_t first;
  std::uint32_t last;
  std::uint64_t wantFirst;
  std::uint32_t wantLast;
  std::memcpy(&first, line.data(), 8);
  std::memcpy(&last, line.data() + 7, 4);
  if (!ignoreCase) {
    std::memcpy(&wantFirst, MessageIdPrefix.data(), 8);
    std::memcpy(&wantLast, MessageIdPrefix.data() + 7, 4);
    return first == wantFirst && last == wantLast;
  }
  std::uint64_t foldFirst;
  std::uint32_t foldLast;
  std::memcpy(&wantFirst, kFoldedPrefix.data(), 8);
  std::memcpy(&wantLast, kFoldedPrefix.data() + 7, 4);
  std::memcpy(&foldFirst, kFoldBits, 8);
  std::memcpy(&foldLast, kFoldBits + 7, 4);
  return (first | foldFirst) == wantFirst && (last | foldLast) == wantLast;
}

/// Bytes in front of a position that tell whether a line begins there.
inline constexpr std::size_t kMarkerContext = 2;

/// Whether a line begins right after the two bytes `twoBefore` and `before`:
/// after a CR, or after the LF that completes a CR LF; with Unix line ends
/// after any LF. The data's first byte begins a line too; give CR LF as its
/// bytes in front. Bitwise, so that the scan's test of a candidate does not
/// branch on bytes that follow no pattern.
constexpr bool StartsLineAfter(char twoBefore, char before, bool unixLineEnds = false) noexcept {
  return (int{IsLineEnd(before, unixLineEnds)} |
          (int{ExtendsLineEnd(before)} & int{IsLineEnd(twoBefore)})) != 0;
}

/// Whether the two bytes in front of a position are an LF that follows no
/// CR: where a Unix tool, but not the export's own rules, begins a line.
constexpr bool FollowsLoneLf(char twoBefore, char before) noexcept {
  return (int{ExtendsLineEnd(before)} & int{!IsLineEnd(twoBefore)}) != 0;
}

}  // namespace quorvale
