// SPDX-License-Identifier: MIT
// The count of distinct posts through CountMessageIds: read in one pass,
// split across threads with values over the ranges' bounds, and the members
// of an archive each a stream of its own; held to the plain reading.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "files.h"
#include "memory_calls.h"
#include "plain_ids.h"
#include "plain_lines.h"
#include "process_runner.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "quorvale/system_calls.h"
#include "sized_options.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::kEveryCountRules;
using test::MemoryCalls;
using test::PlainDistinctCount;

struct Counted {
  std::int32_t count = 0;
  std::uint64_t distinct = 0;
  std::uint64_t withoutValue = 0;
};

// Counts `path` with `options`, the values collected or not.
Counted CountPath(const std::string& path, ReaderOptions options, bool collect) {
  options.collectMessageIds = collect;
  LineReader reader(options);
  reader.Open(path);
  CheckIo();
  CountNotes notes;
  const std::int32_t count = CountMessageIds(reader, notes);
  reader.Close();
  CheckIo();
  if (!collect) {
    EXPECT_EQ(notes.ids.Posts(), 0u);
  }
  return {count, notes.ids.Count(), notes.ids.WithoutValue()};
}

Counted CountMemory(const std::string& data, const ReaderOptions& options, bool collect,
                    bool regularFile) {
  MemoryCalls calls(data);
  calls.showsSize = regularFile;
  ScopedSystemCalls use(calls);
  return CountPath("memory", options, collect);
}

// Posts whose values fold, repeat and run long: across every small range.
std::string FoldedPosts(std::mt19937& random, int posts) {
  static const char* const kValues[] = {"<a@x>", "<b@x>",
                                        "<A@x>", "<a@\r\n x>",
                                        "<a@x",  "<long-value-that-spans-ranges@example.invalid>"};
  std::string data;
  for (int i = 0; i < posts; ++i) {
    const char* value = kValues[random() % std::size(kValues)];
    switch (random() % 4) {
      case 0:
        data += "Message-ID: " + std::string(value) + "\r\n";
        break;
      case 1:
        data += "Message-ID:\r\n\t" + std::string(value) + "\r\n";
        break;
      case 2:
        data += "message-id: " + std::string(value) + "\n";
        break;
      default:
        data += "Message-ID: x\r\n";
        break;
    }
    data += "Subject: post\r\n\r\nbody\r\n";
  }
  return data;
}

TEST(DistinctCountTest, OnePassCountsEachValueOnce) {
  std::mt19937 random(7);
  for (int sample = 0; sample < 12; ++sample) {
    const std::string data = FoldedPosts(random, 5 + sample * 9);
    for (const CountRules rules : kEveryCountRules) {
      for (const std::size_t readSize : {1, 2, 3, 7, 128, 256 * 1024}) {
        SCOPED_TRACE("sample " + std::to_string(sample) + ", reads of " + std::to_string(readSize) +
                     ", rules " + std::to_string(rules.unixLineEnds) +
                     std::to_string(rules.ignoreCase));
        ReaderOptions options = test::SizedOptions(readSize);
        options.rules = rules;
        const Counted plain = CountMemory(data, options, false, false);
        const Counted unique = CountMemory(data, options, true, false);
        EXPECT_EQ(unique.count, plain.count);
        EXPECT_EQ(unique.count, test::CountMarkerLines(data, rules));
        EXPECT_EQ(unique.distinct, PlainDistinctCount(data, rules));
      }
    }
  }
}

TEST(DistinctCountTest, SplitCountCollectsAsOnePass) {
  struct Shape {
    unsigned threads;
    std::uint64_t rangeSize;
    std::size_t readSize;
  };
  // Ranges shorter than a value, around the marker's length, and longer.
  const Shape shapes[] = {{2, 2, 1},   {3, 5, 4},   {2, 11, 7},
                          {4, 13, 64}, {3, 40, 16}, {8, 97, 4096}};
  std::mt19937 random(11);
  for (int sample = 0; sample < 8; ++sample) {
    std::string data = FoldedPosts(random, 4 + sample * 6);
    // Now and then a 26, after which nothing counts.
    if (sample % 3 == 2) data.insert(data.size() / 2, "\x1a");
    for (const CountRules rules : kEveryCountRules) {
      const std::string_view ended = std::string_view(data).substr(0, data.find('\x1a'));
      const std::size_t want = PlainDistinctCount(ended, rules);
      for (const Shape& shape : shapes) {
        SCOPED_TRACE("sample " + std::to_string(sample) + ", " + std::to_string(shape.threads) +
                     " threads, ranges of " + std::to_string(shape.rangeSize) + ", reads of " +
                     std::to_string(shape.readSize) + ", rules " +
                     std::to_string(rules.unixLineEnds) + std::to_string(rules.ignoreCase));
        ReaderOptions options = test::SplitOptions(shape.threads, shape.rangeSize, shape.readSize);
        options.rules = rules;
        const Counted unique = CountMemory(data, options, true, true);
        EXPECT_EQ(unique.count, test::CountMarkerLines(data, rules));
        EXPECT_EQ(unique.distinct, want);
      }
    }
  }
}

