// SPDX-License-Identifier: MIT
// The distinct-set of Message-ID hashes: partitions by the top bits, each
// appended to chunks as the hashes come and counted in a table of its own.
#include "quorvale/distinct_ids.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "quorvale/errors.h"
#include "quorvale/reader_options.h"
#include "quorvale/work_pool.h"

namespace quorvale {

namespace {

// A partition's chunks grow from the first size by doubling to the last.
constexpr std::uint32_t kFirstChunk = 8;
constexpr std::uint32_t kLastChunk = 1024;
// A partition's repeats are first looked for when it holds this many
// hashes, and again whenever it holds this factor times what was kept.
constexpr std::uint64_t kFirstDropAt = 4096;
constexpr std::uint64_t kDropFactor = 4;
// Below this many hashes a count is quicker on one thread than starting more.
constexpr std::uint64_t kThreadedFrom = std::uint64_t{1} << 16;

IdHash* NewChunk(std::size_t hashes) {
  void* data = ::operator new(hashes * sizeof(IdHash), std::nothrow);
  if (data == nullptr) throw EOutOfMemory();
  return static_cast<IdHash*>(data);
}

void FreeChunk(IdHash* data) noexcept { ::operator delete(data); }

// A set of hashes by open addressing with linear probing, at most 0.6 full,
// cleared for each partition it counts. Slots are taken from the low half of
// the hash, which the partition (the top bits of the high half) leaves as
// random as it came; the all-zero hash marks a free slot, so that one is
// noted apart.
class HashTable {
 public:
  // Room for a partition of `hashes`; false when it cannot be had.
  bool Reserve(std::uint64_t hashes) noexcept {
    const std::size_t slots = SlotsFor(hashes);
    if (slots <= slots_) return true;
    slot_.reset(new (std::nothrow) IdHash[slots]);
    slots_ = slot_ ? slots : 0;
    return slot_ != nullptr;
  }

  // Empties as much of the table as a partition of `hashes` uses, which
  // Reserve has made room for.
  void Clear(std::uint64_t hashes) noexcept {
    const std::size_t slots = SlotsFor(hashes);
    std::memset(static_cast<void*>(slot_.get()), 0, slots * sizeof(IdHash));
    mask_ = slots - 1;
    zeroSeen_ = false;
  }

  // Whether `hash` was not in the table before.
  bool Insert(IdHash hash) noexcept {
    if ((hash.high | hash.low) == 0) return !std::exchange(zeroSeen_, true);
    for (std::size_t at = static_cast<std::size_t>(hash.low) & mask_;; at = (at + 1) & mask_) {
      IdHash& slot = slot_[at];
      if ((slot.high | slot.low) == 0) {
        slot = hash;
        return true;
      }
      if (slot == hash) return false;
    }
  }

  // Calls `take` for each hash in the table once.
  template <typename Take>
  void ForEach(Take take) const {
    if (zeroSeen_) take(IdHash{});
    for (std::size_t at = 0; at <= mask_; ++at) {
      if ((slot_[at].high | slot_[at].low) != 0) take(slot_[at]);
    }
  }

 private:
  static std::size_t SlotsFor(std::uint64_t hashes) noexcept {
    return std::bit_ceil(static_cast<std::size_t>(std::max<std::uint64_t>(hashes * 5 / 3, 16)));
  }

