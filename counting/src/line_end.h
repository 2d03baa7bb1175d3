// SPDX-License-Identifier: MIT
// The bytes that end a line and the data, as small pure rules that the reader
// and the scan of a system read share.
#pragma once

#include <cstddef>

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

/// The offset in `bytes` past the line end whose CR is at offset `cr`: past
/// the LF too when one follows, which must be readable.
constexpr std::size_t PastLineEnd(const char* bytes, std::size_t cr) noexcept {
  return cr + 1 + (ExtendsLineEnd(bytes[cr + 1]) ? 1 : 0);
}

}  // namespace quorvale
