// SPDX-License-Identifier: MIT
// The zip's members side by side: one thread at a time walks the directory
// and hands out the next member; each thread reads and counts the members it
// took; the outcomes are added up at the front of the directory's order as
// they come in, so that only those still waiting for an earlier member are
// kept.
#include "zip_members_count.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_input.h"
#include "member_tally.h"
#include "packing.h"
#include "quorvale/errors.h"
#include "quorvale/work_pool.h"
#include "zip_directory.h"

namespace quorvale {
namespace {

// The longest the calling thread waits for the others between two calls of
// the progress hook, in milliseconds.
constexpr int kHookIntervalMs = 10;

constexpr std::size_t kNoMember = std::numeric_limits<std::size_t>::max();

// The compressed bytes after which a thread takes no more members from the
// walk at once (ReaderOptions::zipMembersAtOnce).
constexpr std::uint64_t kBatchBytes = 1 << 20;

// The data a member of a batch holds on average, at the least, for the
// other threads to start (StartThreadsFor): with less, the walk is most of
// the work (2,000,000 empty members took 3.04 s on 8 threads, 2.42 s on one).
constexpr std::uint64_t kWorthThreads = 1024;

// Raised through a member's layers to leave it as soon as its count can no
// longer matter.
struct Abandoned {};

// How one member of the zip came out.
struct Outcome {
  // Counted to its end or to its failure; an outcome not done is still
  // being counted.
  bool done = false;
  // What it holds, counted before it ended or failed: the member itself, or
  // the members inside one packed again.
  RuleCounts marked;
  std::vector<MemberCount> members;
  std::exception_ptr failure;
};

// A member found by the directory's walk.
struct Taken {
  std::size_t index = 0;
  ZipMemberPlace place;
};

// Members taken at once, in the directory's order.
using Batch = std::vector<Taken>;

// A member's decoded bytes with its first ones read ahead, which say
// whether it is packed again; they are given first.
class MemberBytes {
 public:
  explicit MemberBytes(std::function<std::string_view()> read) : read_(std::move(read)) {}

  // As many first bytes as PackingOf needs (all of them when fewer).
  std::string_view Head() {
    if (headRead_) return head_;
    headRead_ = true;
    head_ = Read();
    if (head_.size() >= PackingHeadNeeded(head_)) return head_;
    // Blocks are whole but at the end, so this is rare: a short member.
    joined_.assign(head_);
    while (joined_.size() < PackingHeadNeeded(joined_)) {
      const std::string_view more = Read();
      if (more.empty()) break;
      joined_.append(more);
    }
    head_ = joined_;
    return head_;
  }

  // The next bytes, valid until the next call; empty at the end.
  std::string_view Next() {
    Head();
    if (!headGiven_) {
      headGiven_ = true;
      if (!head_.empty()) return head_;
    }
    return Read();
  }

 private:
  std::string_view Read() {
    if (ended_) return {};
    const std::string_view block = read_();
    ended_ = block.empty();
    return block;
  }

  std::function<std::string_view()> read_;
  std::string_view head_;
  std::string joined_;
  bool headRead_ = false;
  bool headGiven_ = false;
  bool ended_ = false;
};

// One count of a zip's members on several threads.
class ZipMembersCount {
 public:
  ZipMembersCount(const FileSource& source, std::uint64_t start, std::uint64_t size,
                  const ReaderOptions& options)
      : source_(source),
        start_(start),
        size_(size),
        options_(options),
        limits_{options.memoryLimit, 1},
        threads_(std::max(1u, options.threads == 0 ? DefaultThreadCount() : options.threads)),
        mostAtOnce_(std::max<std::size_t>(1, options.zipMembersAtOnce)),
        callerHook_([this] {
          if (!options_.onProgress) return;
          try {
            options_.onProgress();
          } catch (...) {
            hookRaised_ = true;
            throw;
          }
        }),
        walk_(Access(nullptr), limits_,
              [this] {
                if (opening_) callerHook_();
              }),
        workerIds_(options.collectMessageIds ? threads_ : 0),
        pool_(threads_ - 1, [this](unsigned worker, std::size_t) { Work(worker); }) {}

  ZipMembersCount(const ZipMembersCount&) = delete;
  ZipMembersCount& operator=(const ZipMembersCount&) = delete;

  std::int32_t Run(CountNotes& notes) {
    // The directory is read and checked whole on the calling thread, with
    // the hook, before any thread starts: its damage comes before any
    // member's.
    opening_ = true;
    Batch first;
    TakeNext(first, true);
    opening_ = false;
    if (!first.empty()) {
      StartThreadsFor(first);
      Work(0, std::move(first));
      // Tasks of threads that could not be started.
      pool_.WorkHere();
    }
    pool_.WaitForThreads(options_.onProgress, kHookIntervalMs);
    if (fatal_) std::rethrow_exception(fatal_);
    if (verdict_) std::rethrow_exception(verdict_);
    notes.counts = total_;
    if (options_.countEachMember) notes.members = std::move(members_);
    for (WorkerIds& worker : workerIds_) notes.ids.Merge(std::move(worker.ids));
    return static_cast<std::int32_t>(total_.Of(options_.rules));
  }

