// SPDX-License-Identifier: MIT
// The marker scan: vectors test two bytes of the marker at every position at
// once, and only the rare positions that pass both are looked at closely.
#include "marker_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "quorvale/byte_rules.h"

#if defined(__x86_64__) && !defined(QUORVALE_PORTABLE_SCAN)
#include <immintrin.h>
#endif

namespace quorvale {

namespace {

constexpr std::size_t kMarkerSize = MessageIdPrefix.size();
constexpr char kLast = MessageIdPrefix.back();
// The vectors look for the first byte with bit 0x20 set: only "M" and "m"
// give "m". With the colon, that lets through every position that any
// choice of the rules counts, so one vector loop serves them all.
constexpr char kFoldBit = 0x20;
constexpr char kFoldedFirst = kFoldedPrefix.front();

// What a scan has found so far, and where it records.
struct Tally {
  RuleCounts marked;
  std::size_t endMark = 0;
  // With a recording: where the positions go, how many went, and the rules
  // they are counted by.
  std::size_t* positions = nullptr;
  std::size_t recorded = 0;
  bool recordsAnyCase = false;
  bool recordsUnixLineEnds = false;

  MarkerScan Result() const noexcept { return {marked, endMark, recorded}; }
};

// How a form settles a candidate: counted by every choice of the rules, and
// with kRecord its position written down when the chosen rules count it.
template <bool kRecord>
struct Settler {
  static constexpr bool kRecords = kRecord;

  // Tests the position p >= kMarkerContext whose 11 bytes are readable. No
  // branch depends on the bytes (the tests combine with & rather than &&):
  // whether a candidate is a marker at a line's start has no pattern that a
  // branch could be predicted by. A recording writes every candidate's
  // position and keeps it by moving on past it.
  __attribute__((always_inline)) static void Settle(const char* data, std::size_t p,
                                                    Tally& scan) noexcept {
    const std::string_view bytes(data + p, kMarkerSize);
    const bool exact = StartsWithMarker(bytes);
    const bool anyCase = StartsWithMarker(bytes, true);
    const bool ownStart = StartsLineAfter(data[p - 2], data[p - 1]);
    const bool unixStart = StartsLineAfter(data[p - 2], data[p - 1], true);
    scan.marked.defaultRules += exact & ownStart;
    scan.marked.unixLineEnds += exact & unixStart;
    scan.marked.ignoreCase += anyCase & ownStart;
    scan.marked.both += anyCase & unixStart;
    if constexpr (kRecord) {
      scan.positions[scan.recorded] = p;
      scan.recorded += (exact | (anyCase & scan.recordsAnyCase)) &
                       (ownStart | (unixStart & scan.recordsUnixLineEnds));
    }
  }
};

// Finishes a scan byte by byte from position `from`, before which every
// position has been tested and no 26 lies.
template <typename R>
Tally FinishPlain(const char* data, std::size_t size, std::size_t from, Tally scan) noexcept {
  std::size_t end = from;
  while (end < size && !IsEndMark(data[end])) ++end;
  for (std::size_t p = from < kMarkerContext ? kMarkerContext : from; p + kMarkerSize <= end; ++p)
    R::Settle(data, p, scan);
  scan.endMark = end;
  return scan;
}

// The vector loops start at kMarkerContext, so a 26 in the bytes before it
// (or a run too short to hold them) leaves the scan to the plain loop.
bool NeedsPlainStart(const char* data, std::size_t size) noexcept {
  return size < kMarkerContext || IsEndMark(data[0]) || IsEndMark(data[1]);
}

// Tests the positions of the bit mask `candidates` (bit i: position at + i).
template <typename R>
__attribute__((always_inline)) inline void SettleCandidates(const char* data, std::size_t at,
                                                            std::uint64_t candidates,
                                                            Tally& scan) noexcept {
  for (; candidates != 0; candidates &= candidates - 1) {
    R::Settle(data, at + static_cast<std::size_t>(__builtin_ctzll(candidates)), scan);
  }
}

// Bits 0 to count - 1 of `bits`.
constexpr std::uint64_t FirstBits(std::uint64_t bits, std::size_t count) noexcept {
  return count >= 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}

// Settles one step of up to 64 positions from `at`: tests its candidates
// and, at a 26 (the lowest bit of `endMarks`), only those before it. True
// when the scan ends at that 26, with `scan` complete.
template <typename R>
bool SettleStep(const char* data, std::size_t at, std::uint64_t candidates, std::uint64_t endMarks,
                Tally& scan) noexcept {
  if (endMarks == 0) {
    SettleCandidates<R>(data, at, candidates, scan);
    return false;
  }
  const auto offset = static_cast<std::size_t>(__builtin_ctzll(endMarks));
  SettleCandidates<R>(data, at, candidates & ((std::uint64_t{1} << offset) - 1), scan);
  scan.endMark = at + offset;
  return true;
}

// Candidates noted as a vector loop finds them, and tested a batch at a
// time. Tested at once, they would cost a branch on whether each step holds
// one: in an export, with a post every kilobyte or so, it follows no pattern
// and is mispredicted about once a candidate. So the loop stores each mask
// of 64 positions in its own place, whether it holds a candidate or not, and
// the batch finds the masks that do with a vector test of the stored masks
// when it settles. The place of a store must not hang on what the compares
// found: with a place known only once they are done (the next free one, say),
// the loads after it wait to be told they are not the store's, which made
// the AVX-512 form 0.6 times as fast on runs of an export on a Zen 5.
template <typename R>
struct CandidateBatch {
  // 4 KiB of positions, still in the first cache when they are settled.
  static constexpr std::size_t kMasks = 64;
  static constexpr std::size_t kWidth = 64;

