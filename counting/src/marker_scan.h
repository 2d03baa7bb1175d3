// SPDX-License-Identifier: MIT
// Finds the lines that begin with the post marker in a run of the source (one
// system read), without walking its lines, and where its data ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/rule_counts.h"

namespace quorvale {

/// What a marker scan found in a run of bytes.
struct MarkerScan {
  /// By each choice of the rules: the positions p in [kMarkerContext,
  /// endMark - 11] where the 11 marker bytes begin (in any case with
  /// CountRules::ignoreCase) and a line begins: byte p-1 is a CR, or bytes
  /// p-2 and p-1 are CR LF; with Unix line ends byte p-1 may be any LF.
  RuleCounts marked;
  /// Index of the first 26 (anywhere, context included), or the run's size.
  std::size_t endMark = 0;
  /// With a MarkerRecording, how many positions it was given.
  std::size_t recorded = 0;
};

/// Where a scan writes the positions it counts by `rules`, in rising order.
struct MarkerRecording {
  CountRules rules;
  /// Room for RecordingRoom(size) positions of a run of `size` bytes.
  std::size_t* positions = nullptr;
};

/// The positions a recording of a run of `size` bytes needs room for: marked
/// lines lie at least 12 bytes apart (the marker, then a line end), and the
/// scan writes one past the last it keeps.
constexpr std::size_t RecordingRoom(std::size_t size) noexcept {
  return size / (MessageIdPrefix.size() + 1) + 2;
}

/// The width of the vectors a scan takes.
enum class ScanWidth {
  /// The widest this build and processor run: the fastest on runs that come
  /// one after another, as system reads give them.
  kWidest,
  /// 128 bits: for runs that come between long stretches of scalar work, as
  /// the blocks of a decoder that uses no vectors itself. A processor that
  /// rests its wide units in such a stretch wakes them slowly: measured
  /// after each 256 KiB block that zstd decodes, the 512-bit form costs
  /// more than twice what the 128-bit form does.
  kNarrow,
};

/// The longest run a scan takes: its counts are kept in 32 bits while it
/// runs, and marked lines lie at least 12 bytes apart. Where a size has 32
/// bits, any run.
inline constexpr std::size_t kLongestScan =
    static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 35, SIZE_MAX));

/// Scans data[0, size) by every choice of the rules at once with the fastest
/// form of `width` this build and processor run; size is at most
/// kLongestScan. Loads no byte outside the run.
MarkerScan ScanForMarkers(const char* data, std::size_t size,
                          ScanWidth width = ScanWidth::kWidest) noexcept;
/// The same, and writes each position it counts by recording.rules to
/// recording.positions.
MarkerScan ScanForMarkers(const char* data, std::size_t size, const MarkerRecording& recording,
                          ScanWidth width = ScanWidth::kWidest) noexcept;

namespace detail {
// Every form, exposed for the tests, which hold them to the byte-at-a-time
// one. A form records when given a recording, and only counts without.
using MarkerScanFunction = MarkerScan (*)(const char*, std::size_t,
                                          const MarkerRecording*) noexcept;
MarkerScan ScanForMarkersPlain(const char* data, std::size_t size,
                               const MarkerRecording* recording = nullptr) noexcept;
// GCC vector extensions of 128 bits: the form every processor runs, and the
// narrow one.
MarkerScan ScanForMarkersPortable(const char* data, std::size_t size,
                                  const MarkerRecording* recording = nullptr) noexcept;

// The processor features a wide form may be built for, as bits.
enum ProcessorFeature : std::uint32_t {
  kAvx = 1u << 0,
  kAvx2 = 1u << 1,
  kAvx512f = 1u << 2,
  kAvx512bw = 1u << 3,
  kBmi = 1u << 4,
};

// A form written for wider vectors than the portable one: its name, and the
// features it is built for (its target attribute's, and those they imply).
struct WideMarkerScan {
  const char* name;
  MarkerScanFunction scan;
  std::uint32_t needs;
};

// The wide forms this build holds, the narrowest first: AVX2 and AVX-512 on
// x86-64, none elsewhere or with QUORVALE_PORTABLE_SCAN.
std::span<const WideMarkerScan> WideMarkerScans() noexcept;
// The features of this processor (and its system) that a wide form may need.
std::uint32_t ProcessorFeatures() noexcept;

// The form every processor of this architecture runs (the portable one);
// every vector form a processor with the features `has` runs: the portable
// one, then each wide form whose features it has all of, the widest last;
// the same for this processor; and the widest of those.
MarkerScanFunction BaselineMarkerScan() noexcept;
std::vector<MarkerScanFunction> RunnableMarkerScans(std::uint32_t has);
std::vector<MarkerScanFunction> RunnableMarkerScans();
MarkerScanFunction WidestMarkerScan();
}  // namespace detail

}  // namespace quorvale
