// SPDX-License-Identifier: MIT
// Sources counted in order: a window of slots in finding order, filled by the
// walk's thread, counted by the workers lowest first, emptied from the front
// by the calling thread.
#include "quorvale/counts_in_order.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "quorvale/errors.h"
#include "quorvale/run_count.h"
#include "quorvale/thread_crew.h"

namespace quorvale {

namespace {

// Enough to keep every thread busy while a slow count holds the front, and
// little memory: a path and a result each.
constexpr std::size_t kDefaultWindow = 512;

bool NeedsCount(const FoundSource& source) {
  return source.kind == FoundSource::Kind::kFile ||
         source.kind == FoundSource::Kind::kStandardInput;
}

SourceResult Uncounted(FoundSource&& source) {
  SourceResult result;
  result.source = std::move(source);
  return result;
}

class OrderedCounts {
 public:
  OrderedCounts(const ReaderOptions& options, const SourceCounter& count, std::size_t window)
      : options_(options),
        count_(count),
        window_(window == 0 ? kDefaultWindow : window),
        batch_(std::min(kMostFoundAtOnce, window_)) {}

  OrderedCounts(const OrderedCounts&) = delete;
  OrderedCounts& operator=(const OrderedCounts&) = delete;

  // The walk's `found`, on the walk's thread. Sources are handed on a batch
  // at a time while every thread is busy, at once when one waits for them.
  bool Found(FoundSource&& source) {
    found_.push_back(std::move(source));
    if (found_.size() < batch_ && idle_.load() == 0 && !deliveryWaits_.load()) {
      return !stopped_.load();
    }
    return HandOn();
  }

  void WalkEnded(std::exception_ptr error) {
    HandOn();
    const std::lock_guard lock(mutex_);
    walkError_ = std::move(error);
    walkEnded_ = true;
    work_.notify_all();
    delivered_.notify_all();
  }

  // A worker's loop: the lowest slot not taken, until the walk has ended
  // and none is left, or the run stops. A count's result is stored and the
  // next slot taken under one lock.
  void Work() {
    LineReader reader(options_);
    std::unique_lock lock(mutex_);
    for (;;) {
      std::size_t number = 0;
      if (!NextUntaken(number)) {
        ++idle_;
        work_.wait(lock, [&] { return stopped_ || NextUntaken(number) || walkEnded_; });
        --idle_;
      }
      if (stopped_) return;
      if (!NextUntaken(number)) return;
      // Another may take what is left while this one counts.
      if (number + 1 < first_ + slots_.size() && idle_.load() != 0) work_.notify_one();
      CountSlot(number, reader, lock);
    }
  }

  // The calling thread's loop: takes every result ready at the front under
  // one lock, and while the front is not ready counts the lowest slot not
  // taken, rather than sleep until a worker wakes it. Returns once
  // everything is delivered or delivery stopped.
  void Deliver(const std::function<bool(SourceResult&&)>& deliver) {
    std::unique_ptr<LineReader> reader;
    std::vector<SourceResult> ready;
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto frontReady = [&] {
        std::size_t untaken = 0;
        return (!slots_.empty() && (slots_.front().result || NextUntaken(untaken))) ||
               (walkEnded_ && slots_.empty());
      };
      if (!frontReady()) {
        deliveryWaits_ = slots_.empty();
        delivered_.wait(lock, frontReady);
        deliveryWaits_ = false;
      }
      if (slots_.empty()) return;
      if (!slots_.front().result) {
        if (!reader) reader = std::make_unique<LineReader>(options_);
        std::size_t untaken = 0;
        NextUntaken(untaken);
        CountSlot(untaken, *reader, lock);
        continue;
      }
      while (!slots_.empty() && slots_.front().result) {
        ready.push_back(std::move(*slots_.front().result));
        slots_.pop_front();
        ++first_;
      }
      if (slots_.size() + batch_ <= window_) room_.notify_one();
      lock.unlock();
      bool goOn = true;
      try {
        for (SourceResult& result : ready) {
          goOn = deliver(std::move(result));
          if (!goOn) break;
        }
      } catch (...) {
        lock.lock();
        Stop();
        throw;
      }
      ready.clear();
      lock.lock();
      if (!goOn) {
        Stop();
        return;
      }
    }
  }

  void Stop() {
    stopped_ = true;
    room_.notify_all();
    work_.notify_all();
    inputTurn_.notify_all();
  }

  std::exception_ptr WalkError() {
    const std::lock_guard lock(mutex_);
    return walkError_;
  }

 private:
  struct Slot {
    FoundSource source;
    std::optional<SourceResult> result;
    // Whether a thread has taken it to count, or it needs no count.
    bool taken = false;
    // For standard input: how many standard inputs were found before it.
    std::size_t inputTurn = 0;
  };

