// SPDX-License-Identifier: MIT
// The marker scan's forms that every processor runs: the byte-at-a-time one,
// which the others are held to, and the portable vector form of 128 bits.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "marker_scan.h"
#include "marker_scan_forms.h"

namespace quorvale {

namespace {

using namespace scan_forms;

template <typename R>
struct PlainForm {
  static Tally Scan(const char* data, std::size_t size, Tally initial) noexcept {
    return FinishPlain<R>(data, size, 0, initial);
  }
};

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
  const PortableBytes atDash = LoadBytes(at + kDashAt);
  const PortableBytes atColon = LoadBytes(at + kColonAt);
  candidates = (atDash == static_cast<unsigned char>(kDash)) &
               (atColon == static_cast<unsigned char>(kColon));
  endMarks = atColon == static_cast<unsigned char>(kEndMark);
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
    const auto stepFits = [&] { return p + kColonAt + kWidth <= size; };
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
        const std::size_t steps = std::min(kSteps, (size - kColonAt - p) / kWidth);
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
              static_cast<const char*>(std::memchr(data + start + kColonAt, kEndMark, p - start));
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

}  // namespace detail

}  // namespace quorvale
