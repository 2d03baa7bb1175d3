// SPDX-License-Identifier: MIT
// Sources counted in order: a window of slots in finding order, filled by the
// walk's thread, counted by the workers lowest first, emptied from the front
// by the calling thread.
#include "quorvale/counts_in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
  OrderedCounts(const ReaderOptions& options, const SourceCounter& count, unsigned threads,
                std::size_t window)
      : options_(options),
        count_(count),
        threads_(std::max(1u, threads)),
        window_(window == 0 ? kDefaultWindow : window),
        batch_(std::min(kMostFoundAtOnce, window_)) {}

  OrderedCounts(const OrderedCounts&) = delete;
  OrderedCounts& operator=(const OrderedCounts&) = delete;

  // The walk's `found`, on the walk's thread. Sources are handed on a batch
  // at a time while every thread is busy, at once when one waits for them.
  bool Found(FoundSource&& source) {
    found_.push_back(std::move(source));
    const auto now = std::chrono::steady_clock::now();
    if (found_.size() == 1) firstFound_ = now;
    // A thread that waits is given a batch rather than each source as it
    // comes: a wake for every source, with a dozen threads waiting, spent
    // most of a spool's count in waking threads and their fight for the
    // lock. The walk finds a folder's files back to back, so a batch fills
    // at once; one that waits on a slow folder is handed on all the same.
    const bool waitedFor = idle_.load() != 0 || deliveryWaits_.load();
    if (found_.size() < batch_ && (!waitedFor || now - firstFound_ < kLongestHold)) {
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
      const std::size_t run = RunToTake(number);
      // Another may take what is left while this one counts.
      if (number + run < first_ + slots_.size() && idle_.load() != 0) work_.notify_one();
      CountSlots(number, run, reader, lock);
    }
  }

  // The calling thread's loop: takes every result ready at the front under
  // one lock, and while the front is not ready counts a run of the lowest
  // slots not taken, as a worker does, rather than sleep until a worker
  // wakes it (a slot at a time, it took the lock twice for every file).
  // Returns once everything is delivered or delivery stopped.
  void Deliver(const std::function<bool(SourceResult&&)>& deliver) {
    std::unique_ptr<LineReader> reader;
    std::vector<SourceResult> ready;
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto frontReady = [&] {
        std::size_t untaken = 0;
        return (!slots_.empty() && (slots_.front().done.load() || NextUntaken(untaken))) ||
               (walkEnded_ && slots_.empty());
      };
      if (!frontReady()) {
        deliveryWaits_ = slots_.empty();
        // A worker whose count fills the front tells of it under the lock.
        waitingFor_ = first_;
        delivered_.wait(lock, frontReady);
        waitingFor_ = kNoSlot;
        deliveryWaits_ = false;
      }
      if (slots_.empty()) return;
      if (!slots_.front().done.load()) {
        if (!reader) reader = std::make_unique<LineReader>(options_);
        std::size_t untaken = 0;
        NextUntaken(untaken);
        CountSlots(untaken, RunToTake(untaken), *reader, lock);
        continue;
      }
      while (!slots_.empty() && slots_.front().done.load()) {
        ready.push_back(std::move(*slots_.front().result));
        slots_.pop_front();
        ++first_;
      }
      // Those being delivered still hold their room in the window.
      inDelivery_ = ready.size();
      lock.unlock();
      bool goOn = true;
      try {
        for (SourceResult& result : ready) {
          goOn = deliver(std::move(result));
          if (!goOn) {
            // At once, before the lock, which may have to be waited for:
            // a worker looks before each count of its run.
            stopped_ = true;
            break;
          }
        }
      } catch (...) {
        lock.lock();
        Stop();
        throw;
      }
      ready.clear();
      lock.lock();
      inDelivery_ = 0;
      if (slots_.size() + batch_ <= window_) room_.notify_one();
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
    // Written by the thread that counts it, without the lock, before `done`.
    std::optional<SourceResult> result;
    // Whether `result` is there: set once by the thread that wrote it.
    std::atomic<bool> done{false};
    // Whether a thread has taken it to count, or it needs no count.
    bool taken = false;
    // For standard input: how many standard inputs were found before it.
    std::size_t inputTurn = 0;
  };

  // The slots in finding order, each made once and used again for the
  // sources that come after: a slot is too large for a deque to put more
  // than one in a block, so that it allocated one for nearly every file. A
  // slot stays where it is while others come and go at the ends: a worker
  // keeps a pointer to each slot it counts.
  class SlotRing {
   public:
    explicit SlotRing(std::size_t room) : ring_(room) {}

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    Slot& front() noexcept { return *ring_[head_]; }
    Slot& operator[](std::size_t i) noexcept { return *ring_[(head_ + i) % ring_.size()]; }
    const Slot& operator[](std::size_t i) const noexcept {
      return *ring_[(head_ + i) % ring_.size()];
    }

    Slot& emplace_back() {
      // The window keeps within its room; should it not, the ring grows.
      if (size_ == ring_.size()) Grow();
      std::unique_ptr<Slot>& place = ring_[(head_ + size_) % ring_.size()];
      if (!place) place = std::make_unique<Slot>();
      ++size_;
      return *place;
    }

    void pop_front() {
      Slot& slot = front();
      slot.source = FoundSource{};
      slot.result.reset();
      slot.done = false;
      slot.taken = false;
      slot.inputTurn = 0;
      head_ = (head_ + 1) % ring_.size();
      --size_;
    }

   private:
    void Grow() {
      std::vector<std::unique_ptr<Slot>> grown(2 * ring_.size() + 1);
      for (std::size_t i = 0; i < size_; ++i)
        grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
      ring_ = std::move(grown);
      head_ = 0;
    }

    std::vector<std::unique_ptr<Slot>> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
  };

  // Puts what the walk found into the window, waiting for room.
  bool HandOn() {
    std::unique_lock lock(mutex_);
    // Room for all of them at once, so that the walk is woken once a batch
    // rather than once a source.
    room_.wait(lock,
               [&] { return stopped_ || slots_.size() + inDelivery_ + found_.size() <= window_; });
    for (FoundSource& source : found_) {
      if (stopped_) break;
      Slot& slot = slots_.emplace_back();
      if (source.kind == FoundSource::Kind::kStandardInput) slot.inputTurn = inputsFound_++;
      if (NeedsCount(source)) {
        slot.source = std::move(source);
      } else {
        slot.taken = true;
        slot.result = Uncounted(std::move(source));
        slot.done = true;
      }
      if (slots_.size() == 1) delivered_.notify_one();
    }
    if (idle_.load() != 0) work_.notify_all();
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

  // Gives the slots of the run from `start` back to be taken, from its
  // `from`th on with their `sources`, when threads wait with nothing else
  // to take, so that none waits while one holds several; true if it did.
  // Takes the lock for it and lets it go again.
  bool GaveBack(std::size_t start, std::size_t from, std::vector<FoundSource>& sources,
                std::unique_lock<std::mutex>& lock) {
    lock.lock();
    std::size_t untaken = 0;
    const bool giveBack = !stopped_ && idle_.load() != 0 && !NextUntaken(untaken);
    if (giveBack) {
      for (std::size_t j = from; j < sources.size(); ++j) {
        Slot& slot = slots_[start + j - first_];
        slot.source = std::move(sources[j]);
        slot.taken = false;
      }
      next_ = std::min(next_, start + from);
      work_.notify_all();
    }
    lock.unlock();
    return giveBack;
  }

  // How many slots from `number`, the lowest untaken one, a worker takes
  // at once; under mutex_. A small file's count takes a few microseconds,
  // about what taking the lock costs when every thread wants it: measured
  // on 100,000 one-article files, a slot at a time spent a third of the
  // run in the lock's waits and wakes. So a worker takes a run of files
  // while many wait, each its share, and one at a time near the end, so
  // that no thread holds several while others have none. Standard input
  // is taken alone, as it waits for its turn.
  std::size_t RunToTake(std::size_t number) const {
    const std::size_t end = first_ + slots_.size();
    const std::size_t share =
        std::clamp<std::size_t>((end - number) / (2 * threads_), 1, kLongestRun);
    std::size_t run = 0;
    while (run < share && number + run < end) {
      const Slot& slot = slots_[number + run - first_];
      if (slot.taken) break;
      if (slot.source.kind == FoundSource::Kind::kStandardInput && run != 0) break;
      ++run;
      if (slot.source.kind == FoundSource::Kind::kStandardInput) break;
    }
    return std::max<std::size_t>(run, 1);
  }

  // Counts the `run` untaken slots from `number` with the lock let go
  // meanwhile. Each result goes into its slot as soon as it is there, with
  // no lock unless delivery waits for that very slot.
  void CountSlots(std::size_t number, std::size_t run, LineReader& reader,
                  std::unique_lock<std::mutex>& lock) {
    std::vector<FoundSource> sources;
    std::vector<Slot*> taken;
    sources.reserve(run);
    taken.reserve(run);
    for (std::size_t i = 0; i < run; ++i) {
      Slot& slot = slots_[number + i - first_];
      slot.taken = true;
      sources.push_back(std::move(slot.source));
      taken.push_back(&slot);
    }
    const bool isInput = run == 1 && sources.front().kind == FoundSource::Kind::kStandardInput;
    if (isInput) {
      const std::size_t turn = taken.front()->inputTurn;
      inputTurn_.wait(lock, [&] { return stopped_ || inputsDone_ == turn; });
      // A slot not counted after a stop is never delivered.
      if (stopped_) return;
    }
    lock.unlock();
    for (std::size_t i = 0; i < run; ++i) {
      // A stop meanwhile leaves the rest uncounted: they are never delivered.
      if (stopped_.load()) break;
      if (i != 0 && idle_.load() != 0 && GaveBack(number, i, sources, lock)) break;
      taken[i]->result = count_(std::move(sources[i]), reader);
      taken[i]->done = true;
      if (waitingFor_.load() == number + i) {
        lock.lock();
        delivered_.notify_one();
        lock.unlock();
      }
    }
    if (isInput) {
      lock.lock();
      ++inputsDone_;
      inputTurn_.notify_all();
      lock.unlock();
    }
    lock.lock();
  }

  // Sources the walk found at most at once before it hands them on.
  static constexpr std::size_t kMostFoundAtOnce = 32;
  // The longest a found source waits for its batch while a thread waits.
  static constexpr std::chrono::microseconds kLongestHold{200};
  // The most slots a worker takes at once.
  static constexpr std::size_t kLongestRun = 16;

  const ReaderOptions& options_;
  const SourceCounter& count_;
  // The threads that count, the calling one among them.
  const std::size_t threads_;
  const std::size_t window_;
  const std::size_t batch_;
  // Found and not yet handed on; the walk's thread's alone.
  std::vector<FoundSource> found_;
  // When the first of them was found.
  std::chrono::steady_clock::time_point firstFound_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable work_;
  std::condition_variable delivered_;
  std::condition_variable inputTurn_;
  // Read without the lock by the walk, to hand on at once.
  std::atomic<unsigned> idle_{0};
  std::atomic<bool> deliveryWaits_{false};
  std::atomic<bool> stopped_{false};
  // The number of the slot delivery waits for, else kNoSlot: set under
  // the lock, read by a worker without it once it has filled a slot.
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> waitingFor_{kNoSlot};
  // Everything below under mutex_. The slots found and not yet delivered,
  // in finding order; the front one is number first_.
  SlotRing slots_{window_};
  std::size_t first_ = 0;
  // No slot below it is left to take.
  std::size_t next_ = 0;
  // Results taken out of the window that the calling thread delivers.
  std::size_t inDelivery_ = 0;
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
  OrderedCounts counts(options, count, threads, window);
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
  steps.noted = [&result](CountNotes& notes) { result.notes = std::move(notes); };
  steps.counted = [&result](std::int32_t count) { result.count = count; };
  const FoundSource& found = result.source;
  const std::string_view path = found.kind == FoundSource::Kind::kStandardInput
                                    ? std::string_view{}
                                    : std::string_view(found.path);
  try {
    if (found.folder) {
      RunCount(reader, *found.folder, found.path.c_str() + found.nameAt, path, steps);
    } else {
      RunCount(reader, path, steps);
    }
  } catch (...) {
    result.error = std::current_exception();
  }
  // The folder is let go once its file is counted, not when delivered.
  result.source.folder.reset();
  return result;
}

}  // namespace quorvale