  // Puts what the walk found into the window, waiting for room.
  bool HandOn() {
    std::unique_lock lock(mutex_);
    // Room for all of them at once, so that the walk is woken once a batch
    // rather than once a source.
    room_.wait(lock, [&] { return stopped_ || slots_.size() + found_.size() <= window_; });
    for (FoundSource& source : found_) {
      if (stopped_) break;
      Slot slot;
      if (source.kind == FoundSource::Kind::kStandardInput) slot.inputTurn = inputsFound_++;
      if (NeedsCount(source)) {
        slot.source = std::move(source);
      } else {
        slot.taken = true;
        slot.result = Uncounted(std::move(source));
      }
      slots_.push_back(std::move(slot));
      if (slots_.size() == 1) delivered_.notify_one();
      if (idle_.load() != 0) work_.notify_one();
    }
    found_.clear();
    return !stopped_;
  }

  // The number of the lowest slot not yet taken; under mutex_.
  bool NextUntaken(std::size_t& number) {
    next_ = std::max(next_, first_);
    while (next_ < first_ + slots_.size() && slots_[next_ - first_].taken) ++next_;
    number = next_;
    return next_ < first_ + slots_.size();
  }

  // Counts slot `number` with the lock let go meanwhile.
  void CountSlot(std::size_t number, LineReader& reader, std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[number - first_];
    slot.taken = true;
    FoundSource source = std::move(slot.source);
    const bool isInput = source.kind == FoundSource::Kind::kStandardInput;
    const std::size_t turn = slot.inputTurn;
    if (isInput) {
      inputTurn_.wait(lock, [&] { return stopped_ || inputsDone_ == turn; });
      // A slot not counted after a stop is never delivered.
      if (stopped_) return;
    }
    lock.unlock();
    SourceResult result = count_(std::move(source), reader);
    lock.lock();
    if (isInput) {
      ++inputsDone_;
      inputTurn_.notify_all();
    }
    // Still in the window: only slots with a result leave it.
    slots_[number - first_].result = std::move(result);
    if (number == first_) delivered_.notify_one();
  }

  // Sources the walk found at most at once before it hands them on.
  static constexpr std::size_t kMostFoundAtOnce = 32;

  const ReaderOptions& options_;
  const SourceCounter& count_;
  const std::size_t window_;
  const std::size_t batch_;
  // Found and not yet handed on; the walk's thread's alone.
  std::vector<FoundSource> found_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable work_;
  std::condition_variable delivered_;
  std::condition_variable inputTurn_;
  // Read without the lock by the walk, to hand on at once.
  std::atomic<unsigned> idle_{0};
  std::atomic<bool> deliveryWaits_{false};
  std::atomic<bool> stopped_{false};
  // Everything below under mutex_. The slots found and not yet delivered,
  // in finding order; the front one is number first_.
  std::deque<Slot> slots_;
  std::size_t first_ = 0;
  // No slot below it is left to take.
  std::size_t next_ = 0;
  std::size_t inputsFound_ = 0;
  std::size_t inputsDone_ = 0;
  bool walkEnded_ = false;
  std::exception_ptr walkError_;
};

// One thread: each source counted and delivered as the walk finds it.
void CountInTurns(const std::function<void(const std::function<bool(FoundSource&&)>&)>& produce,
                  const ReaderOptions& options, const SourceCounter& count,
                  const std::function<bool(SourceResult&&)>& deliver) {
  LineReader reader(options);
  produce([&](FoundSource&& source) {
    if (!NeedsCount(source)) return deliver(Uncounted(std::move(source)));
    return deliver(count(std::move(source), reader));
  });
}

}  // namespace

void CountSourcesInOrder(
    const std::function<void(const std::function<bool(FoundSource&&)>&)>& produce,
    const ReaderOptions& options, unsigned threads, const SourceCounter& count,
    const std::function<bool(SourceResult&&)>& deliver, std::size_t window) {
  if (threads <= 1) {
    CountInTurns(produce, options, count, deliver);
    return;
  }
  OrderedCounts counts(options, count, window);
  unsigned started = 0;
  {
    // Thread 0 walks, the others count beside the calling thread; all are
    // joined before `counts` goes.
    ThreadCrew crew;
    started = crew.Start(threads, [&](unsigned i) {
      if (i != 0) {
        counts.Work();
        return;
      }
      std::exception_ptr error;
      try {
        produce([&](FoundSource&& source) { return counts.Found(std::move(source)); });
      } catch (...) {
        error = std::current_exception();
      }
      counts.WalkEnded(error);
    });
    if (started != 0) counts.Deliver(deliver);
  }
  if (started == 0) {
    CountInTurns(produce, options, count, deliver);
    return;
  }
  if (const std::exception_ptr error = counts.WalkError()) std::rethrow_exception(error);
}

SourceResult CountFoundSource(FoundSource&& source, LineReader& reader) {
  SourceResult result;
  result.source = std::move(source);
  RunSteps steps;
  steps.noted = [&result](const CountNotes& notes) { result.notes = notes; };
  steps.counted = [&result](std::int32_t count) { result.count = count; };
  const std::string_view path = result.source.kind == FoundSource::Kind::kStandardInput
                                    ? std::string_view{}
                                    : std::string_view(result.source.path);
  try {
    RunCount(reader, path, steps);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

}  // namespace quorvale
