// SPDX-License-Identifier: MIT
// The distinct Message-ID values of a count: what makes "how many posts" one
// post for each article however often a merged archive holds it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvale {

/// The 128-bit XXH3 hash of one Message-ID value. Two values are taken as
/// the same post when their hashes are equal; among 2^31 values (the most
/// a count holds) two different ones share a hash with a chance below 2^-66.
struct IdHash {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend constexpr auto operator<=>(const IdHash&, const IdHash&) noexcept = default;
};

/// The hash of `value`, byte for byte: "<a@b>" and "<A@b>" differ. The same
/// as any sequence of pieces that join to `value` gives (IdHasher).
IdHash HashOfId(std::string_view value) noexcept;

/// The posts of a count as their values' hashes, and the number of posts
/// that have no value (each of which is a post of its own, never the same as
/// another). The hashes are split by their top 8 bits into 256 partitions as
/// they come, each appended to chunks of its own that are never moved to
/// grow (from 8 hashes, doubling, to 16 KiB), so that an Add is one store
/// and Count takes a partition at a time, in cache, on several threads.
/// Holds 16 bytes a post with a value, repeats included, plus at most one
/// chunk's unused room a partition (4 MiB in all, and never more than the
/// set holds), plus 10 KiB once it holds a value; a partition whose repeats
/// have made it 4 times as large as its distinct values drops them as it
/// grows. Not safe to share between threads; each thread keeps its own and
/// one merges them.
class DistinctIds {
 public:
  DistinctIds() noexcept;
  ~DistinctIds();
  DistinctIds(DistinctIds&& other) noexcept;
  DistinctIds& operator=(DistinctIds&& other) noexcept;
  /// A copy holds the same posts in chunks of its own. Raises EOutOfMemory
  /// when they cannot be had.
  DistinctIds(const DistinctIds& other);
  DistinctIds& operator=(const DistinctIds& other);

  /// A post whose value hashes to `hash`. Raises EOutOfMemory when no chunk
  /// can be had.
  void Add(IdHash hash) {
    if (store_ != nullptr) {
      Filling& filling = store_->filling[PartitionOf(hash)];
      if (filling.size != filling.capacity) {
        filling.data[filling.size++] = hash;
        ++store_->withValue;
        return;
      }
    }
    AddToNewChunk(hash);
  }

  /// `posts` posts without a value.
  void AddWithoutValue(std::uint64_t posts = 1) noexcept { withoutValue_ += posts; }

  /// Takes every post of `other` into this set, leaving `other` empty: the
  /// chunks each partition has filled move, those being filled are copied
  /// (at most 16 KiB a partition). Raises EOutOfMemory as Add, and then
  /// leaves both sets holding every post between them.
  void Merge(DistinctIds&& other);

  /// Rewrites each partition as one chunk of its distinct hashes, so that a
  /// set kept until it is merged (a split count's range) holds no room or
  /// repeat it does not need. Needs a table as Count does for the largest
  /// partition; raises EOutOfMemory when it or a chunk cannot be had.
  void Shrink();

  /// Where a set stood when it was marked.
  struct Mark {
    std::uint64_t withValue = 0;
    std::uint64_t withoutValue = 0;
    // The hashes each partition held; empty for a set that held none.
    std::vector<std::uint64_t> held;
  };

  /// Where the set stands now, for TruncateTo. From then on the set keeps
  /// every hash it takes, in the order taken, and drops no repeats until
  /// Shrink. Raises EOutOfMemory when the mark cannot be had.
  Mark MarkNow();

  /// Takes the set back to `mark`, which MarkNow gave it and no Shrink or
  /// Merge into it has passed: the posts added since go.
  void TruncateTo(const Mark& mark) noexcept;

  /// The distinct values held, plus the posts without a value. Reads each
  /// partition once into an open-addressing table of its own on one of
  /// `threads` threads (0: DefaultThreadCount(); one for a small set); each
  /// thread's table takes 16 bytes for every 0.6 hashes of the largest
  /// partition, rounded up to a power of two (under 1 MiB on 10 million
  /// posts). Raises EOutOfMemory when a table cannot be had.
  std::uint64_t Count(unsigned threads = 0) const;

  /// The posts taken, with a value or without, repeats included.
  std::uint64_t Posts() const noexcept {
    return (store_ == nullptr ? 0 : store_->withValue) + withoutValue_;
  }

  /// The posts taken that had no value.
  std::uint64_t WithoutValue() const noexcept { return withoutValue_; }

  /// The bytes of the chunks held now, for the benchmarks.
  std::size_t BytesHeld() const noexcept;

 private:
  static constexpr unsigned kPartitionBits = 8;
  static constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;

  // A chunk no longer appended to; its data is the store's to free. It has
  // room left only where its partition's repeats were dropped.
  struct Chunk {
    IdHash* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };
  // The chunk a partition appends to; capacity 0 before its first hash.
  struct Filling {
    IdHash* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };
  struct Partition {
    std::vector<Chunk> sealed;
    // The hashes in `sealed`.
    std::uint64_t sealedSize = 0;
    // The size of `sealed` at which its repeats are dropped next.
    std::uint64_t dropRepeatsAt = 0;
  };
  // On the heap and on cache lines of its own, so that the sets of a split
  // count's ranges, side by side in one vector, share no line that their
  // threads write. Frees every chunk it holds.
  struct alignas(64) Store {
    Store() noexcept;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Written by every Add, so first and apart from the rest.
    Filling filling[kPartitions];
    std::uint64_t withValue = 0;
    Partition partitions[kPartitions];
  };

  static std::size_t PartitionOf(IdHash hash) noexcept {
    return static_cast<std::size_t>(hash.high >> (64 - kPartitionBits));
  }

  // Add's way when there is no store or the partition's chunk is full.
  void AddToNewChunk(IdHash hash);
  // Holds `hash` without counting a post: what Add and Merge share.
  void Hold(IdHash hash);
  // Moves the full chunk being filled of partition `index` to its sealed
  // chunks, drops its repeats when they have grown so many, and begins a
  // chunk with room.
  void Grow(std::size_t index);
  // Rewrites partition `index`'s chunks with each hash once.
  void DropRepeats(std::size_t index);

  std::unique_ptr<Store> store_;
  std::uint64_t withoutValue_ = 0;
  // Whether MarkNow has been called since the last Shrink.
  bool marked_ = false;
};

}  // namespace quorvale
