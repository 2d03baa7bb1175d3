// SPDX-License-Identifier: MIT
// MarkedLineCounter: counts the marked lines of a stream handed over in runs
// of any length, the positions across the seams between runs included.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "marker_scan.h"
#include "quorvale/errors.h"

namespace quorvale {

/// Raises EIntOverflow once a count of marked lines has passed the largest
/// 32-bit number, 2,147,483,647, which is as far as a count goes.
inline void RaiseIfPastLargestCount(std::uint64_t marked) {
  if (marked > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw EIntOverflow();
}

/// Counts the lines that begin with MessageIdPrefix by its rules in the runs
/// it takes, in order, as in one piece: a marker split between runs, or a line end whose
/// CR ends one run, counts as it would within a run. A position is counted
/// once its 11 bytes have come; the last 10 positions taken wait for the next
/// run, so a run that never comes leaves them uncounted.
class MarkedLineCounter {
 public:
  /// A counter at the start of the data, which begins a line; its runs are
  /// scanned with vectors of `width`.
  explicit MarkedLineCounter(CountRules rules = {}, ScanWidth width = ScanWidth::kWidest) noexcept
      : rules_(rules), width_(width) {}

  /// A counter whose first run follows the two bytes `twoBefore` and
  /// `before` of the stream: they tell whether a line begins with the run.
  MarkedLineCounter(CountRules rules, char twoBefore, char before) noexcept
      : rules_(rules), seam_{twoBefore, before} {}

  /// Counts the marked lines that the bytes of `run` complete; returns the
  /// index in `run` of the first 26 (the end of the data, after which
  /// nothing more may be taken), or run.size() when it has none.
  std::size_t Take(std::string_view run) noexcept {
    const MarkerScan scan = ScanForMarkers(run.data(), run.size(), rules_, width_);
    const std::string_view data = run.substr(0, scan.endMark);
    markerAfterLoneLf_ |= scan.markerAfterLoneLf;
    marked_ += scan.marked + CountAcrossTheSeam(data);
    KeepTailOfStream(data);
    return scan.endMark;
  }

  /// The marked lines counted so far; a 64-bit count never wraps.
  std::uint64_t Marked() const noexcept { return marked_; }

  /// Whether a position taken so far held the marker right after an LF that
  /// follows no CR (MarkerScan::markerAfterLoneLf).
  bool MarkerAfterLoneLf() const noexcept { return markerAfterLoneLf_; }

  CountRules Rules() const noexcept { return rules_; }

  /// Forgets what was counted and noted, keeping where the stream stands.
  void ForgetMarked() noexcept {
    marked_ = 0;
    markerAfterLoneLf_ = false;
  }

 private:
  static constexpr std::size_t kMarker = MessageIdPrefix.size();
  // Enough of the stream's end that every position the scan of a run could
  // not test (the last kMarker - 1) comes with its context.
  static constexpr std::size_t kKept = kMarker - 1 + kMarkerContext;

  // The positions that the scan of one run cannot test alone: the untested
  // ones at the end of what came before, and the first kMarkerContext of the
  // new run, whose context lies before it. Leaves the kept bytes and then
  // the run's first bytes in the seam.
  std::size_t CountAcrossTheSeam(std::string_view data) noexcept {
    const std::size_t taken = std::min(data.size(), kKept);
    std::copy_n(data.data(), taken, seam_ + kept_);
    const MarkerScan scan = ScanForMarkers(seam_, kept_ + taken, rules_);
    markerAfterLoneLf_ |= scan.markerAfterLoneLf;
    return scan.marked;
  }

  // Keeps the last kKept bytes of the stream up to the end of `data` (fewer
  // at its start). After CountAcrossTheSeam.
  void KeepTailOfStream(std::string_view data) noexcept {
    if (data.size() >= kKept) {
      std::copy_n(data.end() - kKept, kKept, seam_);
      kept_ = kKept;
      return;
    }
    // A short run lies whole in the seam, after what was kept.
    const std::size_t total = kept_ + data.size();
    const std::size_t keep = std::min(total, kKept);
    std::memmove(seam_, seam_ + (total - keep), keep);
    kept_ = keep;
  }

  CountRules rules_;
  ScanWidth width_ = ScanWidth::kWidest;
  std::uint64_t marked_ = 0;
  bool markerAfterLoneLf_ = false;
  // The last kept_ bytes of the stream, then room for the next run's first
  // bytes. Before any data, a CR LF: the data begins with a line.
  char seam_[2 * kKept] = {kCr, kLf};
  std::size_t kept_ = kMarkerContext;
};

}  // namespace quorvale
