// SPDX-License-Identifier: MIT
// Finds the bytes that end lines and data in what one system read delivered,
// in one pass, so the reader never looks at a byte twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvale {

/// Words a bitmap needs for `size` bytes, with the two zero words that
/// follow it so that any 128 bits can be taken from any offset.
constexpr std::size_t ScanWords(std::size_t size) noexcept { return (size + 63) / 64 + 2; }

/// Bytes past data + size that ScanSystemRead may load (never use).
inline constexpr std::size_t kScanOverread = 64;

/// Sets bit i of `crs` (ScanWords(size) words) for each CR among data[0, size)
/// before the first 26, clears every other bit, and returns the index of that
/// first 26, or size when there is none.
std::size_t ScanSystemRead(const char* data, std::size_t size, std::uint64_t* crs) noexcept;

namespace detail {
// The byte-at-a-time form, and the widest form this processor runs; both
// exposed for the tests, which hold every form to the plain one.
std::size_t ScanSystemReadPlain(const char* data, std::size_t size, std::uint64_t* crs) noexcept;
using ScanFunction = std::size_t (*)(const char*, std::size_t, std::uint64_t*) noexcept;
ScanFunction WidestScan() noexcept;
ScanFunction BaselineScan() noexcept;
}  // namespace detail

}  // namespace quorvale