TEST(DistinctCountTest, ValueOpenAtTheSplitIsCompleted) {
  // Lines read whole before the count leave it in a field whose value runs
  // on into the split part.
  const std::string data = "Message-ID:\r\n <first\r\n @x>\r\nMessage-ID: <b>\r\n" +
                           std::string(200, 'z') + "\r\nMessage-ID:\r\n <first @x>\r\n";
  MemoryCalls calls(data);
  calls.showsSize = true;
  ScopedSystemCalls use(calls);
  ReaderOptions options = test::SplitOptions(3, 7, 3);
  options.collectMessageIds = true;
  LineReader reader(options);
  reader.Open("memory");
  CheckIo();
  reader.ReadLine();
  CheckIo();
  CountNotes notes;
  // The first marked line was read whole: its field is not the count's.
  EXPECT_EQ(CountMessageIds(reader, notes), 2);
  EXPECT_EQ(notes.ids.Count(), 2u);
  EXPECT_EQ(notes.ids.WithoutValue(), 0u);
  reader.Close();
  CheckIo();
}

// Memory whose reads that reach one offset come late, so that the ranges
// after it are counted before the range that holds it.
class LateAt : public MemoryCalls {
 public:
  LateAt(std::string data, std::size_t lateAt) : MemoryCalls(std::move(data)), lateAt_(lateAt) {}

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    const auto from = static_cast<std::size_t>(offset);
    if (from <= lateAt_ && lateAt_ < from + size) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return MemoryCalls::Pread(fd, buffer, size, offset);
  }

 private:
  std::size_t lateAt_;
};

TEST(DistinctCountTest, RangesCountedPastA26GiveTheirValuesBack) {
  // Past the head, a 26 that the other threads do not know of while they
  // take the values of the many ranges after it.
  std::string data(1024, 'z');
  data += "\r\nMessage-ID: <kept@x>\r\nMessage-ID: x\r\n\x1a";
  const std::size_t endMark = data.size() - 1;
  for (int i = 0; i < 200; ++i) data += "Message-ID: <after-" + std::to_string(i) + "@x>\r\n";
  data += "Message-ID: y\r\n";
  LateAt calls(data, endMark);
  calls.showsSize = true;
  ScopedSystemCalls use(calls);
  const Counted unique = CountPath("memory", test::SplitOptions(4, 64, 64), true);
  EXPECT_EQ(unique.count, 2);
  EXPECT_EQ(unique.distinct, 2u);
  EXPECT_EQ(unique.withoutValue, 1u);
}

TEST(DistinctCountTest, EachMemberOfAnArchiveIsAStreamOfItsOwn) {
  struct Row {
    const char* name;
    std::string first;
    std::string second;
    std::int32_t count;
    std::uint64_t distinct;
    std::uint64_t withoutValue;
  };
  const Row rows[] = {
      {"same value in both", "Message-ID: <v>\r\n", "Message-ID: <v>\r\n", 2, 1, 0},
      {"a field ends with its member", "Message-ID: <v>\r\nMessage-ID:\r\n", " <v>\r\n", 2, 2, 1},
      {"a value open at a member's end", "Message-ID: <v", "x>\r\nMessage-ID: <vx>\r\n", 2, 2, 1},
      {"a 26 ends only its member", "Message-ID: <a>\x1aMessage-ID: <q>",
       "Message-ID: <b>\r\nMessage-ID: <a>\r\n", 3, 2, 0},
  };
  test::TempFolder folder("quorvale-distinct");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(test::WriteFile(folder.File("a.txt"), row.first));
    ASSERT_TRUE(test::WriteFile(folder.File("b.txt"), row.second));
    const test::ProcessResult made = test::RunProcess(
        "/bin/sh", {"-c", "tar cf out.tar a.txt b.txt && gzip -c out.tar >out.tgz"},
        {.workingFolder = folder.Path().string()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* archive : {"out.tar", "out.tgz"}) {
      SCOPED_TRACE(archive);
      const Counted unique = CountPath(folder.File(archive), test::SizedOptions(5), true);
      EXPECT_EQ(unique.count, row.count);
      EXPECT_EQ(unique.distinct, row.distinct);
      EXPECT_EQ(unique.withoutValue, row.withoutValue);
    }
  }
}

}  // namespace
}  // namespace quorvale