  // Tests the candidates of the masks that `noted` names (bit i: mask i), of
  // a batch from position `start`.
  void Settle(const char* data, std::size_t start, std::uint64_t noted,
              Tally& scan) const noexcept {
    for (; noted != 0; noted &= noted - 1) {
      const auto index = static_cast<std::size_t>(__builtin_ctzll(noted));
      std::uint64_t candidates = masks[index];
      const std::size_t at = start + index * kWidth;
      do {
        R::Settle(data, at + static_cast<std::size_t>(__builtin_ctzll(candidates)), scan);
        candidates &= candidates - 1;
      } while (candidates != 0);
    }
  }

  // Mask i: bit j for position start + 64 i + j. Zero at first, so that the
  // vector test of all of them reads no undefined value.
  std::array<std::uint64_t, kMasks> masks{};
};

// Calls the form `Form` that only counts, or the one that records.
template <template <typename> class Form>
MarkerScan WithRecording(const char* data, std::size_t size,
                         const MarkerRecording* recording) noexcept {
  if (recording == nullptr) return Form<Settler<false>>::Scan(data, size, {}).Result();
  Tally start;
  start.positions = recording->positions;
  start.recordsAnyCase = recording->rules.ignoreCase;
  start.recordsUnixLineEnds = recording->rules.unixLineEnds;
  return Form<Settler<true>>::Scan(data, size, start).Result();
}

template <typename R>
struct PlainForm {
  static Tally Scan(const char* data, std::size_t size, Tally initial) noexcept {
    return FinishPlain<R>(data, size, 0, initial);
  }
};

#if defined(__x86_64__) && !defined(QUORVALE_PORTABLE_SCAN)

// Bit i for each byte i of `low` and 32 + i for each byte i of `high` that
// is set (every byte is 0 or 0xFF).
__attribute__((target("avx2"))) inline std::uint64_t BitsOf256(__m256i low, __m256i high) noexcept {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// Bit i for each of the first `count` masks that is not zero.
template <std::size_t kMasks>
__attribute__((target("avx2"))) std::uint64_t NonzeroMasksAvx2(
    const std::array<std::uint64_t, kMasks>& masks, std::size_t count) noexcept {
  static_assert(kMasks <= 64 && kMasks % 4 == 0);
  std::uint64_t nonzero = 0;
  for (std::size_t i = 0; i < kMasks; i += 4) {
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.data() + i));
    const auto zeros = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(four, _mm256_setzero_si256()))));
    nonzero |= std::uint64_t{~zeros & 0xfu} << i;
  }
  return FirstBits(nonzero, count);
}

