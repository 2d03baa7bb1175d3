// SPDX-License-Identifier: MIT
// Runs numbered jobs on several threads at once and hands their results on
// in number order, as soon as each and every job before it is done.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quorvale::cli {

/// What one job left for the caller to pass on.
struct JobReport {
  std::string output;
  std::string messages;
  bool succeeded = true;
};

/// Runs job(0) ... job(count - 1) on up to `threads` threads (the calling
/// thread among them when it is 1) and calls deliver(i, report) on the
/// calling thread for each job in order. When deliver answers false, no
/// further job starts and none is delivered; those running are waited for.
/// job must raise nothing. The threads block every signal.
void RunJobsInOrder(std::size_t count, unsigned threads,
                    const std::function<JobReport(std::size_t)>& job,
                    const std::function<bool(std::size_t, const JobReport&)>& deliver);

}  // namespace quorvale::cli
