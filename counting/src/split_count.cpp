// SPDX-License-Identifier: MIT
// The split count: ranges handed out to threads in turn, each counted with a
// MarkedLineCounter over reads at offsets, and combined in file order.
#include "split_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "message_id_values.h"
#include "quorvale/errors.h"
#include "quorvale/system_calls.h"
#include "quorvale/work_pool.h"
#include "read_buffer.h"

namespace quorvale {

namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// The bytes a range reads past its end, so that a marker that begins in the
// range and ends in the next one is seen whole.
constexpr std::uint64_t kLookAhead = MessageIdPrefix.size() - 1;
// The longest the calling thread waits for the others between two calls of
// the progress hook, in milliseconds.
constexpr int kHookIntervalMs = 10;
// The most ranges a file is split into: a huge file gets larger ranges, so
// that what is kept per range stays small.
constexpr std::uint64_t kMostRanges = 1 << 16;

// The size of the ranges of `bytes` bytes: `wanted`, or larger for a huge file.
std::uint64_t RangeSizeFor(std::uint64_t bytes, std::uint64_t wanted) {
  return std::max(wanted, bytes / kMostRanges + 1);
}

// The ranges of one split count and the threads that count them.
class Split {
 public:
  Split(const FileSource& source, const MarkedLineCounter& counter, std::uint64_t position,
        std::uint64_t size, const ReaderOptions& options, std::uint64_t rangeSize)
      : source_(source),
        before_(counter),
        position_(position),
        rangeSize_(RangeSizeFor(size - position, rangeSize)),
        bufferSize_(options.systemReadSize),
        collectMessageIds_(options.collectMessageIds),
        outcomes_(RangesFor(size - position, rangeSize_)),
        workerIds_(collectMessageIds_ ? std::max(1u, options.threads) : 0),
        pool_(outcomes_.size(), [this](unsigned worker, std::size_t range) {
          // Worker 0 is the calling thread, with its own buffer and the hook.
          if (worker == 0) {
            CountRange(range, worker, callerBuffer_, callerHook_);
            return;
          }
          // What a thread meets (no memory for a value) stops the count, and
          // the calling thread raises it.
          try {
            CountRange(range, worker, buffers_[worker - 1].get(), nullptr);
          } catch (...) {
            const std::lock_guard lock(failedMutex_);
            if (!failed_) failed_ = std::current_exception();
            pool_.Stop();
          }
        }) {
    before_.ForgetMarked();
  }

  Split(const Split&) = delete;
  Split& operator=(const Split&) = delete;