// 64 positions a step, in two halves. Runs of steps that hold nothing are
// passed over with one test a step; once a step holds something, the
// candidates are noted for a CandidateBatch, until a batch holds none.
template <typename R>
struct Avx2Form {
  __attribute__((target("avx2"))) static Tally Scan(const char* data, std::size_t size,
                                                    Tally initial) noexcept {
    constexpr std::size_t kWidth = 64;
    if (NeedsPlainStart(data, size)) return FinishPlain<R>(data, size, 0, initial);
    const __m256i foldBit = _mm256_set1_epi8(kFoldBit);
    const __m256i first = _mm256_set1_epi8(kFoldedFirst);
    const __m256i last = _mm256_set1_epi8(kLast);
    const __m256i endMark = _mm256_set1_epi8(kEndMark);
    // The candidates among the 32 positions from `at`, whose bytes are
    // `firsts`.
    const auto candidatesAt = [&](const char* at, __m256i firsts) __attribute__((target("avx2"))) {
      return _mm256_and_si256(
          _mm256_cmpeq_epi8(_mm256_or_si256(firsts, foldBit), first),
          _mm256_cmpeq_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kMarkerSize - 1)), last));
    };
    std::size_t p = kMarkerContext;
    Tally scan = initial;
    // The loads of the first bytes start on 32 bytes, so that of each
    // half's two loads only the other one can span two cache lines; the
    // positions before the first such start are one half step, cut short.
    constexpr std::size_t kHalf = kWidth / 2;
    const std::size_t head = (kHalf - reinterpret_cast<std::uintptr_t>(data + p) % kHalf) % kHalf;
    if (head != 0 && p + kMarkerSize - 1 + kHalf <= size) {
      const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
      const std::uint64_t inHead = (std::uint64_t{1} << head) - 1;
      const std::uint64_t candidates =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(candidatesAt(data + p, firsts)));
      const std::uint64_t endMarks =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(firsts, endMark)));
      if (SettleStep<R>(data, p, candidates & inHead, endMarks & inHead, scan)) return scan;
      p += head;
    }
    const auto stepFits = [&] { return p + kMarkerSize - 1 + kWidth <= size; };
    CandidateBatch<R> batch;
    while (stepFits()) {
      // Steps that hold neither a candidate nor a 26 are passed over with
      // one test each, which a run of them, as in a file of short lines,
      // predicts; the first that holds something ends the run.
      for (; stepFits(); p += kWidth) {
        const char* const at = data + p;
        const __m256i lowFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i highFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kHalf));
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(candidatesAt(at, lowFirst), candidatesAt(at + kHalf, highFirst)),
            _mm256_or_si256(_mm256_cmpeq_epi8(lowFirst, endMark),
                            _mm256_cmpeq_epi8(highFirst, endMark)));
        if (!_mm256_testz_si256(any, any)) break;
      }
      // From there, batches of steps whose candidates are noted, until one
      // holds none.
      while (stepFits()) {
        const std::size_t start = p;
        const std::size_t masks =
            std::min(CandidateBatch<R>::kMasks, (size - (kMarkerSize - 1) - p) / kWidth);
        for (std::size_t index = 0; index < masks; ++index) {
          p = start + index * kWidth;
          const char* const at = data + p;
          const __m256i lowFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
          const __m256i highFirst =
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kHalf));
          const __m256i lowEndMarks = _mm256_cmpeq_epi8(lowFirst, endMark);
          const __m256i highEndMarks = _mm256_cmpeq_epi8(highFirst, endMark);
          const std::uint64_t candidates =
              BitsOf256(candidatesAt(at, lowFirst), candidatesAt(at + kHalf, highFirst));
          const __m256i endMarks = _mm256_or_si256(lowEndMarks, highEndMarks);
          if (!_mm256_testz_si256(endMarks, endMarks)) [[unlikely]] {
            batch.Settle(data, start, NonzeroMasksAvx2(batch.masks, index), scan);
            SettleStep<R>(data, p, candidates, BitsOf256(lowEndMarks, highEndMarks), scan);
            return scan;
          }
          batch.masks[index] = candidates;
        }
        p = start + masks * kWidth;
        const std::uint64_t noted = NonzeroMasksAvx2(batch.masks, masks);
        batch.Settle(data, start, noted, scan);
        if (noted == 0) break;
      }
    }
    return FinishPlain<R>(data, size, p, scan);
  }
};

