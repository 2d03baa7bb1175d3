// SPDX-License-Identifier: MIT
// The count of several sources at once, for a folder or several files
// opened in the window: the total over every file below or given, as
// `quorvale-count -r --total` counts it, and the files that could not be
// counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "quorvale/reader_options.h"
#include "quorvale/rule_counts.h"

namespace quorvale {

/// A file or folder of the run that gave no count, or whose close failed
/// after a complete one.
struct SourceFailure {
  /// As the walk names it: the operand, or the operand and the names below.
  std::string path;
  /// What its count raised; null for a folder the walk could not read.
  std::exception_ptr error;
  /// For a folder the walk could not read, its errno.
  int walkError = 0;
};

/// What a run over several sources came to.
struct SourceTotal {
  /// The sum of every count, as the counter's --total prints it: a count
  /// whose close failed afterwards is in it.
  std::uint64_t total = 0;
  /// What each choice of the rules counted over the files counted without
  /// an error, for the notes.
  RuleCounts counts;
  /// Files counted.
  std::size_t counted = 0;
  /// How many failed, and the first kListedFailures of them in walk order.
  std::size_t failed = 0;
  std::vector<SourceFailure> failures;

  static constexpr std::size_t kListedFailures = 5;
};

/// The bytes of every regular file below or among `paths`, found by the
/// same walk CountTotal makes; for the share a run has read. Stops early,
/// with what it found so far, once `stop` is set.
std::uint64_t SizeOfSources(const std::vector<std::string>& paths, const std::atomic<bool>& stop);

/// Counts every file among and below `paths` (full paths; folders are
/// walked as grep -r walks them, links below them not followed) with
/// `options` on up to `threads` threads, in walk order, and sums them; on
/// the calling thread alone when an operand is a FIFO, a terminal or a
/// device, whose open or reads only that thread can be woken from. Adds
/// each file's size to `bytesDone` once it is counted. Raises EAbort when a
/// count raised one (the hook of `options`), and std::bad_alloc; nothing
/// for a file that fails, which is in the result's failures.
SourceTotal CountTotal(const std::vector<std::string>& paths, const ReaderOptions& options,
                       unsigned threads, std::atomic<std::uint64_t>& bytesDone);

}  // namespace quorvale
