// SPDX-License-Identifier: MIT
// The ordered job runner: the jobs on the work pool, a slot per job, and
// the calling thread waiting for the slot it delivers next.
#include "ordered_jobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "quorvale/work_pool.h"

namespace quorvale::cli {

namespace {

class Jobs {
 public:
  Jobs(std::size_t count, const std::function<JobReport(std::size_t)>& job)
      : job_(job), reports_(count), pool_(count, [this](unsigned, std::size_t i) { Do(i); }) {}

  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Starts up to `count` threads; when none starts, the caller does the jobs.
  void Start(unsigned count) { threaded_ = pool_.Start(count) != 0; }

  bool Threaded() const noexcept { return threaded_; }

  // Waits for job i's report, or does the job itself when no thread runs.
  JobReport Take(std::size_t i) {
    if (!Threaded()) return job_(i);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return reports_[i].has_value(); });
    return std::move(*reports_[i]);
  }

 private:
  void Do(std::size_t i) {
    JobReport report = job_(i);
    const std::lock_guard lock(mutex_);
    reports_[i] = std::move(report);
    done_.notify_all();
  }

  const std::function<JobReport(std::size_t)>& job_;
  std::mutex mutex_;
  std::condition_variable done_;
  // Each filled once by the thread that did the job; under mutex_.
  std::vector<std::optional<JobReport>> reports_;
  bool threaded_ = false;
  // Last, so that it stops and joins its threads before anything they use
  // goes.
  WorkPool pool_;
};

}  // namespace

void RunJobsInOrder(std::size_t count, unsigned threads,
                    const std::function<JobReport(std::size_t)>& job,
                    const std::function<bool(std::size_t, const JobReport&)>& deliver) {
  Jobs jobs(count, job);
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  if (workers > 1) jobs.Start(workers);
  for (std::size_t i = 0; i < count; ++i) {
    if (!deliver(i, jobs.Take(i))) return;
  }
}

}  // namespace quorvale::cli