  std::unique_ptr<IdHash[]> slot_;
  std::size_t slots_ = 0;
  std::size_t mask_ = 0;
  bool zeroSeen_ = false;
};

}  // namespace

IdHash HashOfId(std::string_view value) noexcept {
  const XXH128_hash_t hash = XXH3_128bits(value.data(), value.size());
  return {hash.high64, hash.low64};
}

DistinctIds::Store::Store() noexcept {
  for (Partition& partition : partitions) partition.dropRepeatsAt = kFirstDropAt;
}

DistinctIds::Store::~Store() {
  for (std::size_t i = 0; i < kPartitions; ++i) {
    FreeChunk(filling[i].data);
    for (const Chunk& chunk : partitions[i].sealed) FreeChunk(chunk.data);
  }
}

DistinctIds::DistinctIds() noexcept = default;
DistinctIds::~DistinctIds() = default;
DistinctIds::DistinctIds(DistinctIds&& other) noexcept
    : store_(std::move(other.store_)),
      withoutValue_(std::exchange(other.withoutValue_, 0)),
      marked_(std::exchange(other.marked_, false)) {}

DistinctIds::DistinctIds(const DistinctIds& other)
    : withoutValue_(other.withoutValue_), marked_(other.marked_) {
  if (other.store_ == nullptr) return;
  store_.reset(new (std::nothrow) Store);
  if (store_ == nullptr) throw EOutOfMemory();
  // Each chunk is copied at its size, the one being filled with its room.
  const auto copy = [](const IdHash* data, std::uint32_t size, std::uint32_t capacity) {
    IdHash* const fresh = NewChunk(capacity);
    std::memcpy(static_cast<void*>(fresh), data, size * sizeof(IdHash));
    return fresh;
  };
  for (std::size_t i = 0; i < kPartitions; ++i) {
    const Filling& filling = other.store_->filling[i];
    if (filling.capacity != 0) {
      store_->filling[i] = {copy(filling.data, filling.size, filling.capacity), filling.size,
                            filling.capacity};
    }
    const Partition& theirs = other.store_->partitions[i];
    Partition& mine = store_->partitions[i];
    try {
      mine.sealed.reserve(theirs.sealed.size());
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    for (const Chunk& chunk : theirs.sealed) {
      mine.sealed.push_back({copy(chunk.data, chunk.size, chunk.size), chunk.size, chunk.size});
    }
    mine.sealedSize = theirs.sealedSize;
    mine.dropRepeatsAt = theirs.dropRepeatsAt;
  }
  store_->withValue = other.store_->withValue;
}

DistinctIds& DistinctIds::operator=(const DistinctIds& other) {
  if (this != &other) *this = DistinctIds(other);
  return *this;
}

DistinctIds& DistinctIds::operator=(DistinctIds&& other) noexcept {
  store_ = std::move(other.store_);
  withoutValue_ = std::exchange(other.withoutValue_, 0);
  marked_ = std::exchange(other.marked_, false);
  return *this;
}

void DistinctIds::AddToNewChunk(IdHash hash) {
  Hold(hash);
  ++store_->withValue;
}

void DistinctIds::Hold(IdHash hash) {
  if (store_ == nullptr) {
    store_.reset(new (std::nothrow) Store);
    if (store_ == nullptr) throw EOutOfMemory();
  }
  const std::size_t index = PartitionOf(hash);
  Filling& filling = store_->filling[index];
  if (filling.size == filling.capacity) Grow(index);
  filling.data[filling.size++] = hash;
}

void DistinctIds::Grow(std::size_t index) {
  Filling& filling = store_->filling[index];
  Partition& partition = store_->partitions[index];
  const std::uint32_t capacity =
      filling.capacity == 0 ? kFirstChunk : std::min(2 * filling.capacity, kLastChunk);
  IdHash* const fresh = NewChunk(capacity);
  if (filling.capacity != 0) {
    try {
      partition.sealed.push_back({filling.data, filling.size, filling.capacity});
    } catch (const std::bad_alloc&) {
      FreeChunk(fresh);
      throw EOutOfMemory();
    }
    partition.sealedSize += filling.size;
  }
  filling = {fresh, 0, capacity};
  if (!marked_ && partition.sealedSize >= partition.dropRepeatsAt) DropRepeats(index);
}

void DistinctIds::DropRepeats(std::size_t index) {
  Partition& partition = store_->partitions[index];
  HashTable table;
  if (!table.Reserve(partition.sealedSize)) {
    // Dropping repeats only saves room; the next chunk tells whether there
    // is any to be had.
    partition.dropRepeatsAt = 2 * partition.sealedSize;
    return;
  }
  table.Clear(partition.sealedSize);
  for (const Chunk& chunk : partition.sealed) {
    for (std::uint32_t i = 0; i < chunk.size; ++i) table.Insert(chunk.data[i]);
  }
  // Each hash once, written back over the chunks from the first; those left
  // over go.
  std::vector<Chunk>& sealed = partition.sealed;
  std::size_t chunk = 0;
  std::uint32_t at = 0;
  std::uint64_t kept = 0;
  table.ForEach([&](IdHash hash) {
    if (at == sealed[chunk].capacity) {
      sealed[chunk++].size = at;
      at = 0;
    }
    sealed[chunk].data[at++] = hash;
    ++kept;
  });
  sealed[chunk].size = at;
  for (std::size_t i = chunk + 1; i < sealed.size(); ++i) FreeChunk(sealed[i].data);
  sealed.resize(chunk + 1);
  partition.sealedSize = kept;
  partition.dropRepeatsAt = std::max(kFirstDropAt, kDropFactor * kept);
}

void DistinctIds::Merge(DistinctIds&& other) {
  withoutValue_ += std::exchange(other.withoutValue_, 0);
  if (other.store_ == nullptr) return;
  if (store_ == nullptr) {
    store_ = std::move(other.store_);
    return;
  }
  // The smaller set goes into the larger: the union is the same.
  if (store_->withValue < other.store_->withValue) std::swap(store_, other.store_);
  // The posts move first, so that a failure below leaves each hash held by
  // one set or the other and every post counted once between them.
  store_->withValue += std::exchange(other.store_->withValue, 0);
  for (std::size_t i = 0; i < kPartitions; ++i) {
    Partition& mine = store_->partitions[i];
    Partition& theirs = other.store_->partitions[i];
    try {
      mine.sealed.insert(mine.sealed.end(), theirs.sealed.begin(), theirs.sealed.end());
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    theirs.sealed.clear();
    mine.sealedSize += std::exchange(theirs.sealedSize, 0);
    Filling& filling = other.store_->filling[i];
    if (filling.size != 0 && filling.size >= filling.capacity / 2) {
      // At least half full: it moves, its room no more than what it holds.
      try {
        mine.sealed.push_back({filling.data, filling.size, filling.capacity});
      } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
      }
      mine.sealedSize += filling.size;
      filling = {};
      continue;
    }
    // Copied a stretch at a time, from its end, so that what is not yet
    // copied stays the other's.
    Filling& into = store_->filling[i];
    while (filling.size != 0) {
      if (into.size == into.capacity) Grow(i);
      const std::uint32_t stretch = std::min(filling.size, into.capacity - into.size);
      filling.size -= stretch;
      std::memcpy(static_cast<void*>(into.data + into.size), filling.data + filling.size,
                  stretch * sizeof(IdHash));
      into.size += stretch;
    }
  }
  other.store_.reset();
}

void DistinctIds::Shrink() {
  marked_ = false;
  if (store_ == nullptr) return;
  HashTable table;
  for (std::size_t i = 0; i < kPartitions; ++i) {
    Filling& filling = store_->filling[i];
    Partition& partition = store_->partitions[i];
    const std::uint64_t held = partition.sealedSize + filling.size;
    if (held == 0 || (filling.size == 0 && partition.sealed.size() == 1)) continue;
    // Never met in practice: 64 GiB in one partition stays in its chunks.
    if (held > UINT32_MAX) continue;
    // Each hash once, in one chunk of its size.
    if (!table.Reserve(held)) throw EOutOfMemory();
    try {
      partition.sealed.reserve(1);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    table.Clear(held);
    // Fewer than the hashes held, which are in memory.
    std::size_t kept = 0;
    for (const Chunk& chunk : partition.sealed) {
      for (std::uint32_t at = 0; at < chunk.size; ++at) kept += table.Insert(chunk.data[at]);
    }
    for (std::uint32_t at = 0; at < filling.size; ++at) kept += table.Insert(filling.data[at]);
    IdHash* const fresh = NewChunk(kept);
    IdHash* next = fresh;
    table.ForEach([&next](IdHash hash) { *next++ = hash; });
    for (const Chunk& chunk : partition.sealed) FreeChunk(chunk.data);
    FreeChunk(filling.data);
    filling = {};
    partition.sealed.clear();
    const auto size = static_cast<std::uint32_t>(kept);
    partition.sealed.push_back({fresh, size, size});
    partition.sealedSize = kept;
  }
}

DistinctIds::Mark DistinctIds::MarkNow() {
  Mark mark{store_ == nullptr ? 0 : store_->withValue, withoutValue_, {}};
  marked_ = true;
  if (store_ == nullptr) return mark;
  try {
    mark.held.resize(kPartitions);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  for (std::size_t i = 0; i < kPartitions; ++i) {
    mark.held[i] = store_->partitions[i].sealedSize + store_->filling[i].size;
  }
  return mark;
}

void DistinctIds::TruncateTo(const Mark& mark) noexcept {
  withoutValue_ = mark.withoutValue;
  if (store_ == nullptr) return;
  if (mark.held.empty()) {
    store_.reset();
    return;
  }
  store_->withValue = mark.withValue;
  for (std::size_t i = 0; i < kPartitions; ++i) {
    Filling& filling = store_->filling[i];
    Partition& partition = store_->partitions[i];
    std::uint64_t extra = partition.sealedSize + filling.size - mark.held[i];
    const auto fromFilling =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(extra, filling.size));
    filling.size -= fromFilling;
    extra -= fromFilling;
    partition.sealedSize -= extra;
    while (extra != 0) {
      Chunk& last = partition.sealed.back();
      if (last.size > extra) {
        last.size -= static_cast<std::uint32_t>(extra);
        break;
      }
      extra -= last.size;
      FreeChunk(last.data);
      partition.sealed.pop_back();
    }
  }
}

std::uint64_t DistinctIds::Count(unsigned threads) const {
  if (store_ == nullptr) return withoutValue_;
  const Store& store = *store_;
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < kPartitions; ++i) {
    largest = std::max(largest, store.partitions[i].sealedSize + store.filling[i].size);
  }
  if (threads == 0) threads = DefaultThreadCount();
  if (store.withValue < kThreadedFrom) threads = 1;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, kPartitions));
  // Each worker's table is had before any thread starts, so that none of
  // them needs memory.
  std::vector<HashTable> tables;
  std::vector<std::uint64_t> distinct(kPartitions);
  try {
    tables.resize(threads);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  for (HashTable& table : tables) {
    if (!table.Reserve(largest)) throw EOutOfMemory();
  }
  const auto countPartition = [&](unsigned worker, std::size_t index) {
    HashTable& table = tables[worker];
    const Partition& partition = store.partitions[index];
    const Filling& filling = store.filling[index];
    table.Clear(partition.sealedSize + filling.size);
    std::uint64_t found = 0;
    for (const Chunk& chunk : partition.sealed) {
      for (std::uint32_t i = 0; i < chunk.size; ++i) found += table.Insert(chunk.data[i]);
    }
    for (std::uint32_t i = 0; i < filling.size; ++i) found += table.Insert(filling.data[i]);
    distinct[index] = found;
  };
  if (threads == 1) {
    for (std::size_t i = 0; i < kPartitions; ++i) countPartition(0, i);
  } else {
    WorkPool pool(kPartitions, countPartition);
    pool.Start(threads - 1);
    pool.WorkHere();
    pool.WaitForThreads({}, 10);
  }
  std::uint64_t total = withoutValue_;
  for (const std::uint64_t found : distinct) total += found;
  return total;
}

std::size_t DistinctIds::BytesHeld() const noexcept {
  if (store_ == nullptr) return 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < kPartitions; ++i) {
    bytes += store_->filling[i].capacity * sizeof(IdHash);
    for (const Chunk& chunk : store_->partitions[i].sealed)
      bytes += chunk.capacity * sizeof(IdHash);
  }
  return bytes;
}

}  // namespace quorvale