// Bit i for each of the first `count` masks that is not zero.
template <std::size_t kMasks>
__attribute__((target("avx512f"))) std::uint64_t NonzeroMasksAvx512(
    const std::array<std::uint64_t, kMasks>& masks, std::size_t count) noexcept {
  static_assert(kMasks <= 64 && kMasks % 8 == 0);
  std::uint64_t nonzero = 0;
  for (std::size_t i = 0; i < kMasks; i += 8) {
    const __m512i eight = _mm512_loadu_si512(masks.data() + i);
    nonzero |= std::uint64_t{_mm512_test_epi64_mask(eight, eight)} << i;
  }
  return FirstBits(nonzero, count);
}

// 128 positions a step, as two halves of 64: each half's candidates come
// from two loads, at the position and ten bytes on, so that the colon's
// bytes line up with the first byte's. The 26s are looked for in the first
// load, so that a half takes two loads. The compares are made with vector logic, and only its
// result goes through the mask unit: each half's candidates, or in a run of steps that hold nothing
// one test a step, as in the AVX2 form. With a compare into a mask for each byte looked for (two
// for a candidate, one for a 26), the mask unit, which a Zen 5 has make one result a cycle, bounded
// the form: on runs of 4-byte lines 90-100 GB/s, against 113-116 with vector logic. A batch's 26s
// are looked for once it is done, in the least byte of all its loads with 26 taken away; each batch
// is settled after the next.
template <typename R>
struct Avx512Form {
  __attribute__((target("avx512bw,bmi"))) static Tally Scan(const char* data, std::size_t size,
                                                            Tally initial) noexcept {
    constexpr std::size_t kWidth = 64;
    constexpr std::size_t kStep = 2 * kWidth;
    constexpr std::size_t kColonAt = kMarkerSize - 1;
    if (NeedsPlainStart(data, size)) return FinishPlain<R>(data, size, 0, initial);
    std::size_t p = kMarkerContext;
    const __m512i first = _mm512_set1_epi8(kFoldedFirst);
    const __m512i notFoldBit = _mm512_set1_epi8(static_cast<char>(~kFoldBit));
    const __m512i last = _mm512_set1_epi8(kLast);
    const __m512i endMark = _mm512_set1_epi8(kEndMark);
    // Zero at each candidate among the 64 positions from `at`, whose first
    // bytes are `firsts`: those with the fold bit taken out and the byte
    // looked for taken away (one ternary logic op, 0x28: (A ^ B) & C),
    // or'd with the colon's (one more, 0xf6: A | (B ^ C)). Two ops, as many
    // as the exact first byte took (an xor, then the second op), so that
    // the fold costs nothing.
    const auto apartAt = [&](const char* at, __m512i firsts) __attribute__((target("avx512bw"))) {
      return _mm512_ternarylogic_epi32(_mm512_ternarylogic_epi32(firsts, first, notFoldBit, 0x28),
                                       _mm512_loadu_si512(at + kColonAt), last, 0xf6);
    };
    // Bit i for each byte i of `bytes` that is 0.
    const auto zeros = [](__m512i bytes) __attribute__((target("avx512bw")))->std::uint64_t {
      return _mm512_testn_epi8_mask(bytes, bytes);
    };
    Tally scan = initial;
    // The loads the 26s are looked for in start on a cache line, so that of
    // each half's two loads only the other one spans two lines; the
    // positions before the first such start are one half step, cut short.
    const std::size_t head =
        (kWidth - reinterpret_cast<std::uintptr_t>(data + p) % kWidth) % kWidth;
    if (head != 0 && p + kWidth + kColonAt <= size) {
      const __m512i ends = _mm512_loadu_si512(data + p);
      const std::uint64_t inHead = (std::uint64_t{1} << head) - 1;
      const std::uint64_t candidates = zeros(apartAt(data + p, ends)) & inHead;
      const std::uint64_t endMarks = zeros(_mm512_xor_si512(ends, endMark)) & inHead;
      if (endMarks != 0) {
        const std::size_t end = p + static_cast<std::size_t>(__builtin_ctzll(endMarks));
        SettleCandidates<R>(data, p, FirstBits(candidates, end - p), scan);
        scan.endMark = end;
        return scan;
      }
      SettleCandidates<R>(data, p, candidates, scan);
      p += head;
    }
    // Two batches in turn, each settled once the next one has been scanned:
    // the vector test of its masks then finds their stores long done, where
    // right after the last of them it would wait for it.
    CandidateBatch<R> batches[2];
    std::size_t current = 0;
    // The other batch's masks, from position `pendingStart`, not yet settled.
    std::size_t pendingStart = 0;
    std::size_t pendingMasks = 0;
    const auto settle = [&](const CandidateBatch<R>& batch, std::size_t start, std::size_t masks)
        __attribute__((target("avx512f"))) {
      batch.Settle(data, start, NonzeroMasksAvx512(batch.masks, masks), scan);
    };
    const auto stepFits = [&] { return p + kStep + kColonAt <= size; };
    while (stepFits()) {
      // Steps that hold neither a candidate nor a 26 are passed over with
      // one mask test a step: of the least byte of the step's tests.
      for (; stepFits(); p += kStep) {
        const char* const at = data + p;
        const __m512i lowEnds = _mm512_loadu_si512(at);
        const __m512i highEnds = _mm512_loadu_si512(at + kWidth);
        const __m512i least =
            _mm512_min_epu8(_mm512_min_epu8(apartAt(at, lowEnds), apartAt(at + kWidth, highEnds)),
                            _mm512_min_epu8(_mm512_xor_si512(lowEnds, endMark),
                                            _mm512_xor_si512(highEnds, endMark)));
        if (_mm512_testn_epi8_mask(least, least) != 0) break;
      }
      // From there, batches of steps whose candidates are noted, until one
      // holds none.
      while (stepFits()) {
        CandidateBatch<R>& batch = batches[current];
        const std::size_t start = p;
        const std::size_t masks =
            std::min(CandidateBatch<R>::kMasks, (size - kColonAt - p) / kStep * 2);
        // The least byte of the loads the 26s are looked for in, each with
        // 26 taken away, and the least of the candidates' tests: a byte of
        // the one or the other is 0 once the batch holds a 26, or a
        // candidate. Both are tested at the batch's end.
        __m512i endMarks = _mm512_set1_epi8(-1);
        __m512i held = _mm512_set1_epi8(-1);
        for (std::size_t index = 0; index < masks; index += 2) {
          const char* const at = data + start + index * kWidth;
          const __m512i lowEnds = _mm512_loadu_si512(at);
          const __m512i highEnds = _mm512_loadu_si512(at + kWidth);
          const __m512i lowApart = apartAt(at, lowEnds);
          const __m512i highApart = apartAt(at + kWidth, highEnds);
          batch.masks[index] = zeros(lowApart);
          batch.masks[index + 1] = zeros(highApart);
          held = _mm512_min_epu8(held, _mm512_min_epu8(lowApart, highApart));
          endMarks =
              _mm512_min_epu8(endMarks, _mm512_min_epu8(_mm512_xor_si512(lowEnds, endMark),
                                                        _mm512_xor_si512(highEnds, endMark)));
        }
        p = start + masks * kWidth;
        settle(batches[current ^ 1], pendingStart, pendingMasks);
        pendingMasks = 0;
        if (zeros(endMarks) != 0) [[unlikely]] {
          const auto* const at =
              static_cast<const char*>(std::memchr(data + start, kEndMark, p - start));
          const auto before = static_cast<std::size_t>(at - data) - start;
          const std::size_t whole = std::min(masks, before / kWidth);
          settle(batch, start, whole);
          if (whole < masks) {
            SettleCandidates<R>(data, start + whole * kWidth,
                                FirstBits(batch.masks[whole], before - whole * kWidth), scan);
          }
          scan.endMark = start + before;
          return scan;
        }
        if (zeros(held) == 0) break;
        pendingStart = start;
        pendingMasks = masks;
        current ^= 1;
      }
    }
    settle(batches[current ^ 1], pendingStart, pendingMasks);
    return FinishPlain<R>(data, size, p, scan);
  }
};

