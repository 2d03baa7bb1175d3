// SPDX-License-Identifier: MIT
// The marker scan's forms for x86-64's wide vectors, AVX2 and AVX-512, and
// what each needs of the processor. Built only for x86-64; the dispatch
// (marker_scan.cpp) runs a form only on a processor that has every feature
// it is built for.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "marker_scan.h"
#include "marker_scan_forms.h"

#if !defined(__x86_64__)
#error "the x86-64 forms of the marker scan are built for x86-64 only"
#endif

// The features each form is built for: its functions' target attribute,
// and (through FeaturesOfTarget) what the dispatch asks of the processor
// before it runs the form, so that the two cannot differ.
#define QUORVALE_AVX2_FORM "avx2"
#define QUORVALE_AVX512_FORM "avx512bw,bmi"

namespace quorvale {

namespace {

using namespace scan_forms;

// The features a feature name of a target attribute turns on, those it
// implies included, as GCC takes them; 0 for a name not known here.
constexpr std::uint32_t FeaturesOfName(std::string_view name) noexcept {
  using namespace detail;
  constexpr std::uint32_t kUpToAvx2 = kAvx | kAvx2;
  constexpr std::uint32_t kUpToAvx512f = kUpToAvx2 | kAvx512f;
  if (name == "avx") return kAvx;
  if (name == "avx2") return kUpToAvx2;
  if (name == "avx512f") return kUpToAvx512f;
  if (name == "avx512bw") return kUpToAvx512f | kAvx512bw;
  if (name == "bmi") return kBmi;
  return 0;
}

// The features a target attribute's list of names ("avx512bw,bmi") turns
// on; not a constant where a name is unknown, so that a form built for a
// feature the dispatch cannot ask about does not compile.
constexpr std::uint32_t FeaturesOfTarget(std::string_view target) {
  std::uint32_t features = 0;
  for (;;) {
    const std::size_t comma = target.find(',');
    const std::uint32_t named = FeaturesOfName(target.substr(0, comma));
    if (named == 0) throw "a feature the dispatch does not know";
    features |= named;
    if (comma == std::string_view::npos) return features;
    target.remove_prefix(comma + 1);
  }
}

constexpr std::uint32_t kAvx2Needs = FeaturesOfTarget(QUORVALE_AVX2_FORM);
constexpr std::uint32_t kAvx512Needs = FeaturesOfTarget(QUORVALE_AVX512_FORM);
// WithCleanUpperHalves is built for AVX alone, which both forms need.
static_assert((kAvx2Needs & kAvx512Needs & detail::kAvx) != 0);

// Bit i for each byte i of `low` and 32 + i for each byte i of `high` that
// is set (every byte is 0 or 0xFF).
__attribute__((target(QUORVALE_AVX2_FORM))) inline std::uint64_t BitsOf256(__m256i low,
                                                                           __m256i high) noexcept {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// Bit i for each of the first `count` masks that is not zero.
template <std::size_t kMasks>
__attribute__((target(QUORVALE_AVX2_FORM))) std::uint64_t NonzeroMasksAvx2(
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

// 64 positions a step, in two halves, each from two loads: at the dash and
// at the colon, where the 26s are looked for too. Runs of steps that hold
// nothing are passed over with one test a step; once a step holds
// something, the candidates are noted for a CandidateBatch, until a batch
// holds none.
template <typename R>
struct Avx2Form {
  __attribute__((target(QUORVALE_AVX2_FORM))) static Tally Scan(const char* data, std::size_t size,
                                                                Tally initial) noexcept {
    constexpr std::size_t kWidth = 64;
    if (NeedsPlainStart(data, size)) return FinishPlain<R>(data, size, 0, initial);
    const __m256i dash = _mm256_set1_epi8(kDash);
    const __m256i colon = _mm256_set1_epi8(kColon);
    const __m256i endMark = _mm256_set1_epi8(kEndMark);
    // The bytes at the colon's place of the 32 positions from `at`.
    const auto colonsAt = [&](const char* at) __attribute__((target(QUORVALE_AVX2_FORM))) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kColonAt));
    };
    // The candidates among the 32 positions from `at`, whose colon bytes are
    // `colons`.
    const auto candidatesAt = [&](const char* at, __m256i colons)
        __attribute__((target(QUORVALE_AVX2_FORM))) {
      return _mm256_and_si256(
          _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kDashAt)),
                            dash),
          _mm256_cmpeq_epi8(colons, colon));
    };
    std::size_t p = kMarkerContext;
    Tally scan = initial;
    // The colons' loads start on 32 bytes, so that of each half's two
    // loads only the other one can span two cache lines; the positions
    // before the first such start are one half step, cut short.
    constexpr std::size_t kHalf = kWidth / 2;
    const std::size_t head =
        (kHalf - reinterpret_cast<std::uintptr_t>(data + p + kColonAt) % kHalf) % kHalf;
    if (head != 0 && p + kColonAt + kHalf <= size) {
      const __m256i colons = colonsAt(data + p);
      const std::uint64_t inHead = (std::uint64_t{1} << head) - 1;
      const std::uint64_t candidates =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(candidatesAt(data + p, colons)));
      const std::uint64_t endMarks =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(colons, endMark)));
      if (SettleStep<R>(data, p, candidates & inHead, endMarks & inHead, scan)) return scan;
      p += head;
    }
    const auto stepFits = [&] { return p + kColonAt + kWidth <= size; };
    CandidateBatch<R> batch;
    while (stepFits()) {
      // Steps that hold neither a candidate nor a 26 are passed over with
      // one test each, which a run of them, as in a file of short lines,
      // predicts; the first that holds something ends the run.
      for (; stepFits(); p += kWidth) {
        const char* const at = data + p;
        const __m256i lowColons = colonsAt(at);
        const __m256i highColons = colonsAt(at + kHalf);
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(candidatesAt(at, lowColons), candidatesAt(at + kHalf, highColons)),
            _mm256_or_si256(_mm256_cmpeq_epi8(lowColons, endMark),
                            _mm256_cmpeq_epi8(highColons, endMark)));
        if (!_mm256_testz_si256(any, any)) break;
      }
      // From there, batches of steps whose candidates are noted, until one
      // holds none.
      while (stepFits()) {
        const std::size_t start = p;
        const std::size_t masks =
            std::min(CandidateBatch<R>::kMasks, (size - kColonAt - p) / kWidth);
        for (std::size_t index = 0; index < masks; ++index) {
          p = start + index * kWidth;
          const char* const at = data + p;
          const __m256i lowColons = colonsAt(at);
          const __m256i highColons = colonsAt(at + kHalf);
          const __m256i lowEndMarks = _mm256_cmpeq_epi8(lowColons, endMark);
          const __m256i highEndMarks = _mm256_cmpeq_epi8(highColons, endMark);
          const std::uint64_t candidates =
              BitsOf256(candidatesAt(at, lowColons), candidatesAt(at + kHalf, highColons));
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
__attribute__((target(QUORVALE_AVX512_FORM))) std::uint64_t NonzeroMasksAvx512(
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
// from two loads, at the dash and at the colon, where the 26s are looked
// for too, so that a half takes two loads. The compares are made with vector logic, and only its
// result goes through the mask unit: each half's candidates, or in a run of steps that hold nothing
// one test a step, as in the AVX2 form. With a compare into a mask for each byte looked for (two
// for a candidate, one for a 26), the mask unit, which a Zen 5 has make one result a cycle, bounded
// the form: on runs of 4-byte lines 90-100 GB/s, against 113-116 with vector logic. A batch's 26s
// are looked for once it is done, in the least byte of all its loads with 26 taken away; each batch
// is settled after the next.
template <typename R>
struct Avx512Form {
  __attribute__((target(QUORVALE_AVX512_FORM))) static Tally Scan(const char* data,
                                                                  std::size_t size,
                                                                  Tally initial) noexcept {
    constexpr std::size_t kWidth = 64;
    constexpr std::size_t kStep = 2 * kWidth;
    if (NeedsPlainStart(data, size)) return FinishPlain<R>(data, size, 0, initial);
    std::size_t p = kMarkerContext;
    const __m512i colon = _mm512_set1_epi8(kColon);
    const __m512i endMark = _mm512_set1_epi8(kEndMark);
    const __m512i dash = _mm512_set1_epi8(kDash);
    // Zero at each candidate among the 64 positions from `at`: the dash's
    // bytes with the dash taken away (xor), or'd with the colon's with the
    // colon taken away (one ternary logic op, 0xf6: A | (B ^ C)); `ends` is
    // the colons' load, which the 26s are looked for in.
    const auto apartAt = [&](const char* at, __m512i ends)
        __attribute__((target(QUORVALE_AVX512_FORM))) {
      return _mm512_ternarylogic_epi32(_mm512_xor_si512(_mm512_loadu_si512(at + kDashAt), dash),
                                       ends, colon, 0xf6);
    };
    // Bit i for each byte i of `bytes` that is 0.
    const auto zeros =
        [](__m512i bytes) __attribute__((target(QUORVALE_AVX512_FORM)))->std::uint64_t {
      return _mm512_testn_epi8_mask(bytes, bytes);
    };
    Tally scan = initial;
    // The loads the 26s are looked for in start on a cache line, so that of
    // each half's two loads only the other one spans two lines; the
    // positions before the first such start are one half step, cut short.
    const std::size_t head =
        (kWidth - reinterpret_cast<std::uintptr_t>(data + p + kColonAt) % kWidth) % kWidth;
    if (head != 0 && p + kWidth + kColonAt <= size) {
      const __m512i ends = _mm512_loadu_si512(data + p + kColonAt);
      const std::uint64_t inHead = (std::uint64_t{1} << head) - 1;
      const std::uint64_t candidates = zeros(apartAt(data + p, ends)) & inHead;
      const std::uint64_t endMarks = zeros(_mm512_xor_si512(ends, endMark)) & inHead;
      if (endMarks != 0) {
        const std::size_t end = p + kColonAt + static_cast<std::size_t>(__builtin_ctzll(endMarks));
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
        __attribute__((target(QUORVALE_AVX512_FORM))) {
      batch.Settle(data, start, NonzeroMasksAvx512(batch.masks, masks), scan);
    };
    const auto stepFits = [&] { return p + kStep + kColonAt <= size; };
    while (stepFits()) {
      // Steps that hold neither a candidate nor a 26 are passed over with
      // one mask test a step: of the least byte of the step's tests.
      for (; stepFits(); p += kStep) {
        const char* const at = data + p;
        const __m512i lowEnds = _mm512_loadu_si512(at + kColonAt);
        const __m512i highEnds = _mm512_loadu_si512(at + kColonAt + kWidth);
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
          const __m512i lowEnds = _mm512_loadu_si512(at + kColonAt);
          const __m512i highEnds = _mm512_loadu_si512(at + kColonAt + kWidth);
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
          // A marker that starts less than 11 bytes before a 26 holds it, so
          // the positions past the batch, before a 26 in its last ten loaded
          // bytes, hold none.
          const auto* const at =
              static_cast<const char*>(std::memchr(data + start + kColonAt, kEndMark, p - start));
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

MarkerScan ScanForMarkersAvx2(const char* data, std::size_t size,
                              const MarkerRecording* recording) noexcept {
  return WithCleanUpperHalves<Avx2Form>(data, size, recording);
}

MarkerScan ScanForMarkersAvx512(const char* data, std::size_t size,
                                const MarkerRecording* recording) noexcept {
  return WithCleanUpperHalves<Avx512Form>(data, size, recording);
}

}  // namespace

namespace detail {
std::span<const WideMarkerScan> WideMarkerScans() noexcept {
  static constexpr WideMarkerScan kForms[] = {
      {"avx2", ScanForMarkersAvx2, kAvx2Needs},
      {"avx512", ScanForMarkersAvx512, kAvx512Needs},
  };
  return kForms;
}

std::uint32_t ProcessorFeatures() noexcept {
  __builtin_cpu_init();
  std::uint32_t has = 0;
  // __builtin_cpu_supports takes only a literal name.
  if (__builtin_cpu_supports("avx")) has |= kAvx;
  if (__builtin_cpu_supports("avx2")) has |= kAvx2;
  if (__builtin_cpu_supports("avx512f")) has |= kAvx512f;
  if (__builtin_cpu_supports("avx512bw")) has |= kAvx512bw;
  if (__builtin_cpu_supports("bmi")) has |= kBmi;
  return has;
}

}  // namespace detail

}  // namespace quorvale
