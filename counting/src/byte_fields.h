// SPDX-License-Identifier: MIT
// Numbers stored in the headers of compressed files and archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvale {

/// The number of `size` bytes (at most 8) at `at` of `bytes`, least first;
/// the bytes must be there.
inline std::uint64_t LittleEndian(std::string_view bytes, std::size_t at,
                                  std::size_t size) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

/// As LittleEndian, most significant byte first.
inline std::uint64_t BigEndian(std::string_view bytes, std::size_t at, std::size_t size) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace quorvale
