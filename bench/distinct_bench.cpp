// SPDX-License-Identifier: MIT
// Micro-benchmarks of the set of distinct Message-ID hashes (its partitions)
// against the two other ways it could hold them: one vector sorted at the
// end, and an open hash table. Each adds N hashes, a tenth of them repeats, then counts.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "quorvale/distinct_ids.h"

namespace {

using quorvale::IdHash;

// N hashes as a count meets them: random, every tenth a repeat of an earlier one.
const std::vector<IdHash>& Hashes(std::size_t n) {
  static std::vector<IdHash> hashes;
  if (hashes.size() != n) {
    std::mt19937_64 random(42);
    hashes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = i % 10 == 9 ? hashes[random() % i] : IdHash{random(), random()};
    }
  }
  return hashes;
}

void BM_Partitions(benchmark::State& state) {
  const std::vector<IdHash>& hashes = Hashes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    quorvale::DistinctIds ids;
    for (const IdHash hash : hashes) ids.Add(hash);
    benchmark::DoNotOptimize(ids.Count());
    state.counters["bytes/post"] =
        static_cast<double>(ids.BytesHeld()) / static_cast<double>(hashes.size());
  }
}

void BM_OneSortedVector(benchmark::State& state) {
  const std::vector<IdHash>& hashes = Hashes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<IdHash> held;
    for (const IdHash hash : hashes) held.push_back(hash);
    std::sort(held.begin(), held.end());
    benchmark::DoNotOptimize(std::unique(held.begin(), held.end()) - held.begin());
    // While it grows, the old and the new buffer are both held.
    state.counters["bytes/post"] = static_cast<double>(held.capacity() * sizeof(IdHash)) * 1.5 /
                                   static_cast<double>(hashes.size());
  }
}

void BM_HashTable(benchmark::State& state) {
  const std::vector<IdHash>& hashes = Hashes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Linear probing at most half full; the all-zero hash stands for empty.
    std::vector<IdHash> slots(64);
    std::size_t used = 0;
    std::size_t peak = 0;
    const auto insert = [](std::vector<IdHash>& table, IdHash hash) {
      const std::size_t mask = table.size() - 1;
      for (std::size_t at = hash.low & mask;; at = (at + 1) & mask) {
        if (table[at] == IdHash{}) {
          table[at] = hash;
          return true;
        }
        if (table[at] == hash) return false;
      }
    };
    for (const IdHash hash : hashes) {
      if (2 * (used + 1) > slots.size()) {
        std::vector<IdHash> grown(2 * slots.size());
        peak = std::max(peak, (slots.size() + grown.size()) * sizeof(IdHash));
        for (const IdHash held : slots) {
          if (held != IdHash{}) insert(grown, held);
        }
        slots.swap(grown);
      }
      used += insert(slots, hash);
    }
    benchmark::DoNotOptimize(used);
    state.counters["bytes/post"] = static_cast<double>(peak) / static_cast<double>(hashes.size());
  }
}

BENCHMARK(BM_Partitions)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSortedVector)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTable)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