// Calls the wide form `Form` and leaves the upper halves of the vector
// registers clean, as code without AVX expects them after a call. GCC 12
// leaves the vzeroupper out of these forms when it sees every caller
// (its interprocedural register allocation), and while the halves stay
// dirty each SSE instruction after the scan waits on them: measured on a
// Zen 5, a 128-bit scan ran at a third of its speed after a wide one, and so
// does any SSE code a decoder or the C library runs then.
template <template <typename> class Form>
__attribute__((target("avx"))) MarkerScan WithCleanUpperHalves(
    const char* data, std::size_t size, const MarkerRecording* recording) noexcept {
  const MarkerScan scan = WithRecording<Form>(data, size, recording);
  _mm256_zeroupper();
  return scan;
}

MarkerScan ScanAvx2(const char* data, std::size_t size, const MarkerRecording* recording) noexcept {
  return WithCleanUpperHalves<Avx2Form>(data, size, recording);
}

MarkerScan ScanAvx512(const char* data, std::size_t size,
                      const MarkerRecording* recording) noexcept {
  return WithCleanUpperHalves<Avx512Form>(data, size, recording);
}
#endif

// The portable form's vector: GCC vector extensions, which every
// architecture compiles to its own vector instructions. Where there are none
// (i386 without SSE), GCC notes that passing such a vector changes the ABI;
// these functions are internal and inlined, so no other code sees it.
#pragma GCC diagnostic ignored "-Wpsabi"
using PortableBytes = unsigned char __attribute__((vector_size(16)));