 private:
  // Reads of the zip at offsets from its first byte, raising what fails;
  // `hook` (may be null) runs before each.
  ZipDirectory::RandomAccess Access(const ProgressHook* hook) const {
    return {size_, [this, hook](char* into, std::size_t size, std::uint64_t offset) {
              if (hook != nullptr) (*hook)();
              const FileSource::ReadResult read = source_.ReadAt(into, size, start_ + offset);
              if (read.failure.code != 0) {
                throw EInOutError(read.failure.code, read.failure.error);
              }
              return read.size;
            }};
  }

  // Takes members and counts them until none is left or the count stops;
  // worker 0 is the calling thread, which starts with `first`.
  void Work(unsigned worker, Batch first = {}) {
    if (worker == 0) {
      WorkOn(worker, std::move(first));
      return;
    }
    // What a thread meets outside a member (no memory for an outcome)
    // stops the count, and the calling thread raises it.
    try {
      WorkOn(worker, {});
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!fatal_) fatal_ = std::current_exception();
      pool_.Stop();
    }
  }

  void WorkOn(unsigned worker, Batch batch) {
    const bool caller = worker == 0;
    if (batch.empty()) TakeNext(batch, caller);
    if (batch.empty()) return;
    // The thread's reader of members, whose buffers serve every member it
    // takes.
    ZipDirectory reader(Access(caller ? &callerHook_ : nullptr), limits_,
                        caller ? callerHook_ : ProgressHook());
    std::vector<Outcome> outcomes;
    while (!batch.empty()) {
      outcomes.clear();
      for (const Taken& taken : batch) outcomes.push_back(CountMember(taken, worker, reader));
      Settle(batch, outcomes);
      TakeNext(batch, caller);
      if (caller) StartThreadsFor(batch);
    }
  }

  // Starts the other threads, once, when the calling thread has taken
  // `batch` and more members may follow, if its members hold enough data
  // to be worth them: a zip whose members all came in the first batch is
  // small (and a folder of small zips counts each on every thread), and
  // below kWorthThreads a member the walk of the directory is most of the
  // work, which one thread at a time does.
  void StartThreadsFor(const Batch& batch) {
    if (threadsStarted_ || walkEnded_ || batch.empty()) return;
    std::uint64_t bytes = 0;
    for (const Taken& taken : batch) bytes += taken.place.compressedSize;
    if (bytes < kWorthThreads * batch.size()) return;
    threadsStarted_ = true;
    pool_.Start(threads_ - 1);
  }

  // Fills `batch` with the walk's next members, none once it has ended or
  // the count needs no more; a damage the walk meets is the outcome of the
  // member it was looking for.
  // The calling thread (`caller`) calls the hook while it waits for the
  // walk and between its steps.
  void TakeNext(Batch& batch, bool caller) {
    batch.clear();
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!caller) lock.lock();
    while (caller && !lock.try_lock_for(std::chrono::milliseconds(kHookIntervalMs))) {
      callerHook_();
    }
    std::uint64_t bytes = 0;
    while (batch.size() < mostAtOnce_ && bytes < kBatchBytes) {
      if (caller && !batch.empty()) callerHook_();
      if (walkEnded_ || pool_.Stopped() || taken_ > firstFailed_.load()) return;
      outcomes_.emplace_back();
      const std::size_t index = taken_++;
      try {
        if (walk_.NextMember()) {
          batch.push_back({index, walk_.MemberPlace()});
          bytes += batch.back().place.compressedSize;
          continue;
        }
        outcomes_.pop_back();
        --taken_;
      } catch (...) {
        Outcome& failed = outcomes_.back();
        failed.done = true;
        failed.failure = std::current_exception();
        NoteFailure(index);
        SettleFront();
      }
      walkEnded_ = true;
      return;
    }
  }

  // Whether the member `index` need not be counted further: the count has
  // stopped, or an earlier member is known to fail.
  bool Abandons(std::size_t index) const noexcept {
    return pool_.Stopped() || index > firstFailed_.load(std::memory_order_relaxed);
  }

  // Counts one member, and the members inside it when it is packed again;
  // its damage is its outcome. Raises only what the hook raised, on the
  // calling thread.
  Outcome CountMember(const Taken& taken, unsigned worker, ZipDirectory& member) {
    const bool caller = worker == 0;
    Outcome outcome;
    outcome.done = true;
    MemberTally tally(options_, workerIds_.empty() ? nullptr : &workerIds_[worker].ids);
    const auto named = [&taken] { return std::vector<std::string>{taken.place.name}; };
    try {
      member.ReadMemberAt(taken.place);
      MemberBytes bytes([&] {
        if (Abandons(taken.index)) throw Abandoned();
        return member.Read();
      });
      if (PackingOf(bytes.Head()) == Packing::kNone) {
        // The narrow scan, as a pass in order scans a zip's member.
        tally.Count(
            ScanWidth::kNarrow, [&] { return bytes.Next(); }, named);
        // Read to its end, so that its size and CRC-32 are checked whatever
        // the count took of it.
        while (!bytes.Next().empty()) {
        }
      } else {
        CountInside(bytes, tally, taken, caller);
      }
    } catch (const Abandoned&) {
      outcome.done = false;
    } catch (...) {
      if (caller && hookRaised_) throw;
      outcome.failure = std::current_exception();
      NoteFailure(taken.index);
    }
    outcome.marked = tally.marked;
    outcome.members = std::move(tally.members);
    return outcome;
  }

