// SPDX-License-Identifier: MIT
// The distinct-set of Message-ID hashes: sorted blocks, merged in hash order
// when counted.
#include "quorvale/distinct_ids.h"

#include <xxhash.h>

#include <algorithm>
#include <new>
#include <queue>
#include <utility>

#include "quorvale/errors.h"

namespace quorvale {

IdHash HashOfId(std::string_view value) noexcept {
  const XXH128_hash_t hash = XXH3_128bits(value.data(), value.size());
  return {hash.high64, hash.low64};
}

void DistinctIds::Add(IdHash hash) {
  if (filling_.size() == filling_.capacity()) {
    try {
      if (filling_.capacity() == kBlock) Seal();
      // Doubling, so that a small set (a split count's range, one small
      // file) holds little; from the first full block on, full blocks.
      filling_.reserve(sealed_.empty() ? std::clamp(2 * filling_.capacity(), kFirstBlock, kBlock)
                                       : kBlock);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
  filling_.push_back(hash);
  ++withValue_;
}

void DistinctIds::Shrink() {
  if (filling_.empty()) return;
  try {
    Seal();
    sealed_.back().shrink_to_fit();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

void DistinctIds::Seal() {
  std::sort(filling_.begin(), filling_.end());
  filling_.erase(std::unique(filling_.begin(), filling_.end()), filling_.end());
  // A block that was mostly repeats gives its room back.
  if (filling_.size() < filling_.capacity() / 2) filling_.shrink_to_fit();
  sealed_.push_back(std::move(filling_));
  filling_ = {};
}

void DistinctIds::Merge(DistinctIds&& other) {
  try {
    sealed_.reserve(sealed_.size() + other.sealed_.size());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  for (std::vector<IdHash>& block : other.sealed_) sealed_.push_back(std::move(block));
  withValue_ += other.withValue_ - other.filling_.size();
  for (const IdHash hash : other.filling_) Add(hash);
  withoutValue_ += other.withoutValue_;
  other = DistinctIds();
}

std::uint64_t DistinctIds::Count() const {
  std::vector<IdHash> filling;
  try {
    filling = filling_;
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  std::sort(filling.begin(), filling.end());
  // The front of each block not yet read, smallest hash first.
  using Front = std::pair<const IdHash*, const IdHash*>;
  const auto later = [](const Front& a, const Front& b) { return *b.first < *a.first; };
  std::vector<Front> fronts;
  try {
    fronts.reserve(sealed_.size() + 1);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  for (const std::vector<IdHash>& block : sealed_) {
    if (!block.empty()) fronts.emplace_back(block.data(), block.data() + block.size());
  }
  if (!filling.empty()) fronts.emplace_back(filling.data(), filling.data() + filling.size());
  std::priority_queue<Front, std::vector<Front>, decltype(later)> heap(later, std::move(fronts));
  std::uint64_t distinct = 0;
  const IdHash* last = nullptr;
  while (!heap.empty()) {
    Front front = heap.top();
    heap.pop();
    if (last == nullptr || *last != *front.first) ++distinct;
    last = front.first;
    if (++front.first != front.second) heap.push(front);
  }
  return distinct + withoutValue_;
}

std::size_t DistinctIds::BytesHeld() const noexcept {
  std::size_t bytes = filling_.capacity() * sizeof(IdHash);
  for (const std::vector<IdHash>& block : sealed_) bytes += block.capacity() * sizeof(IdHash);
  return bytes;
}

}  // namespace quorvale