PortableBytes LoadBytes(const char* at) noexcept {
  PortableBytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

using PortableHalves = std::array<std::uint64_t, 2>;

PortableHalves HalvesOf(PortableBytes flags) noexcept {
  PortableHalves halves;
  static_assert(sizeof flags == sizeof halves);
  std::memcpy(halves.data(), &flags, sizeof halves);
  return halves;
}

// Whether any byte of `flags` is set: the common case, tested without
// gathering the bits.
bool AnySet(PortableBytes flags) noexcept {
  const PortableHalves halves = HalvesOf(flags);
  return (halves[0] | halves[1]) != 0;
}

// The candidates and the 26s among the 16 positions from `at`.
__attribute__((always_inline)) inline void TestVector(const char* at, PortableBytes& candidates,
                                                      PortableBytes& endMarks) noexcept {
  const PortableBytes atFirst = LoadBytes(at);
  const PortableBytes atLast = LoadBytes(at + kMarkerSize - 1);
  candidates = ((atFirst | static_cast<unsigned char>(kFoldBit)) ==
                static_cast<unsigned char>(kFoldedFirst)) &
               (atLast == static_cast<unsigned char>(kLast));
  endMarks = atFirst == static_cast<unsigned char>(kEndMark);
}

// 64 positions a step, in four vectors of 16. Runs of steps that hold
// nothing are passed over with one test a step, as the AVX2 form does; once
// a step holds something, the candidates of each step are noted in one
// vector, whether it holds any or not, and a batch of 64 steps is tested
// once it is done, until a batch holds none. A branch on each step, as
// here before, was mispredicted about once a candidate: on runs of an
// export this form ran at 15 GB/s, and at 22 with the batches (Zen 5).
// In the vector noted for a step, bit k of byte i tells whether position
// 16 k + i is a candidate.
template <typename R>
struct PortableForm {
  static constexpr std::size_t kVector = sizeof(PortableBytes);
  static constexpr std::size_t kWidth = 4 * kVector;
  static constexpr std::size_t kSteps = 64;

  // The candidates of a noted step as a mask: bit b for position
  // 16 (b % 4) + 8 (b / 4 % 2) + b / 8.
  static std::uint64_t CandidateMask(PortableBytes noted) noexcept {
    PortableHalves halves = HalvesOf(noted);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (std::uint64_t& half : halves) half = __builtin_bswap64(half);
#endif
    return halves[0] | halves[1] << 4;
  }

  static constexpr std::size_t PositionOf(unsigned bit) noexcept {
    return 16 * (bit % 4) + 8 * (bit / 4 % 2) + bit / 8;
  }

  // Tests the candidates before `end` of the first `steps` noted steps of
  // a batch from `start`.
  static void SettleBatch(const char* data, std::size_t start, const PortableBytes* noted,
                          std::size_t steps, std::size_t end, Tally& scan) noexcept {
    std::uint64_t held = 0;
    for (std::size_t i = 0; i < steps; ++i) held |= std::uint64_t{AnySet(noted[i])} << i;
    for (; held != 0; held &= held - 1) {
      const auto index = static_cast<std::size_t>(__builtin_ctzll(held));
      const std::size_t at = start + index * kWidth;
      std::uint64_t candidates = CandidateMask(noted[index]);
      const std::size_t recordedBefore = scan.recorded;
      do {
        const std::size_t p = at + PositionOf(static_cast<unsigned>(__builtin_ctzll(candidates)));
        if (p < end) R::Settle(data, p, scan);
        candidates &= candidates - 1;
      } while (candidates != 0);
      // A step's candidates come in the order of their bits, not of their
      // positions.
      if constexpr (R::kRecords) {
        std::sort(scan.positions + recordedBefore, scan.positions + scan.recorded);
      }
    }
  }

  static Tally Scan(const char* data, std::size_t size, Tally initial) noexcept {
    if (NeedsPlainStart(data, size)) return FinishPlain<R>(data, size, 0, initial);
    std::size_t p = kMarkerContext;
    Tally scan = initial;
    const auto stepFits = [&] { return p + kMarkerSize - 1 + kWidth <= size; };
    PortableBytes noted[kSteps];
    while (stepFits()) {
      for (; stepFits(); p += kWidth) {
        PortableBytes any{};
        for (std::size_t k = 0; k < 4; ++k) {
          PortableBytes candidates;
          PortableBytes endMarks;
          TestVector(data + p + k * kVector, candidates, endMarks);
          any |= candidates | endMarks;
        }
        if (AnySet(any)) break;
      }
      while (stepFits()) {
        const std::size_t start = p;
        const std::size_t steps = std::min(kSteps, (size - (kMarkerSize - 1) - p) / kWidth);
        PortableBytes anyEndMark{};
        PortableBytes anyCandidate{};
        for (std::size_t index = 0; index < steps; ++index) {
          PortableBytes candidates[4];
          for (std::size_t k = 0; k < 4; ++k) {
            PortableBytes endMarks;
            TestVector(data + start + index * kWidth + k * kVector, candidates[k], endMarks);
            anyEndMark |= endMarks;
          }
          const PortableBytes flags =
              (candidates[0] & 1) | (candidates[1] & 2) | (candidates[2] & 4) | (candidates[3] & 8);
          anyCandidate |= flags;
          noted[index] = flags;
        }
        p = start + steps * kWidth;
        if (AnySet(anyEndMark)) [[unlikely]] {
          const auto* const endMark =
              static_cast<const char*>(std::memchr(data + start, kEndMark, p - start));
          scan.endMark = static_cast<std::size_t>(endMark - data);
          SettleBatch(data, start, noted, steps, scan.endMark, scan);
          return scan;
        }
        if (!AnySet(anyCandidate)) break;
        SettleBatch(data, start, noted, steps, size, scan);
      }
    }
    return FinishPlain<R>(data, size, p, scan);
  }
};

}  // namespace

