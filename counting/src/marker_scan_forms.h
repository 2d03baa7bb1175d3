// SPDX-License-Identifier: MIT
// What every form of the marker scan shares: the marker's bytes as the
// vectors look for them, the settling of a candidate by every choice of the
// rules, the byte-at-a-time finish, and the batches of noted candidates.
// Private to the scan's own files (marker_scan*.cpp).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "marker_scan.h"
#include "quorvale/byte_rules.h"

namespace quorvale::scan_forms {

inline constexpr std::size_t kMarkerSize = MessageIdPrefix.size();
// The vectors look for the marker's dash and its colon, which never fold:
// they let through every position that any choice of the rules counts, so
// one vector loop serves them all, and in an export about as few as "M"
// and the colon do. The first byte with its case folded let through 1.6
// times as many in the bench's export, and the scans of an export took up
// to 1.5 times as long settling them.
inline constexpr std::size_t kDashAt = MessageIdPrefix.find('-');
inline constexpr char kDash = MessageIdPrefix[kDashAt];
inline constexpr std::size_t kColonAt = kMarkerSize - 1;
inline constexpr char kColon = MessageIdPrefix[kColonAt];

// What a scan has found so far, and where it records.
struct Tally {
  std::size_t endMark = 0;
  // With a recording: where the positions go, how many went, and the rules
  // they are counted by.
  std::size_t* positions = nullptr;
  std::size_t recorded = 0;
  bool recordsAnyCase = false;
  bool recordsUnixLineEnds = false;

  // The counts while a scan runs: the lines that begin with the exact
  // marker, and with it in any case, by the export's own line starts in the
  // low half of each word and by Unix ones in the high half. A half never
  // fills: marked lines lie 12 bytes apart, and a run is shorter than 48 GiB
  // (MarkedLineCounter hands longer ones on in pieces).
  std::uint64_t exactStarts = 0;
  std::uint64_t anyCaseStarts = 0;

  MarkerScan Result() const noexcept {
    constexpr std::uint64_t kLow = 0xffffffff;
    return {{exactStarts & kLow, exactStarts >> 32, anyCaseStarts & kLow, anyCaseStarts >> 32},
            endMark,
            recorded};
  }
};

// The first 8 and the last 4 of the marker's bytes as words, as
// StartsWithMarker compares them.
struct MarkerWords {
  std::uint64_t first;
  std::uint32_t last;
};

inline MarkerWords WordsAt(const char* at) noexcept {
  MarkerWords words;
  std::memcpy(&words.first, at, sizeof words.first);
  std::memcpy(&words.last, at + kMarkerSize - sizeof words.last, sizeof words.last);
  return words;
}

// The same words of `bytes` as constants, in the order a load gives them.
template <typename Byte>
constexpr MarkerWords ConstantWordsOf(const Byte* bytes) noexcept {
  const auto word = [&](std::size_t from, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = std::endian::native == std::endian::little ? i : size - 1 - i;
      value |= std::uint64_t{static_cast<unsigned char>(bytes[from + i])} << (8 * shift);
    }
    return value;
  };
  return {word(0, 8), static_cast<std::uint32_t>(word(kMarkerSize - 4, 4))};
}

inline constexpr MarkerWords kExactWords = ConstantWordsOf(MessageIdPrefix.data());
// The bits a byte of the marker may differ in and still match in any case.
inline constexpr MarkerWords kFoldWords = ConstantWordsOf(kFoldBits);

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
    // The bits where the bytes differ from the exact marker: none for it,
    // only fold bits for it in another case (StartsWithMarker's test, from
    // one load for both).
    const MarkerWords words = WordsAt(data + p);
    const std::uint64_t firstApart = words.first ^ kExactWords.first;
    const std::uint32_t lastApart = words.last ^ kExactWords.last;
    const bool exact = (firstApart | lastApart) == 0;
    const bool anyCase = ((firstApart & ~kFoldWords.first) | (lastApart & ~kFoldWords.last)) == 0;
    // StartsLineAfter by the export's rules and by Unix ones, from the same
    // three tests.
    const std::uint64_t afterCr = IsLineEnd(data[p - 1]);
    const std::uint64_t afterLf = ExtendsLineEnd(data[p - 1]);
    const std::uint64_t crLf = afterLf & std::uint64_t{IsLineEnd(data[p - 2])};
    const bool ownStart = (afterCr | crLf) != 0;
    const bool unixStart = (afterCr | afterLf) != 0;
    // Two additions for the four counts: each marker's line starts, the
    // export's own and Unix ones, in the halves of one word.
    const std::uint64_t starts = (afterCr | crLf) | (afterCr | afterLf) << 32;
    scan.exactStarts += starts & (0 - std::uint64_t{exact});
    scan.anyCaseStarts += starts & (0 - std::uint64_t{anyCase});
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

// The vector loops start at kMarkerContext and look for the 26s in the
// colon's load, ten bytes on: a 26 in the bytes before that (or a run too
// short to hold them) leaves the scan to the plain loop.
inline bool NeedsPlainStart(const char* data, std::size_t size) noexcept {
  constexpr std::size_t kBefore = kMarkerContext + kColonAt;
  return size < kBefore || std::memchr(data, kEndMark, kBefore) != nullptr;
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
// and, at a 26 (the lowest bit of `endMarks`, which starts at the colon's
// byte of `at`), only those before it. True when the scan ends at that 26,
// with `scan` complete.
template <typename R>
bool SettleStep(const char* data, std::size_t at, std::uint64_t candidates, std::uint64_t endMarks,
                Tally& scan) noexcept {
  if (endMarks == 0) {
    SettleCandidates<R>(data, at, candidates, scan);
    return false;
  }
  const std::size_t end = at + kColonAt + static_cast<std::size_t>(__builtin_ctzll(endMarks));
  SettleCandidates<R>(data, at, FirstBits(candidates, end - at), scan);
  scan.endMark = end;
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

}  // namespace quorvale::scan_forms
