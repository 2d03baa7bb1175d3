// SPDX-License-Identifier: MIT
// The count of lines that begin with "Message-ID:", found by a marker scan of
// each system read rather than line by line.
#include "quorvale/message_count.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "marker_scan.h"

namespace quorvale {

namespace {

// Counts the marked lines of a source handed over in runs of any length,
// the runs being the pieces of one stream of data.
class MarkedLineCounter {
 public:
  // Counts the marked lines that the bytes of `run` complete; false once the
  // data ended at a 26 in it. Raises EIntOverflow rather than count past
  // the largest 32-bit number. All of the run is read before anything kept
  // changes, so a run whose mapping faults midway leaves the counter as it
  // was.
  bool Take(std::string_view run) {
    const MarkerScan scan = ScanForMarkers(run.data(), run.size());
    const std::string_view data = run.substr(0, scan.endMark);
    const std::size_t marked = scan.marked + CountAcrossTheSeam(data);
    char tail[kKept];
    const std::size_t tailSize = TailOfStream(data, tail);
    Add(marked);
    std::copy_n(tail, tailSize, seam_);
    kept_ = tailSize;
    return scan.endMark == run.size();
  }

  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(count_); }

 private:
  static constexpr std::size_t kMarker = MessageIdPrefix.size();
  // Enough of the stream's end that every position the scan of a run could not
  // test (the last kMarker - 1) comes with its context.
  static constexpr std::size_t kKept = kMarker - 1 + kMarkerContext;

  // The positions that the scan of one run cannot test alone: the untested
  // ones at the end of what came before, and the first kMarkerContext of the
  // new run, whose context lies before it. Leaves the kept bytes and then
  // the run's first bytes in the seam.
  std::size_t CountAcrossTheSeam(std::string_view data) noexcept {
    const std::size_t taken = std::min(data.size(), kKept);
    std::copy_n(data.data(), taken, seam_ + kept_);
    return ScanForMarkers(seam_, kept_ + taken).marked;
  }

  // Copies the last kKept bytes of the stream up to the end of `data` (fewer
  // at its start) to `tail`; returns how many. After CountAcrossTheSeam.
  std::size_t TailOfStream(std::string_view data, char* tail) const noexcept {
    if (data.size() >= kKept) {
      std::copy_n(data.end() - kKept, kKept, tail);
      return kKept;
    }
    // A short run lies whole in the seam, after what was kept.
    const std::size_t total = kept_ + data.size();
    const std::size_t keep = std::min(total, kKept);
    std::copy_n(seam_ + (total - keep), keep, tail);
    return keep;
  }

  void Add(std::size_t marked) {
    if (marked > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - count_)
      throw EIntOverflow();
    count_ += marked;
  }

  std::size_t count_ = 0;
  // The last kept_ bytes of the stream, then room for the next run's first
  // bytes. Before any data, a CR LF: the data begins with a line.
  char seam_[2 * kKept] = {'\r', '\n'};
  std::size_t kept_ = kMarkerContext;
};

}  // namespace

std::int32_t CountMessageIds(LineReader& reader) {
  MarkedLineCounter counter;
  reader.PassRestOfData([&counter](std::string_view run) { return counter.Take(run); });
  // A failed read stops the pass before any of it is counted.
  CheckIo();
  return counter.Count();
}

}  // namespace quorvale
