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
    // Counting again gives the same: Count changes nothing.
    EXPECT_EQ(ids.Count(), distinct + row.withoutValue);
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

}  // namespace
}  // namespace quorvale
