// SPDX-License-Identifier: MIT
// The distinct-set of Message-ID hashes: repeats across blocks and merged
// sets, and the posts without a value.
#include "quorvale/distinct_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace quorvale {
namespace {

IdHash HashOfNumber(std::uint64_t number) {
  std::string value = std::to_string(number);
  value.insert(value.begin(), '<');
  value.push_back('>');
  return HashOfId(value);
}

TEST(DistinctIdsTest, HashIsOfTheBytes) {
  EXPECT_EQ(HashOfId("<a@b>"), HashOfId(std::string("<a@b>")));
  EXPECT_NE(HashOfId("<a@b>"), HashOfId("<A@b>"));
  EXPECT_NE(HashOfId("<a@b>"), HashOfId("<a@b> "));
  EXPECT_NE(HashOfId(""), HashOfId(std::string(1, '\0')));
}

TEST(DistinctIdsTest, CountsEachValueOnceAndEachPostWithoutValue) {
  struct Row {
    const char* name;
    std::uint64_t values;
    std::uint64_t distinct;
    std::uint64_t withoutValue;
  };
  // Enough values to fill and seal several blocks, repeats in other blocks.
  const Row rows[] = {
      {"empty", 0, 1, 0},
      {"only posts without a value", 0, 1, 5},
      {"one value", 1, 1, 0},
      {"one value many times", 1000, 1, 0},
      {"small set with repeats", 100, 7, 3},
      {"several blocks, every value once", 300000, 300000, 0},
      {"several blocks, each value twice far apart", 400000, 200000, 2},
      {"several blocks, repeats in each block", 200000, 1000, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DistinctIds ids;
    for (std::uint64_t i = 0; i < row.values; ++i) ids.Add(HashOfNumber(i % row.distinct));
    ids.AddWithoutValue(row.withoutValue);
    const std::uint64_t distinct = row.values == 0 ? 0 : row.distinct;
    EXPECT_EQ(ids.Count(), distinct + row.withoutValue);
    EXPECT_EQ(ids.Posts(), row.values + row.withoutValue);
    EXPECT_EQ(ids.WithoutValue(), row.withoutValue);
    // Counting again gives the same, on one thread or several: Count
    // changes nothing.
    EXPECT_EQ(ids.Count(1), distinct + row.withoutValue);
    EXPECT_EQ(ids.Count(3), distinct + row.withoutValue);
  }
}

TEST(DistinctIdsTest, MergeTakesTheUnionAndEmptiesTheOther) {
  struct Row {
    const char* name;
    std::uint64_t firstFrom, firstTo, secondFrom, secondTo;
  };
  const Row rows[] = {
      {"disjoint small", 0, 10, 10, 20},
      {"overlapping small", 0, 10, 5, 15},
      {"same values", 0, 100, 0, 100},
      {"into an empty set", 0, 0, 0, 50},
      {"an empty set", 0, 50, 0, 0},
      {"large into small, overlapping", 0, 100, 50, 200000},
      {"small into large, overlapping", 0, 200000, 199990, 200010},
      {"large into large, overlapping", 0, 150000, 100000, 250000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DistinctIds first;
    DistinctIds second;
    std::set<std::uint64_t> both;
    for (std::uint64_t i = row.firstFrom; i < row.firstTo; ++i) {
      first.Add(HashOfNumber(i));
      both.insert(i);
    }
    for (std::uint64_t i = row.secondFrom; i < row.secondTo; ++i) {
      second.Add(HashOfNumber(i));
      both.insert(i);
    }
    first.AddWithoutValue(2);
    second.AddWithoutValue(3);
    const std::uint64_t posts = first.Posts() + second.Posts();
    first.Merge(std::move(second));
    EXPECT_EQ(first.Count(), both.size() + 5);
    EXPECT_EQ(first.Posts(), posts);
    EXPECT_EQ(first.WithoutValue(), 5u);
    EXPECT_EQ(second.Posts(), 0u);
    EXPECT_EQ(second.Count(), 0u);
    // What was merged stays a working set.
    first.Add(HashOfNumber(1'000'000));
    EXPECT_EQ(first.Count(), both.size() + 6);
  }
}

TEST(DistinctIdsTest, HoldsSixteenBytesAPostInFullBlocks) {
  DistinctIds ids;
  constexpr std::uint64_t kPosts = 1'000'000;
  for (std::uint64_t i = 0; i < kPosts; ++i) ids.Add(HashOfNumber(i));
  // Full blocks of 1 MiB, and one being filled.
  EXPECT_LE(ids.BytesHeld(), kPosts * sizeof(IdHash) + (std::size_t{1} << 20));
  EXPECT_GE(ids.BytesHeld(), kPosts * sizeof(IdHash));
  EXPECT_EQ(ids.Count(), kPosts);
}

TEST(DistinctIdsTest, ShrinkKeepsThePostsInTheRoomTheyNeed) {
  for (const std::uint64_t posts : {0, 1, 100, 70000}) {
    SCOPED_TRACE(posts);
    DistinctIds ids;
    for (std::uint64_t i = 0; i < posts; ++i) ids.Add(HashOfNumber(i % (posts / 2 + 1)));
    ids.Shrink();
    const std::uint64_t distinct = posts == 0 ? 0 : std::min(posts, posts / 2 + 1);
    // A full block sealed before keeps its room; the last one is as large
    // as its distinct values.
    if (posts < 65536) {
      EXPECT_EQ(ids.BytesHeld(), distinct * sizeof(IdHash));
    }
    EXPECT_LE(ids.BytesHeld(), (std::size_t{1} << 20) + distinct * sizeof(IdHash));
    EXPECT_EQ(ids.Count(), distinct);
    // A shrunk set takes more posts and merges as any other.
    DistinctIds other;
    other.Add(HashOfNumber(posts + 1));
    other.Shrink();
    ids.Merge(std::move(other));
    ids.Add(HashOfNumber(posts + 2));
    EXPECT_EQ(ids.Count(), distinct + 2);
  }
}

TEST(DistinctIdsTest, BlockOfRepeatsGivesItsRoomBack) {
  DistinctIds ids;
  constexpr std::uint64_t kPosts = 1'000'000;
  for (std::uint64_t i = 0; i < kPosts; ++i) ids.Add(HashOfNumber(i % 10));
  EXPECT_LT(ids.BytesHeld(), std::size_t{2} << 20);
  EXPECT_EQ(ids.Count(), 10u);
}

TEST(DistinctIdsTest, AllZeroHashIsAValueLikeAnyOther) {
  // The table that counts marks its free slots with zeros.
  for (const std::uint64_t others : {0, 10, 100000}) {
    SCOPED_TRACE(others);
    DistinctIds ids;
    ids.Add(IdHash{});
    for (std::uint64_t i = 0; i < others; ++i) ids.Add(HashOfNumber(i));
    ids.Add(IdHash{});
    ids.Add(IdHash{0, 1});
    EXPECT_EQ(ids.Count(), others + 2);
    ids.Shrink();
    EXPECT_EQ(ids.Count(), others + 2);
  }
}

TEST(DistinctIdsTest, TruncateToTakesTheSetBackToItsMark) {
  struct Row {
    const char* name;
    std::uint64_t before;
    std::uint64_t after;
    // Each value after the mark is one of these many.
    std::uint64_t afterDistinct;
  };
  const Row rows[] = {
      {"nothing before", 0, 100, 100},
      {"nothing after", 5000, 0, 1},
      {"within the chunks being filled", 3, 4, 4},
      {"many chunks after", 100, 300000, 300000},
      // Repeats enough to have them dropped, had the set not been marked.
      {"many repeats after", 5000, 3000000, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DistinctIds ids;
    for (std::uint64_t i = 0; i < row.before; ++i) ids.Add(HashOfNumber(i));
    ids.AddWithoutValue(2);
    const DistinctIds::Mark mark = ids.MarkNow();
    for (std::uint64_t i = 0; i < row.after; ++i) {
      ids.Add(HashOfNumber(1'000'000 + i % row.afterDistinct));
    }
    ids.AddWithoutValue(3);
    ids.TruncateTo(mark);
    EXPECT_EQ(ids.Count(), row.before + 2);
    EXPECT_EQ(ids.Posts(), row.before + 2);
    EXPECT_EQ(ids.WithoutValue(), 2u);
    // The values it kept are those it had: taking them again adds none.
    for (std::uint64_t i = 0; i < row.before; ++i) ids.Add(HashOfNumber(i));
    EXPECT_EQ(ids.Count(), row.before + 2);
    // The set goes on from there.
    ids.Add(HashOfNumber(2'000'000));
    ids.Add(HashOfNumber(2'000'000));
    EXPECT_EQ(ids.Count(), row.before + 3);
  }
}

TEST(DistinctIdsTest, MergingManySmallSetsHoldsLittleRoom) {
  // Each set's chunks being filled hold one hash or two; copied, not moved,
  // they hold no more room than a set that took every post itself.
  DistinctIds all;
  constexpr std::uint64_t kSets = 1000;
  constexpr std::uint64_t kEach = 10;
  for (std::uint64_t set = 0; set < kSets; ++set) {
    DistinctIds one;
    for (std::uint64_t i = 0; i < kEach; ++i) one.Add(HashOfNumber(set * kEach + i));
    all.Merge(std::move(one));
  }
  constexpr std::size_t kPosts = kSets * kEach;
  EXPECT_LE(all.BytesHeld(), 2 * kPosts * sizeof(IdHash) + 256 * 8 * sizeof(IdHash));
  EXPECT_EQ(all.Count(), kPosts);
}

TEST(DistinctIdsTest, CopyHoldsTheSamePostsApart) {
  DistinctIds ids;
  for (std::uint64_t i = 0; i < 100000; ++i) ids.Add(HashOfNumber(i % 70000));
  ids.AddWithoutValue(4);
  DistinctIds copy(ids);
  ids.Add(HashOfNumber(1'000'000));
  EXPECT_EQ(copy.Count(), 70004u);
  EXPECT_EQ(copy.Posts(), 100004u);
  EXPECT_EQ(ids.Count(), 70005u);
}

}  // namespace
}  // namespace quorvale