namespace detail {

MarkerScan ScanForMarkersPlain(const char* data, std::size_t size,
                               const MarkerRecording* recording) noexcept {
  return WithRecording<PlainForm>(data, size, recording);
}

MarkerScan ScanForMarkersPortable(const char* data, std::size_t size,
                                  const MarkerRecording* recording) noexcept {
  return WithRecording<PortableForm>(data, size, recording);
}

MarkerScanFunction BaselineMarkerScan() noexcept { return ScanForMarkersPortable; }

std::vector<MarkerScanFunction> RunnableMarkerScans() {
  std::vector<MarkerScanFunction> forms{ScanForMarkersPortable};
#if defined(__x86_64__) && !defined(QUORVALE_PORTABLE_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) forms.push_back(ScanAvx2);
  if (__builtin_cpu_supports("avx512bw")) forms.push_back(ScanAvx512);
#endif
  return forms;
}

MarkerScanFunction WidestMarkerScan() { return RunnableMarkerScans().back(); }

}  // namespace detail

namespace {

detail::MarkerScanFunction FormOf(ScanWidth width) noexcept {
  static const detail::MarkerScanFunction widest = detail::WidestMarkerScan();
  static const detail::MarkerScanFunction narrow = detail::BaselineMarkerScan();
  return width == ScanWidth::kNarrow ? narrow : widest;
}

}  // namespace

MarkerScan ScanForMarkers(const char* data, std::size_t size, ScanWidth width) noexcept {
  return FormOf(width)(data, size, nullptr);
}

MarkerScan ScanForMarkers(const char* data, std::size_t size, const MarkerRecording& recording,
                          ScanWidth width) noexcept {
  return FormOf(width)(data, size, &recording);
}

}  // namespace quorvale
