// SPDX-License-Identifier: MIT
// The count of a large regular file split into byte ranges, each counted on
// the next thread free, with the results combined in file order exactly as
// one pass in order would have found them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_source.h"
#include "marked_line_counter.h"
#include "quorvale/distinct_ids.h"
#include "quorvale/reader_options.h"

namespace quorvale {

/// How the count of one range [start, end) of a split file came out.
struct RangeOutcome {
  enum class End {
    /// Not counted: the data had ended before it, or the count stopped.
    NotCounted,
    /// Every position of the range was tested; the data goes on after it.
    Complete,
    /// A 26 in the range ended the data.
    EndMark,
    /// The file ended within the range, or within the bytes it reads past
    /// its end: then the count ends there too, even when the next range,
    /// reading later, found the file grown.
    PhysicalEnd,
    /// A read of the range failed; `failure` says how.
    Failed,
  };
  End end = End::NotCounted;
  /// The marked lines that begin in the range, before the way it ended, by
  /// each choice of the rules.
  RuleCounts marked;
  /// How a Failed range failed; for a Complete one, a failed read of the
  /// bytes just past its end, which it reads to see the markers that begin
  /// in it whole (none when the code is 0).
  IoFailure failure;
  /// Where the data ended (the 26, the file's end) or the read failed.
  std::uint64_t endAt = 0;
  /// The offset past the last byte read for the range.
  std::uint64_t readTo = 0;
  /// With ReaderOptions::collectMessageIds, the worker that counted the
  /// range (kNoWorker when none did) and where that worker's set of values
  /// stood before it: the values of the marked lines that begin in the
  /// range, read on past its end as far as they run, are added after it.
  static constexpr unsigned kNoWorker = ~0u;
  unsigned worker = kNoWorker;
  DistinctIds::Mark idsBefore;
};

/// What a split count came to, as one pass in order would have found it.
struct SplitCount {
  /// The marked lines before the split and in it, by each choice of the
  /// rules.
  RuleCounts marked;
  /// The failure that ended the data, if any.
  IoFailure failure;
  /// The offset past the last byte read where the data ended.
  std::uint64_t readTo = 0;
  /// The ranges, from the first, that count (the rest found nothing the
  /// data holds).
  std::size_t rangesCounted = 0;
  /// The values of the ranges that count, in file order.
  DistinctIds ids;
};

/// Adds up the outcomes of consecutive ranges in file order after `before`
/// marked lines (by each choice of the rules), up to the first range that ended the data (with a
/// 26, the file's end or a failure), whose failure it takes; later ranges do not count, whatever
/// they found. A failed read past a complete range's end ends the data too, unless the next range
/// found the end of the data, or failed, before that read's offset. Raises EIntOverflow once the
/// running sum by `rules`, the count's own, passes 2,147,483,647, before any failure of a later
/// range; the sums by other rules are only noted, and go on.
SplitCount CombineInFileOrder(const RuleCounts& before, CountRules rules,
                              const std::vector<RangeOutcome>& ranges);

/// How a count is split into ranges; a range size of 0 for not at all.
struct SplitPlan {
  std::uint64_t rangeSize = 0;
  /// The file comes from the disk: its ranges are one read each.
  bool fromDisk = false;
};

/// How a count from `position` of the regular file `source`, `size` bytes
/// long now, is split by `options`: not at all with one thread or fewer than
/// options.splitMinimum bytes left; into ranges of options.rangeSize where
/// the page cache holds the bytes where each thread's share would start and
/// the last one; otherwise, as the file comes from the disk, into ranges of
/// one read (options.systemReadSize) that the threads take in turn, so that
/// the disk still sees one stream read in order while one thread scans what
/// it has read and another waits for the disk.
SplitPlan PlanSplit(const FileSource& source, std::uint64_t position, std::uint64_t size,
                    const ReaderOptions& options);

/// Counts the regular file `source` from `position` to the end of its data,
/// `size` bytes being its size when the count began: ranges of
/// `rangeSize` bytes (more for a huge file), the last one running on to the file's
/// end (bytes added meanwhile included), each counted by the next of
/// options.threads threads free. `counter` holds the stream before
/// `position`, which the first range goes on from. The calling thread counts
/// ranges too, into `buffer` (options.systemReadSize bytes), and is the only
/// one that calls options.onProgress: before each of its reads and while it
/// waits for the others. What the hook raises stops every thread and goes
/// on. The ranges' counters tell no sink. Raises EOutOfMemory when the other threads' buffers
/// cannot be had, and EIntOverflow as CombineInFileOrder. The other threads block every signal, so
/// that signals go where they went before.
SplitCount CountSplit(const FileSource& source, const MarkedLineCounter& counter,
                      std::uint64_t position, std::uint64_t size, char* buffer,
                      const ReaderOptions& options, std::uint64_t rangeSize);

}  // namespace quorvale