  // Starts up to `count` threads besides the caller, with buffers of their
  // own; fewer when the system will not start more.
  void StartThreads(unsigned count) {
    count = static_cast<unsigned>(std::min<std::size_t>(count, outcomes_.size() - 1));
    try {
      for (unsigned i = 0; i < count; ++i) buffers_.emplace_back(bufferSize_);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    pool_.Start(count);
  }

  // Counts ranges on the calling thread, then waits for the others, calling
  // the hook throughout. What the hook raises stops every thread.
  void WorkAndWait(char* buffer, const ProgressHook& hook) {
    callerBuffer_ = buffer;
    callerHook_ = hook ? &hook : nullptr;
    pool_.WorkHere();
    pool_.WaitForThreads(hook, kHookIntervalMs);
    if (failed_) std::rethrow_exception(failed_);
  }

  std::vector<RangeOutcome>& Outcomes() noexcept { return outcomes_; }

  // The values of the first `counted` ranges, in one set; the workers'
  // sets are left empty.
  DistinctIds IdsOfRanges(std::size_t counted) {
    // Each worker took its ranges in rising order, so those that do not
    // count are the last its set took.
    for (std::size_t i = counted; i < outcomes_.size(); ++i) {
      const unsigned worker = outcomes_[i].worker;
      if (worker == RangeOutcome::kNoWorker || truncated_[worker]) continue;
      workerIds_[worker].ids.TruncateTo(outcomes_[i].idsBefore);
      truncated_[worker] = true;
    }
    DistinctIds ids;
    for (WorkerIds& worker : workerIds_) ids.Merge(std::move(worker.ids));
    return ids;
  }

 private:
  static std::size_t RangesFor(std::uint64_t bytes, std::uint64_t rangeSize) {
    return static_cast<std::size_t>(
        std::max<std::uint64_t>(1, (bytes + rangeSize - 1) / rangeSize));
  }

  void CountRange(std::size_t range, unsigned worker, char* buffer, const ProgressHook* hook);
  // Completes the fields of the range's last marked lines, reading on past
  // its end where the data goes on, and ends its values.
  void CollectPastTheEnd(RangeOutcome& outcome, MessageIdValues& values, char* buffer,
                         bool endMarkSeen);

  // Notes that the data ends at `offset`: ranges after it need no count.
  void DataEndsBy(std::uint64_t offset) noexcept {
    std::uint64_t known = endsBy_.load();
    while (offset < known && !endsBy_.compare_exchange_weak(known, offset)) {
    }
  }

  const FileSource& source_;
  // The stream before position_, with nothing counted.
  MarkedLineCounter before_;
  const std::uint64_t position_;
  const std::uint64_t rangeSize_;
  const std::size_t bufferSize_;
  const bool collectMessageIds_;
  // One per range, each written only by the thread that counts the range.
  std::vector<RangeOutcome> outcomes_;
  // With collectMessageIds_, the values each worker found, on cache lines
  // of their own; and whether IdsOfRanges has taken its set back.
  struct alignas(64) WorkerIds {
    DistinctIds ids;
  };
  std::vector<WorkerIds> workerIds_;
  std::vector<bool> truncated_ = std::vector<bool>(workerIds_.size());
  // The first thing a started thread raised, for the calling thread.
  std::mutex failedMutex_;
  std::exception_ptr failed_;
  // The lowest offset known to end the data.
  std::atomic<std::uint64_t> endsBy_{kNoEnd};
  // The other threads' buffers, and the calling thread's buffer and hook.
  std::vector<ReadBuffer> buffers_;
  char* callerBuffer_ = nullptr;
  const ProgressHook* callerHook_ = nullptr;
  // Last, so that it stops and joins its threads before anything they use
  // goes.
  WorkPool pool_;
};

void Split::CountRange(std::size_t range, unsigned worker, char* buffer, const ProgressHook* hook) {
  RangeOutcome& outcome = outcomes_[range];
  const std::uint64_t start = position_ + range * rangeSize_;
  const bool last = range + 1 == outcomes_.size();
  const std::uint64_t end = last ? kNoEnd : start + rangeSize_;
  const std::uint64_t readEnd = last ? kNoEnd : end + kLookAhead;
  const auto ends = [&](RangeOutcome::End how, std::uint64_t offset) {
    outcome.end = how;
    outcome.endAt = offset;
    if (how != RangeOutcome::End::Complete) DataEndsBy(offset);
  };
  // The first range goes on from the stream before it; the others begin
  // after the two bytes in front of them.
  MarkedLineCounter counter = before_;
  if (range != 0) {
    char context[kMarkerContext];
    const FileSource::ReadResult read =
        source_.ReadAt(context, kMarkerContext, start - kMarkerContext);
    if (read.size < kMarkerContext) {
      // The data ended, or failed, before the range: the range before tells
      // which.
      outcome.readTo = start - kMarkerContext + read.size;
      outcome.failure = read.failure;
      ends(read.failure.code != 0 ? RangeOutcome::End::Failed : RangeOutcome::End::PhysicalEnd,
           outcome.readTo);
      return;
    }
    counter = MarkedLineCounter(before_.Rules(), context[0], context[1]);
  }
  std::optional<MessageIdValues> values;
  if (collectMessageIds_) {
    DistinctIds& ids = workerIds_[worker].ids;
    outcome.idsBefore = ids.MarkNow();
    outcome.worker = worker;
    counter.SetSink(&values.emplace(before_.Rules(), ids));
  }
  bool endMarkSeen = false;
  std::uint64_t at = start;
  for (;;) {
    // A range that begins after the end of the data is worth nothing.
    if (pool_.Stopped() || start > endsBy_.load()) {
      outcome.marked = counter.Counts();
      return;
    }
    if (hook != nullptr) (*hook)();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_, readEnd - at));
    if (want == 0) {
      ends(RangeOutcome::End::Complete, at);
      break;
    }
    const FileSource::ReadResult read = source_.ReadAt(buffer, want, at);
    outcome.readTo = at + read.size;
    const std::string_view bytes(buffer, read.size);
    const std::size_t endMark = counter.Take(bytes);
    // What lies past the range's end belongs to the next range, which reads
    // it again: a 26, the file's end or a failure there ends nothing here.
    if (endMark < bytes.size()) {
      endMarkSeen = true;
      const std::uint64_t offset = at + endMark;
      ends(offset < end ? RangeOutcome::End::EndMark : RangeOutcome::End::Complete, offset);
      break;
    }
    if (read.failure.code != 0) {
      // Past the end, the failure is kept for the combination to weigh.
      ends(outcome.readTo < end ? RangeOutcome::End::Failed : RangeOutcome::End::Complete,
           outcome.readTo);
      outcome.failure = read.failure;
      break;
    }
    if (read.size < want) {
      // The file ended here as this range read it, past the range's end
      // too. The next range may find it grown, but a marker that began in
      // this range and ran past this end would then be counted by neither:
      // the count is of the file up to this end, as it was read.
      ends(RangeOutcome::End::PhysicalEnd, outcome.readTo);
      break;
    }
    at += read.size;
  }
  outcome.marked = counter.Counts();
  if (values) CollectPastTheEnd(outcome, *values, buffer, endMarkSeen);
}

