// SPDX-License-Identifier: MIT
// The distinct Message-ID values of a count: what makes "how many posts" one
// post for each article however often a merged archive holds it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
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
/// another). Holds 16 bytes a post with a value, repeats included, until
/// Count: in blocks of 1 MiB (65,536 hashes) that are sorted, their repeats
/// dropped, as each fills, and one block being filled, which grows to 1 MiB
/// by doubling from 64 hashes. A block is never moved to grow, so the peak
/// is 16 bytes a post plus at most 1.5 MiB, and less where a block held
/// repeats. Not safe to share between threads; each thread keeps its own
/// and one merges them.
class DistinctIds {
 public:
  /// A post whose value hashes to `hash`. Raises EOutOfMemory when no block
  /// can be had.
  void Add(IdHash hash);

  /// `posts` posts without a value.
  void AddWithoutValue(std::uint64_t posts = 1) noexcept { withoutValue_ += posts; }

  /// Takes every post of `other` into this set, leaving `other` empty; the
  /// full blocks move, those being filled are copied. Raises EOutOfMemory
  /// as Add.
  void Merge(DistinctIds&& other);

  /// Seals the block being filled at its size, its repeats dropped, so that
  /// a set kept until it is merged (a split count's range) holds no room it
  /// does not use. Raises EOutOfMemory when the block cannot be had.
  void Shrink();

  /// The distinct values held, plus the posts without a value. Reads every
  /// block once, merged in hash order; needs memory for a sorted copy of the
  /// block being filled (at most 1 MiB) and 24 bytes a block.
  std::uint64_t Count() const;

  /// The posts taken, with a value or without, repeats included.
  std::uint64_t Posts() const noexcept { return withValue_ + withoutValue_; }

  /// The posts taken that had no value.
  std::uint64_t WithoutValue() const noexcept { return withoutValue_; }

  /// The bytes of the blocks held now, for the benchmarks.
  std::size_t BytesHeld() const noexcept;

 private:
  // Hashes a full block holds.
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  static constexpr std::size_t kFirstBlock = 64;

  // Sorts the block being filled, drops its repeats, and moves it to sealed_.
  void Seal();

  // Each sorted, without repeats within it.
  std::vector<std::vector<IdHash>> sealed_;
  // Unsorted; its capacity is what is reserved, at most kBlock.
  std::vector<IdHash> filling_;
  std::uint64_t withValue_ = 0;
  std::uint64_t withoutValue_ = 0;
};

}  // namespace quorvale