  // Counts the members inside a member packed again, through layers of its
  // own under the zip's.
  void CountInside(MemberBytes& bytes, MemberTally& tally, const Taken& taken, bool caller) {
    ArchiveInput inner(
        [&bytes, rest = std::string_view()](char* into, std::size_t size) mutable {
          if (rest.empty()) rest = bytes.Next();
          if (rest.empty()) return FileSource::ReadResult{};
          const std::size_t given = std::min(size, rest.size());
          std::memcpy(into, rest.data(), given);
          rest.remove_prefix(given);
          return FileSource::ReadResult{given, {}};
        },
        limits_, 1);
    if (caller) inner.CallBeforeEachBlock(callerHook_);
    while (inner.NextMember()) {
      tally.Count(
          inner.MemberScanWidth(), [&] { return inner.Read(); },
          [&] {
            std::vector<std::string> path{taken.place.name};
            std::vector<std::string> below = inner.MemberPath();
            path.insert(path.end(), std::make_move_iterator(below.begin()),
                        std::make_move_iterator(below.end()));
            return path;
          });
    }
  }

  // Notes that the member `index` fails: no later one needs counting.
  void NoteFailure(std::size_t index) noexcept {
    std::size_t known = firstFailed_.load();
    while (index < known && !firstFailed_.compare_exchange_weak(known, index)) {
    }
  }

  // Keeps the outcomes of the members of `batch` and adds up what they
  // complete.
  void Settle(const Batch& batch, std::vector<Outcome>& outcomes) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (outcomes[i].done) outcomes_[batch[i].index - front_] = std::move(outcomes[i]);
    }
    SettleFront();
  }

  // Adds the outcomes at the front of the directory's order that are done,
  // as a pass in order adds them: the sum checked after each member's
  // counts, a failure after what the member counted before it. Under mutex_.
  void SettleFront() {
    while (!verdict_ && !outcomes_.empty() && outcomes_.front().done) {
      Outcome& outcome = outcomes_.front();
      total_ += outcome.marked;
      try {
        RaiseIfPastLargestCount(total_.Of(options_.rules));
      } catch (...) {
        verdict_ = std::current_exception();
      }
      if (!verdict_ && outcome.failure) verdict_ = outcome.failure;
      if (!verdict_) {
        std::move(outcome.members.begin(), outcome.members.end(), std::back_inserter(members_));
      }
      outcomes_.pop_front();
      ++front_;
    }
    // Nothing more can change the result.
    if (verdict_) pool_.Stop();
  }

  const FileSource& source_;
  const std::uint64_t start_;
  const std::uint64_t size_;
  const ReaderOptions& options_;
  const DecoderLimits limits_;
  const unsigned threads_;
  const std::size_t mostAtOnce_;
  // Whether the other threads have been started; the calling thread's.
  bool threadsStarted_ = false;
  // The calling thread's hook; notes that it raised, so that what it raised
  // is told from a member's damage.
  const ProgressHook callerHook_;
  bool hookRaised_ = false;
  // Under mutex_: the walk of the directory, the outcomes from the front
  // one (the member `front_`) to the last one taken, and their sum.
  std::timed_mutex mutex_;
  // While the walk's first step reads the whole directory on the calling
  // thread, its reads call the hook.
  bool opening_ = false;
  ZipDirectory walk_;
  std::deque<Outcome> outcomes_;
  std::size_t front_ = 0;
  std::size_t taken_ = 0;
  bool walkEnded_ = false;
  RuleCounts total_;
  std::vector<MemberCount> members_;
  // What the count raises: the first failure in the directory's order, or
  // the sum past the largest count before it.
  std::exception_ptr verdict_;
  // What a started thread met outside a member.
  std::exception_ptr fatal_;
  // The lowest member known to fail.
  std::atomic<std::size_t> firstFailed_{kNoMember};
  // With collectMessageIds, the values each worker found, on cache lines of
  // their own.
  struct alignas(64) WorkerIds {
    DistinctIds ids;
  };
  std::vector<WorkerIds> workerIds_;
  // Last, so that it stops and joins its threads before anything they use
  // goes.
  WorkPool pool_;
};

}  // namespace

std::int32_t CountZipMembers(const FileSource& source, std::uint64_t start, std::uint64_t size,
                             const ReaderOptions& options, CountNotes& notes) {
  ZipMembersCount count(source, start, size, options);
  return count.Run(notes);
}

}  // namespace quorvale