void Split::CollectPastTheEnd(RangeOutcome& outcome, MessageIdValues& values, char* buffer,
                              bool endMarkSeen) {
  // A field that runs on past a range that the data goes on after is read
  // on to its end; a 26, the file's end or a failure within the range ended
  // its fields.
  if (outcome.end == RangeOutcome::End::Complete && !endMarkSeen && outcome.failure.code == 0) {
    const ReadOn readOn =
        ReadOnUntilFieldsEnd(source_, outcome.readTo, buffer, bufferSize_, values);
    if (readOn.failure.code != 0) {
      // As a failed read of the bytes past the range's end: the data ends
      // there unless the next range ended it before.
      outcome.failure = readOn.failure;
      outcome.endAt = readOn.failedAt;
    }
  }
  values.EndOfData();
}

}  // namespace

unsigned DefaultThreadCount() noexcept {
  constexpr unsigned kMost = 16;
  SystemCalls& calls = CurrentSystemCalls();
  long processors = calls.OnlineProcessors();
  // The processors this process may run on, of those online; a set may
  // name processors that are not.
  cpu_set_t allowed;
  if (calls.GetProcessors(&allowed) == 0) {
    const long allowedCount = CPU_COUNT(&allowed);
    processors = processors > 0 ? std::min(processors, allowedCount) : allowedCount;
  }
  return static_cast<unsigned>(std::clamp<long>(processors, 1, kMost));
}

unsigned DefaultFileThreadCount() noexcept { return std::min(DefaultThreadCount(), 8U); }

SplitCount CombineInFileOrder(const RuleCounts& before, CountRules rules,
                              const std::vector<RangeOutcome>& ranges) {
  SplitCount total{before, {}, 0, 0, {}};
  RaiseIfPastLargestCount(total.marked.Of(rules));
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const RangeOutcome& range = ranges[i];
    total.marked += range.marked;
    RaiseIfPastLargestCount(total.marked.Of(rules));
    total.readTo = range.readTo;
    if (range.end == RangeOutcome::End::Complete) {
      total.rangesCounted = i + 1;
      if (range.failure.code == 0) continue;
      // A read past the range's end failed: the next range read those bytes
      // again, and only its own end, or failure, before them comes first.
      const RangeOutcome* next = i + 1 < ranges.size() ? &ranges[i + 1] : nullptr;
      const bool nextEndsFirst = next != nullptr && next->end != RangeOutcome::End::Complete &&
                                 next->end != RangeOutcome::End::NotCounted &&
                                 next->endAt < range.endAt;
      if (nextEndsFirst) continue;
      total.failure = range.failure;
      return total;
    }
    total.rangesCounted = i + 1;
    if (range.end == RangeOutcome::End::Failed) total.failure = range.failure;
    return total;
  }
  return total;
}

SplitPlan PlanSplit(const FileSource& source, std::uint64_t position, std::uint64_t size,
                    const ReaderOptions& options) {
  if (options.threads < 2 || size <= position || size - position < options.splitMinimum) return {};
  const SplitPlan fromDisk{options.systemReadSize, true};
  const std::uint64_t share = (size - position) / options.threads;
  for (unsigned thread = 0; thread < options.threads; ++thread) {
    if (!source.IsCachedAt(position + thread * share)) return fromDisk;
  }
  if (!source.IsCachedAt(size - 1)) return fromDisk;
  return {options.rangeSize, false};
}

SplitCount CountSplit(const FileSource& source, const MarkedLineCounter& counter,
                      std::uint64_t position, std::uint64_t size, char* buffer,
                      const ReaderOptions& options, std::uint64_t rangeSize) {
  Split split(source, counter, position, size, options, rangeSize);
  split.StartThreads(options.threads - 1);
  split.WorkAndWait(buffer, options.onProgress);
  SplitCount total = CombineInFileOrder(counter.Counts(), counter.Rules(), split.Outcomes());
  total.ids = split.IdsOfRanges(total.rangesCounted);
  return total;
}

}  // namespace quorvale
