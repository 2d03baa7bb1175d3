// SPDX-License-Identifier: MIT
// MarkedLineCounter: counts the marked lines of a stream handed over in runs
// of any length, the positions across the seams between runs included.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "marked_line_sink.h"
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
/// run, so a run that never comes leaves them uncounted. Counts by every
/// other choice of the rules in the same pass (Counts()), and may tell a
/// MarkedLineSink of each line it counts by its own.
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

  /// A copy stands where `other` stands, with what it counted, but tells no
  /// sink: a sink follows one stream, and a copy (the split count's, say)
  /// may take runs of another part of it. SetSink gives a copy one.
  MarkedLineCounter(const MarkedLineCounter& other) noexcept { CopyStream(other); }
  MarkedLineCounter& operator=(const MarkedLineCounter& other) noexcept {
    if (this != &other) {
      CopyStream(other);
      sink_ = nullptr;
    }
    return *this;
  }

  /// Tells `sink` (none: nullptr) of the marked lines by Rules() from the
  /// next run on, each before the run that holds the byte after its marker,
  /// and hands it each run up to the end of the data. The offsets it is told
  /// count from this counter's first run. The sink must outlive the runs.
  void SetSink(MarkedLineSink* sink) noexcept { sink_ = sink; }

  /// Counts the marked lines that the bytes of `run` complete; returns the
  /// index in `run` of the first 26 (the end of the data, after which
  /// nothing more may be taken), or run.size() when it has none. Raises
  /// only with a sink: what the sink raises, or EOutOfMemory when its
  /// positions find no room.
  std::size_t Take(std::string_view run) {
    if (sink_ != nullptr) return TakeAndTell(run);
    const MarkerScan scan = ScanForMarkers(run.data(), run.size(), width_);
    const std::string_view data = run.substr(0, scan.endMark);
    counts_ += scan.marked + CountAcrossTheSeam(data, nullptr).marked;
    KeepTailOfStream(data);
    return scan.endMark;
  }

  /// The marked lines counted so far by Rules(); a 64-bit count never wraps.
  std::uint64_t Marked() const noexcept { return counts_.Of(rules_); }

  /// The lines counted so far by each choice of the rules, Rules()' among
  /// them.
  const RuleCounts& Counts() const noexcept { return counts_; }

  CountRules Rules() const noexcept { return rules_; }

  /// Forgets what was counted, keeping where the stream stands.
  void ForgetMarked() noexcept { counts_ = {}; }

 private:
  static constexpr std::size_t kMarker = MessageIdPrefix.size();
  // Enough of the stream's end that every position the scan of a run could
  // not test (the last kMarker - 1) comes with its context.
  static constexpr std::size_t kKept = kMarker - 1 + kMarkerContext;

  void CopyStream(const MarkedLineCounter& other) noexcept {
    rules_ = other.rules_;
    width_ = other.width_;
    counts_ = other.counts_;
    std::copy_n(other.seam_, kKept, seam_);
    kept_ = other.kept_;
    taken_ = other.taken_;
  }

  // The positions that the scan of one run cannot test alone: the untested
  // ones at the end of what came before, and the first kMarkerContext of the
  // new run, whose context lies before it. Leaves the kept bytes and then
  // the run's first bytes in the seam. With `recorded`, writes there the
  // positions by rules_, as seam indices.
  MarkerScan CountAcrossTheSeam(std::string_view data, std::size_t* recorded) noexcept {
    const std::size_t taken = std::min(data.size(), kKept);
    std::copy_n(data.data(), taken, seam_ + kept_);
    if (recorded == nullptr) return ScanForMarkers(seam_, kept_ + taken);
    return ScanForMarkers(seam_, kept_ + taken, MarkerRecording{rules_, recorded});
  }

  // Take with a sink: the seam's marked lines, then the run's, then the run.
  std::size_t TakeAndTell(std::string_view run) {
    try {
      positions_.resize(RecordingRoom(run.size()));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    const MarkerScan scan =
        ScanForMarkers(run.data(), run.size(), MarkerRecording{rules_, positions_.data()}, width_);
    const std::string_view data = run.substr(0, scan.endMark);
    std::size_t acrossTheSeam[RecordingRoom(2 * kKept)];
    const MarkerScan seam = CountAcrossTheSeam(data, acrossTheSeam);
    counts_ += scan.marked + seam.marked;
    // Seam index i is the stream's byte taken_ - kept_ + i.
    for (std::size_t i = 0; i < seam.recorded; ++i) {
      sink_->MarkedLineAt(taken_ - kept_ + acrossTheSeam[i]);
    }
    for (std::size_t i = 0; i < scan.recorded; ++i) sink_->MarkedLineAt(taken_ + positions_[i]);
    if (!data.empty()) sink_->Take(data, taken_);
    KeepTailOfStream(data);
    return scan.endMark;
  }

  // Keeps the last kKept bytes of the stream up to the end of `data` (fewer
  // at its start), and counts `data` as taken. After CountAcrossTheSeam.
  void KeepTailOfStream(std::string_view data) noexcept {
    taken_ += data.size();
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
  RuleCounts counts_;
  // The last kept_ bytes of the stream, then room for the next run's first
  // bytes. Before any data, a CR LF: the data begins with a line.
  char seam_[2 * kKept] = {kCr, kLf};
  std::size_t kept_ = kMarkerContext;
  // The bytes of data taken so far: the stream offset of the next run.
  std::uint64_t taken_ = 0;
  // Told of the marked lines and given the runs, when set; never copied.
  MarkedLineSink* sink_ = nullptr;
  // The positions a scan for the sink records, grown to each run's need.
  std::vector<std::size_t> positions_;
};

}  // namespace quorvale
