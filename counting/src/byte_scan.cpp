// SPDX-License-Identifier: MIT
// CRs and the end mark of a system read, found with the widest vectors available.
#include "byte_scan.h"

#include <cstring>

#include "line_end.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvale {

namespace {

// Clears the bits at and past `from`, up to the end of the bitmap.
void ClearFrom(std::uint64_t* crs, std::size_t from, std::size_t size) noexcept {
  // The count includes the two zero words after the bitmap, so each call clears those too.
  const std::size_t words = ScanWords(size);
  std::size_t word = from / 64;
  if (from % 64 != 0) {
    // Keeps the bits below `from` in the word it falls in: for from = 70, word 1 keeps bits 0 to 5
    // and clearing goes on at word 2. When `from` is a multiple of 64, the whole word is left to
    // the memset.
    crs[word] &= (std::uint64_t{1} << (from % 64)) - 1;
    ++word;
  }
  std::memset(crs + word, 0, (words - word) * sizeof *crs);
}

// Where a group of 64 bytes at `at` holds a 26 (bits past size ignored):
// clears the CRs from there on and gives its index, else size.
std::size_t FirstEndMark(std::uint64_t endMarks, std::size_t at, std::size_t size,
                         std::uint64_t* crs) noexcept {
  // The last group may hold bytes past the data, and a 26 there must not count. A full group skips
  // this, because shifting a 64-bit value by 64 is undefined.
  if (size - at < 64) endMarks &= (std::uint64_t{1} << (size - at)) - 1;
  if (endMarks == 0) return size;
  // The zero test above must come first: __builtin_ctzll has no defined result for 0.
  const std::size_t endMarkAt = at + static_cast<std::size_t>(__builtin_ctzll(endMarks));
  ClearFrom(crs, endMarkAt, size);
  return endMarkAt;
}

#if defined(__x86_64__)
std::size_t ScanSse2(const char* data, std::size_t size, std::uint64_t* crs) noexcept {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i endMark = _mm_set1_epi8(kEndMark);
  const auto mask = [](__m128i bytes, __m128i what) {
    return std::uint64_t{
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, what)))};
  };
  // Groups of 64 bytes; the last may reach into the padding.
  for (std::size_t at = 0; at < size; at += 64) {
    std::uint64_t crBits = 0;
    std::uint64_t endMarks = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * i));
      crBits |= mask(bytes, cr) << (16 * i);
      endMarks |= mask(bytes, endMark) << (16 * i);
    }
    // Stored before FirstEndMark runs, which clears this word's bits from the 26 on.
    crs[at / 64] = crBits;
    if (endMarks == 0) continue;
    const std::size_t endMarkAt = FirstEndMark(endMarks, at, size, crs);
    if (endMarkAt != size) return endMarkAt;
  }
  // Drops CRs matched in the padding and zeroes the two words after the bitmap, which the loop
  // never writes. With size 0 it does just the latter.
  ClearFrom(crs, size, size);
  return size;
}

// Compiled for AVX2 whatever the build targets, so it may be called only once the processor is
// known to have it, as WidestScan checks.
__attribute__((target("avx2"))) std::size_t ScanAvx2(const char* data, std::size_t size,
                                                     std::uint64_t* crs) noexcept {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i endMark = _mm256_set1_epi8(kEndMark);
  for (std::size_t at = 0; at < size; at += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    const auto lowCrs =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)));
    const auto highCrs =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
    // Both halves are unsigned 32-bit values: a signed mask with bit 31 set would spread ones over
    // the upper half when widened.
    crs[at / 64] = std::uint64_t{lowCrs} | std::uint64_t{highCrs} << 32;
    // One test covers all 64 bytes, and the exact masks are built only when a 26 turns up.
    const __m256i anyEndMark =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, endMark), _mm256_cmpeq_epi8(high, endMark));
    if (_mm256_testz_si256(anyEndMark, anyEndMark)) continue;
    const auto lowEnd =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, endMark)));
    const auto highEnd =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, endMark)));
    const std::size_t endMarkAt =
        FirstEndMark(std::uint64_t{lowEnd} | std::uint64_t{highEnd} << 32, at, size, crs);
    if (endMarkAt != size) return endMarkAt;
  }
  ClearFrom(crs, size, size);
  return size;
}
#endif

}  // namespace

namespace detail {

std::size_t ScanSystemReadPlain(const char* data, std::size_t size, std::uint64_t* crs) noexcept {
  // Zeroed in full first, so returning at a 26 leaves no stale bits behind it.
  std::memset(crs, 0, ScanWords(size) * sizeof *crs);
  for (std::size_t i = 0; i < size; ++i) {
    if (IsEndMark(data[i])) return i;
    if (IsLineEnd(data[i])) crs[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return size;
}

ScanFunction BaselineScan() noexcept {
#if defined(__x86_64__)
  // Needs no processor check, since SSE2 is part of every x86-64.
  return ScanSse2;
#else
  return ScanSystemReadPlain;
#endif
}

ScanFunction WidestScan() noexcept {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return ScanAvx2;
#endif
  return BaselineScan();
}

}  // namespace detail

std::size_t ScanSystemRead(const char* data, std::size_t size, std::uint64_t* crs) noexcept {
  // Chosen once, at the first call; C++ makes this initialization safe when several threads arrive
  // together.
  static const detail::ScanFunction scan = detail::WidestScan();
  return scan(data, size, crs);
}

}  // namespace quorvale
