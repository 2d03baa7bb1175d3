// SPDX-License-Identifier: MIT
// Finds the lines that begin with the post marker in a run of the source (one
// system read), without walking its lines, and where its data ends.
#pragma once

#include <cstddef>
#include <vector>

#include "quorvale/byte_rules.h"

namespace quorvale {

/// What a marker scan found in a run of bytes.
struct MarkerScan {
  /// Positions p in [kMarkerContext, endMark - 11] where the 11 marker bytes
  /// begin (in any case with CountRules::ignoreCase) and a line begins: byte
  /// p-1 is a CR, or bytes p-2 and p-1 are CR LF; with Unix line ends byte
  /// p-1 may be any LF.
  std::size_t marked = 0;
  /// Index of the first 26 (anywhere, context included), or the run's size.
  std::size_t endMark = 0;
  /// Whether such a position holds the marker right after an LF that follows
  /// no CR; never set with Unix line ends, which count it.
  bool markerAfterLoneLf = false;
};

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

/// Scans data[0, size) by `rules` with the fastest form of `width` this
/// build and processor run. Loads no byte outside the run.
MarkerScan ScanForMarkers(const char* data, std::size_t size, CountRules rules = {},
                          ScanWidth width = ScanWidth::kWidest) noexcept;

namespace detail {
// Every form, exposed for the tests, which hold them to the byte-at-a-time one.
using MarkerScanFunction = MarkerScan (*)(const char*, std::size_t, CountRules) noexcept;
MarkerScan ScanForMarkersPlain(const char* data, std::size_t size, CountRules rules) noexcept;
// GCC vector extensions of 128 bits: the form every processor runs, and the
// narrow one.
MarkerScan ScanForMarkersPortable(const char* data, std::size_t size, CountRules rules) noexcept;
// The form every processor of this architecture runs (the portable one);
// every vector form this processor runs: the portable one, then those
// written for wider vectors of this architecture, the widest last; and the
// widest.
MarkerScanFunction BaselineMarkerScan() noexcept;
std::vector<MarkerScanFunction> RunnableMarkerScans();
MarkerScanFunction WidestMarkerScan();
}  // namespace detail

}  // namespace quorvale
