// SPDX-License-Identifier: MIT
// The count of a regular file split into ranges on several threads: the same
// count, the same error and the same end as one pass in order, wherever the
// ranges, the 26 and the failed reads fall.
#include "split_count.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "after_stop.h"
#include "archive_input.h"
#include "export_writer.h"
#include "files.h"
#include "memory_calls.h"
#include "plain_lines.h"
#include "quorvale/errors.h"
#include "quorvale/message_count.h"
#include "quorvale/run_count.h"
#include "quorvale/system_calls.h"
#include "raised_io_code.h"
#include "sized_options.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::MemoryCalls;
using test::SizedOptions;
using test::SplitOptions;
using End = RangeOutcome::End;

constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();

// Bytes built from the pieces that matter to the rules, at random: the
// marker, its near misses, CR, LF, other bytes and, now and then, a 26.
std::string RuleBytes(std::mt19937& random, std::size_t pieces, bool endMarks) {
  static const char* const kPieces[] = {
      "Message-ID: <a@x>",
      "Message-ID:",
      "Message-Id:",
      "Message-",
      "ID:",
      "\r",
      "\n",
      "\r\n",
      "\r\n\n",
      "\n\r",
      "x",
      "yz",
      "Message-ID:\r\n",
      "\r\nMessage-ID:",
      "message-id:",
      "\nMESSAGE-ID: <b@x>",
  };
  std::string bytes;
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> rare(0, 99);
  for (std::size_t i = 0; i < pieces; ++i) {
    if (endMarks && rare(random) == 0) bytes += '\x1a';
    bytes += kPieces[piece(random)];
  }
  return bytes;
}

// The count, or the code of the error, that one count of `calls`' file came
// to, after reading `linesFirst` lines with the line operations.
struct Result {
  std::int64_t count = -1;
  std::optional<IoCode> code;
  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& result) {
  if (result.code) return out << "I/O error " << *result.code;
  return out << "count " << result.count;
}

Result CountWith(MemoryCalls& calls, const ReaderOptions& options, int linesFirst = 0,
                 CountNotes* notes = nullptr) {
  ScopedSystemCalls use(calls);
  LineReader reader(options);
  reader.Open("memory");
  CheckIo();
  Result result;
  result.code = test::RaisedIoCode([&] {
    for (int i = 0; i < linesFirst && !reader.AtEnd(); ++i) {
      CheckIo();
      reader.ReadLine();
      CheckIo();
    }
    CountNotes noted;
    result.count = CountMessageIds(reader, noted);
    if (notes != nullptr) *notes = noted;
  });
  if (result.code) {
    result.count = -1;
    return result;
  }
  // The reader stands at the end of the data and reads nothing more.
  const int reads = calls.reads;
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(calls.reads, reads);
  reader.Close();
  CheckIo();
  return result;
}

struct SplitShape {
  unsigned threads;
  std::uint64_t rangeSize;
  std::size_t systemReadSize;
};

// Ranges around the marker's length, so that every marker, CR LF and 26 falls
// on a seam somewhere; reads shorter and longer than a range.
constexpr SplitShape kShapes[] = {
    {2, 2, 1},   {2, 3, 16},  {3, 5, 4},  {2, 11, 7},
    {3, 12, 12}, {4, 13, 64}, {2, 64, 5}, {8, 97, 4096},
};

ReaderOptions Split(const SplitShape& shape) {
  return SplitOptions(shape.threads, shape.rangeSize, shape.systemReadSize);
}

std::string Describe(const SplitShape& shape) {
  return std::to_string(shape.threads) + " threads, ranges of " + std::to_string(shape.rangeSize) +
         ", reads of " + std::to_string(shape.systemReadSize);
}

// The processors a system tells: those online (-1: it cannot tell) and
// the affinity set's first `allowed` ones (-1: the call fails).
class ProcessorCount : public SystemCalls {
 public:
  ProcessorCount(long online, int allowed) : online_(online), allowed_(allowed) {}

  long OnlineProcessors() override { return online_; }
  int GetProcessors(cpu_set_t* processors) override {
    if (allowed_ < 0) {
      errno = EINVAL;
      return -1;
    }
    CPU_ZERO(processors);
    for (int processor = 0; processor < allowed_; ++processor) CPU_SET(processor, processors);
    return 0;
  }

 private:
  long online_;
  int allowed_;
};

TEST(SplitCountTest, DefaultThreadsAreTheProcessorsAllowedAtMostSixteenAndForFilesEight) {
  struct Case {
    const char* name;
    long online;
    int allowed;
    unsigned threads;
    unsigned fileThreads;
  };
  const Case cases[] = {
      {"three allowed of fifteen", 15, 3, 3, 3},
      {"twelve allowed of fifteen", 15, 12, 12, 8},
      {"twenty allowed: the cap", 32, 20, 16, 8},
      {"eight allowed", 8, 8, 8, 8},
      {"one allowed", 15, 1, 1, 1},
      {"a set that names processors offline", 4, 20, 4, 4},
      {"no affinity: those online", 5, -1, 5, 5},
      {"no affinity, many online: the cap", 64, -1, 16, 8},
      {"nothing online told: the set", -1, 2, 2, 2},
      {"nothing told at all: one", -1, -1, 1, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ProcessorCount calls(row.online, row.allowed);
    const ScopedSystemCalls use(calls);
    EXPECT_EQ(DefaultThreadCount(), row.threads);
    EXPECT_EQ(DefaultFileThreadCount(), row.fileThreads);
  }
}

TEST(SplitCountTest, CountsWhatOnePassOverTheLinesCounts) {
  std::mt19937 random(15);
  for (int sample = 0; sample < 80; ++sample) {
    const CountRules rules = test::kEveryCountRules[sample % std::size(test::kEveryCountRules)];
    const std::string bytes = RuleBytes(random, 20 + sample * 7, sample % 3 == 1);
    const std::vector<std::string_view> lines = test::SplitLines(bytes, rules);
    const auto all = static_cast<std::int64_t>(test::CountMarkerLines(bytes, rules));
    const RuleCounts counts = test::CountByEveryRule(bytes);
    for (const SplitShape& shape : kShapes) {
      for (const int linesFirst : {0, 1, 3}) {
        SCOPED_TRACE("sample " + std::to_string(sample) + ", " + Describe(shape) + ", " +
                     std::to_string(linesFirst) + " lines read first, Unix line ends " +
                     std::to_string(rules.unixLineEnds) + ", any case " +
                     std::to_string(rules.ignoreCase));
        std::int64_t expected = all;
        for (int i = 0; i < linesFirst && i < static_cast<int>(lines.size()); ++i) {
          expected -=
              test::BeginsWithMarkerPlainly(lines[static_cast<std::size_t>(i)], rules.ignoreCase);
        }
        MemoryCalls calls(bytes);
        calls.showsSize = true;
        ReaderOptions options = Split(shape);
        options.rules = rules;
        CountNotes notes;
        EXPECT_EQ(CountWith(calls, options, linesFirst, &notes), (Result{expected, std::nullopt}));
        EXPECT_EQ(notes.counts.Of(rules), static_cast<std::uint64_t>(expected));
        // Lines read whole are not in the counts by every choice of the rules.
        if (linesFirst == 0) {
          EXPECT_EQ(notes.counts, counts);
        }
      }
    }
  }
}

TEST(SplitCountTest, FailedReadIsRaisedUnlessA26CameBeforeIt) {
  // A small export with a 26 in the middle; the unreadable byte goes to
  // every offset in turn.
  std::string bytes;
  for (int i = 0; i < 6; ++i) bytes += "Message-ID: <" + std::to_string(i) + ">\r\nbody\r\n";
  const std::size_t endMark = bytes.size() / 2;
  bytes.insert(endMark, "\x1a");
  const auto counted = static_cast<std::int64_t>(test::CountMarkerLines(bytes));
  for (std::size_t bad = 0; bad < bytes.size(); ++bad) {
    const Result expected =
        bad <= endMark ? Result{-1, IoCode{1117}} : Result{counted, std::nullopt};
    for (const SplitShape& shape : kShapes) {
      SCOPED_TRACE("unreadable byte at " + std::to_string(bad) + ", " + Describe(shape));
      MemoryCalls calls(bytes);
      calls.showsSize = true;
      calls.badByte = bad;
      EXPECT_EQ(CountWith(calls, Split(shape)), expected);
      MemoryCalls inOrder(bytes);
      inOrder.badByte = bad;
      EXPECT_EQ(CountWith(inOrder, SizedOptions(shape.systemReadSize)), expected) << "in order";
    }
  }
}

TEST(SplitCountTest, EveryFailedReadIsRaisedWhicheverThreadMadeItAndEagainIsWaitedOut) {
  // No 26 anywhere, so whichever read fails, the count must fail with it;
  // the reads of a split count are the same whatever thread makes them. With
  // ranges a whole number of reads long, a range's last read takes only the
  // bytes past its end.
  const std::string bytes = test::MakeExport({20000, test::LineEnds::CrLf, 9}).bytes;
  for (const SplitShape& shape : {SplitShape{2, 1024, 256}, SplitShape{3, 4096, 1000}}) {
    SCOPED_TRACE(Describe(shape));
    MemoryCalls whole(bytes);
    whole.showsSize = true;
    const auto all = static_cast<std::int64_t>(test::CountMarkerLines(bytes));
    ASSERT_EQ(CountWith(whole, Split(shape)), (Result{all, std::nullopt}));
    const int reads = whole.reads;
    for (int failing = 1; failing <= reads + 1; ++failing) {
      // EAGAIN is waited out and the read made again, as one pass does.
      for (const int error : {EIO, EAGAIN}) {
        SCOPED_TRACE("read " + std::to_string(failing) + " of " + std::to_string(reads) +
                     " fails with errno " + std::to_string(error));
        MemoryCalls calls(bytes);
        calls.showsSize = true;
        calls.failReadAt = failing;
        calls.readError = error;
        const Result expected =
            failing <= reads && error == EIO ? Result{-1, IoCode{1117}} : Result{all, std::nullopt};
        EXPECT_EQ(CountWith(calls, Split(shape)), expected);
      }
    }
  }
}

// Two unreadable bytes, each failing with an errno of its own.
class TwoBadBytes : public MemoryCalls {
 public:
  TwoBadBytes(std::string data, std::size_t first, std::size_t second)
      : MemoryCalls(data), data_(std::move(data)), first_(first), second_(second) {
    showsSize = true;
  }

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (fd != kFd) return MemoryCalls::Pread(fd, buffer, size, offset);
    ++reads;
    const auto from = static_cast<std::size_t>(offset);
    for (const auto& [bad, error] : {std::pair{first_, EIO}, std::pair{second_, EACCES}}) {
      if (from == bad) {
        errno = error;
        return -1;
      }
      if (from < bad && bad < from + size) size = bad - from;
    }
    size = std::min(size, data_.size() - std::min(from, data_.size()));
    std::memcpy(buffer, data_.data() + from, size);
    return static_cast<ssize_t>(size);
  }

 private:
  std::string data_;
  std::size_t first_;
  std::size_t second_;
};

TEST(SplitCountTest, OfTwoFailedReadsTheFirstInFileOrderIsRaised) {
  const std::string bytes = test::MakeExport({64 * 1024, test::LineEnds::CrLf, 3}).bytes;
  for (const SplitShape& shape : {SplitShape{2, 4096, 1024}, SplitShape{8, 1000, 256}}) {
    for (const std::size_t first : {std::size_t{10}, bytes.size() / 3}) {
      SCOPED_TRACE(Describe(shape) + ", first unreadable byte at " + std::to_string(first));
      // Which failure comes first in time varies from run to run.
      for (int round = 0; round < 5; ++round) {
        TwoBadBytes calls(bytes, first, bytes.size() - 100);
        EXPECT_EQ(CountWith(calls, Split(shape)), (Result{-1, IoCode{1117}}));
      }
    }
  }
}

// The file's size as the count sees it when it begins differs from what it
// reads: it grew, or was cut short, meanwhile.
class SizeShownWrongly : public MemoryCalls {
 public:
  SizeShownWrongly(std::string data, std::size_t shown)
      : MemoryCalls(std::move(data)), shown_(shown) {}

  int Fstat(int fd, struct stat* info) override {
    const int result = MemoryCalls::Fstat(fd, info);
    if (fd == kFd) info->st_size = static_cast<off_t>(shown_);
    return result;
  }

 private:
  std::size_t shown_;
};

TEST(SplitCountTest, BytesAddedOrTakenAwayDuringTheCountAreCountedAsRead) {
  const test::MadeExport made = test::MakeExport({20000, test::LineEnds::Mixed, 5});
  for (const std::size_t shown : {std::size_t{0}, std::size_t{600}, made.bytes.size() / 2,
                                  made.bytes.size() - 1, made.bytes.size() * 3}) {
    for (const SplitShape& shape : {SplitShape{2, 100, 64}, SplitShape{3, 4096, 1000}}) {
      SCOPED_TRACE("size shown " + std::to_string(shown) + ", " + Describe(shape));
      SizeShownWrongly calls(made.bytes, shown);
      EXPECT_EQ(CountWith(calls, Split(shape)), (Result{made.count, std::nullopt}));
    }
  }
}

// A file that grows, or is cut and grows again, during a split count. Until
// a read meets its end (a read at or past `endUntilGrown` that finds no
// byte), it ends there; after that, it is all of `data`. A read from
// `boundary` on that is longer than the look-ahead waits for that, as the
// next range's reads did in the failure this recreates: they come after the
// look-ahead of the range before `boundary`.
class GrowsAfterItsEndIsRead : public MemoryCalls {
 public:
  GrowsAfterItsEndIsRead(std::string data, std::size_t endUntilGrown, std::size_t sizeShown,
                         std::size_t boundary)
      : MemoryCalls(data),
        data_(std::move(data)),
        endUntilGrown_(endUntilGrown),
        sizeShown_(sizeShown),
        boundary_(boundary) {
    showsSize = true;
  }

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t at) override {
    if (fd != kFd) return MemoryCalls::Pread(fd, buffer, size, at);
    ++reads;
    const auto offset = static_cast<std::size_t>(at);
    std::unique_lock lock(mutex_);
    if (offset >= boundary_ && size > MessageIdPrefix.size() - 1) {
      grownOrRead_.wait(lock, [&] { return grown_; });
    }
    const std::size_t end = grown_ ? data_.size() : endUntilGrown_;
    const std::size_t from = std::min(offset, end);
    const std::size_t count = std::min(size, end - from);
    std::memcpy(buffer, data_.data() + from, count);
    if (count == 0 && !grown_) {
      grown_ = true;
      grownOrRead_.notify_all();
    }
    return static_cast<ssize_t>(count);
  }

  int Fstat(int fd, struct stat* info) override {
    const int result = MemoryCalls::Fstat(fd, info);
    if (fd == kFd) info->st_size = static_cast<off_t>(sizeShown_);
    return result;
  }

 private:
  const std::string data_;
  const std::size_t endUntilGrown_;
  const std::size_t sizeShown_;
  const std::size_t boundary_;
  std::mutex mutex_;
  std::condition_variable grownOrRead_;
  bool grown_ = false;
};

// A marker that begins in the ten bytes before a range's end, the file
// ending (as the range reads it) inside that marker, and posts appended
// before the next range reads: the count is of one prefix of the file as it
// was read, so the marker across the boundary is counted whenever a post
// after it is.
TEST(SplitCountTest, AFileThatGrowsDuringTheCountIsCountedUpToOneEnd) {
  const std::string line = "Message-ID: <p>\r\n";
  constexpr std::uint64_t kRange = 64;
  const struct {
    const char* name;
    std::size_t systemReadSize;
    bool cutToTheBoundary;
  } cases[] = {
      // The range's look-ahead reads 5 bytes, then meets the end.
      {"look-ahead cut short", 48, false},
      // The look-ahead finds no byte at all: cut to the boundary and grown
      // again between two reads.
      {"look-ahead empty", 32, true},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {2u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      // The split starts after the reads that tell whether the file is a
      // tar (its first 512 bytes); the fourth range begins at the boundary.
      const std::size_t split =
          (kPackingHeadSize + c.systemReadSize - 1) / c.systemReadSize * c.systemReadSize;
      const std::size_t boundary = split + 3 * kRange;
      std::string data;
      while (data.size() < boundary - 4) data += line;
      data.resize(boundary - 4);
      data += "\rMessage-";
      const std::size_t firstEnd = data.size();
      data += "ID:\rMessage-ID:\rMessage-ID:\r";
      const std::size_t endUntilGrown = c.cutToTheBoundary ? boundary : firstEnd;
      const std::size_t sizeShown = c.cutToTheBoundary ? data.size() : firstEnd;
      GrowsAfterItsEndIsRead calls(data, endUntilGrown, sizeShown, boundary);
      const Result result = CountWith(calls, SplitOptions(threads, kRange, c.systemReadSize));
      // Up to where the look-ahead met the end, or all of it as it grew;
      // never the appended posts without the marker across the boundary.
      const auto upToTheFirstEnd =
          static_cast<std::int64_t>(test::CountMarkerLines(data.substr(0, endUntilGrown)));
      const auto all = static_cast<std::int64_t>(test::CountMarkerLines(data));
      ASSERT_EQ(all, upToTheFirstEnd + 3);
      EXPECT_FALSE(result.code.has_value());
      EXPECT_TRUE(result.count == upToTheFirstEnd || result.count == all) << result;
    }
  }
}

// The counts of a range that counts `marked` by the default rules: every
// other choice counts more, past the largest count once it is near.
RuleCounts Counts(std::uint64_t marked) {
  const auto largest = static_cast<std::uint64_t>(kLargest);
  return {marked, marked + 5, marked + largest, marked + 3 * largest};
}

// `counts` moved so that `rules` take the default rules' number and the
// default rules that of `rules`: the counts by other rules go past the
// largest count where the count's own do not.
RuleCounts ByRules(CountRules rules, const RuleCounts& counts) {
  RuleCounts moved = counts;
  const std::uint64_t own = counts.Of(rules);
  if (rules.ignoreCase) {
    (rules.unixLineEnds ? moved.both : moved.ignoreCase) = counts.defaultRules;
  } else if (rules.unixLineEnds) {
    moved.unixLineEnds = counts.defaultRules;
  }
  moved.defaultRules = own;
  return moved;
}

TEST(SplitCountTest, CombinesInFileOrderUpToTheEndOfTheData) {
  struct Row {
    const char* name;
    std::uint64_t before;
    std::vector<RangeOutcome> ranges;
    std::optional<std::uint64_t> marked;  // none: EIntOverflow
    IoCode code;
  };
  // A range that counts `marked` by the count's rules, and more by others.
  const auto range = [](End end, std::uint64_t marked, IoCode code = 0, std::uint64_t at = 0) {
    return RangeOutcome{
        end, Counts(marked), {code, code == 0 ? 0 : EIO}, at, 0, RangeOutcome::kNoWorker, {}};
  };
  const std::uint64_t largest = kLargest;
  const Row rows[] = {
      {"all complete, the last ends",
       1,
       {range(End::Complete, 2), range(End::PhysicalEnd, 3)},
       6,
       0},
      {"a 26 ends it: later ranges count nothing",
       0,
       {range(End::EndMark, 2), range(End::Complete, 5), range(End::Failed, 1, 1117)},
       2,
       0},
      {"a failure after complete ranges",
       0,
       {range(End::Complete, 2), range(End::Failed, 1, 1117), range(End::Failed, 0, 5)},
       3,
       1117},
      {"the file's end before a failure",
       0,
       {range(End::PhysicalEnd, 4), range(End::Failed, 0, 5)},
       4,
       0},
      {"exactly the largest number",
       largest - 10,
       {range(End::Complete, 4), range(End::EndMark, 6)},
       largest,
       0},
      {"one past it",
       largest - 10,
       {range(End::Complete, 4), range(End::EndMark, 7)},
       std::nullopt,
       0},
      {"past it before a failure",
       largest,
       {range(End::Complete, 1), range(End::Failed, 0, 1117)},
       std::nullopt,
       0},
      {"a failure before what would pass it",
       largest,
       {range(End::Failed, 0, 1117), range(End::Complete, 9)},
       largest,
       1117},
      {"past it only after the end",
       largest,
       {range(End::PhysicalEnd, 0), range(End::PhysicalEnd, 9)},
       largest,
       0},
      {"past it before any range", largest + 1, {range(End::PhysicalEnd, 0)}, std::nullopt, 0},
      {"a read past a range's end failed, the next range read on",
       0,
       {range(End::Complete, 2, 1117, 105), range(End::Complete, 3), range(End::PhysicalEnd, 1)},
       2,
       1117},
      {"a read past a range's end failed, the next range's 26 came first",
       0,
       {range(End::Complete, 2, 1117, 105), range(End::EndMark, 0, 0, 102)},
       2,
       0},
      {"a read past a range's end failed, the next range failed first",
       0,
       {range(End::Complete, 2, 1117, 105), range(End::Failed, 0, 5, 103)},
       2,
       5},
      {"a read past the last range's end failed", 1, {range(End::Complete, 2, 1117, 105)}, 3, 1117},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const CountRules rules : test::kEveryCountRules) {
      SCOPED_TRACE("Unix line ends " + std::to_string(rules.unixLineEnds) + ", any case " +
                   std::to_string(rules.ignoreCase));
      // The count's rules take the row's numbers; the others count more or
      // fewer, and only the count's own raise.
      std::vector<RangeOutcome> ranges = row.ranges;
      for (RangeOutcome& outcome : ranges) outcome.marked = ByRules(rules, outcome.marked);
      const RuleCounts before = ByRules(rules, Counts(row.before));
      if (!row.marked) {
        EXPECT_THROW(CombineInFileOrder(before, rules, ranges), EIntOverflow);
        continue;
      }
      const SplitCount total = CombineInFileOrder(before, rules, ranges);
      EXPECT_EQ(total.marked.Of(rules), *row.marked);
      EXPECT_EQ(total.failure.code, row.code);
    }
  }
}

// A file in memory that counts the system reads of a whole read buffer
// whose destination does not start on a cache line.
class AlignmentCalls : public MemoryCalls {
 public:
  AlignmentCalls(std::string data, std::size_t bufferSize)
      : MemoryCalls(std::move(data)), bufferSize_(bufferSize) {}
  std::atomic<int> wholeReads{0};
  std::atomic<int> misaligned{0};

  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    Note(buffer, size);
    return MemoryCalls::Read(fd, buffer, size);
  }
  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    Note(buffer, size);
    return MemoryCalls::Pread(fd, buffer, size, offset);
  }

 private:
  void Note(const void* buffer, std::size_t size) {
    if (size != bufferSize_) return;
    ++wholeReads;
    if (reinterpret_cast<std::uintptr_t>(buffer) % 64 != 0) ++misaligned;
  }
  const std::size_t bufferSize_;
};

TEST(SplitCountTest, EverySystemReadGoesIntoABufferThatStartsOnACacheLine) {
  // The kernel copies a cached file into the buffer more slowly where it
  // does not start on a line.
  const test::MadeExport made = test::MakeExport({200000, test::LineEnds::CrLf, 3});
  for (const ReaderOptions& options :
       {SizedOptions(4096), SplitOptions(4, 16384, 4096), SplitOptions(3, 10000, 1000)}) {
    SCOPED_TRACE(options.threads);
    AlignmentCalls calls(made.bytes, options.systemReadSize);
    calls.showsSize = true;
    EXPECT_EQ(CountWith(calls, options), (Result{made.count, std::nullopt}));
    EXPECT_GE(calls.wholeReads, made.bytes.size() / options.systemReadSize - 1);
    EXPECT_EQ(calls.misaligned, 0);
  }
}

TEST(SplitCountTest, AFileFromTheDiskIsSplitIntoReadsTakenInTurn) {
  const test::MadeExport made = test::MakeExport({50000, test::LineEnds::CrLf, 2});
  struct Row {
    const char* name;
    bool cached;
    int probeError;
    std::uint64_t splitMinimum;
    SplitPlan plan;
  };
  constexpr std::uint64_t kRange = 4096;
  constexpr std::size_t kRead = 1024;
  const Row rows[] = {
      {"cached and large enough", true, 0, 1, {kRange, false}},
      {"cached but small", true, 0, made.bytes.size() + 1, {0, false}},
      {"not cached", false, EAGAIN, 1, {kRead, true}},
      {"the system cannot tell", false, EOPNOTSUPP, 1, {kRead, true}},
      {"not cached and small", false, EAGAIN, made.bytes.size() + 1, {0, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryCalls calls(made.bytes);
    calls.showsSize = true;
    calls.cached = row.cached;
    calls.notCachedError = row.probeError;
    const ReaderOptions options = SplitOptions(2, kRange, kRead, row.splitMinimum);
    {
      const ScopedSystemCalls use(calls);
      IoFailure failure;
      const std::unique_ptr<FileSource> source =
          FileSource::Open("memory", StandardInput::AsGiven, nullptr, failure);
      ASSERT_TRUE(source);
      const SplitPlan plan = PlanSplit(*source, 0, made.bytes.size(), options);
      EXPECT_EQ(plan.rangeSize, row.plan.rangeSize);
      EXPECT_EQ(plan.fromDisk, row.plan.fromDisk);
    }
    calls.probes = 0;
    EXPECT_EQ(CountWith(calls, options), (Result{made.count, std::nullopt}));
    // What comes from the disk, split or in one pass, is read ahead.
    const bool fromDisk = row.plan.rangeSize == 0 || row.plan.fromDisk;
    EXPECT_EQ(calls.advice, fromDisk ? 1 : 0);
    EXPECT_LE(calls.probes, 3) << "a probe for each thread's share and the last byte, no more";
  }
}

// The threads of this process, from /proc.
int ThreadsOfThisProcess() {
  int threads = 0;
  DIR* const tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* entry = readdir(tasks)) threads += entry->d_name[0] != '.';
  closedir(tasks);
  return threads;
}

// The threads of this process once they are down to `expected`, or after
// two seconds: a joined thread can stay in /proc a moment longer, as the
// kernel tells a join that the thread has ended before it takes the
// thread's entry away.
int ThreadsOfThisProcessOnceDownTo(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int threads = ThreadsOfThisProcess();
  while (threads > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    threads = ThreadsOfThisProcess();
  }
  return threads;
}

// Records which threads read, with the signals each had blocked. Once other
// threads are running, the calling thread reads only after one of them has,
// so that the count is seen split whatever the scheduler does; with
// `afterStop`, the reads of the other threads go through it.
class ThreadRecorder : public MemoryCalls {
 public:
  using MemoryCalls::MemoryCalls;

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    const bool mine = std::this_thread::get_id() == caller;
    {
      std::unique_lock lock(mutex);
      readers.insert(std::this_thread::get_id());
      if (!mine && !sigismember(&blocked, SIGTERM)) ++unblocked;
      if (mine && readers.size() == 1 && ThreadsOfThisProcess() > threadsBefore) {
        othersRead.wait(lock, [&] { return readers.size() > 1; });
      } else {
        othersRead.notify_all();
      }
    }
    if (!mine && afterStop != nullptr) afterStop->Act(false);
    return MemoryCalls::Pread(fd, buffer, size, offset);
  }

  std::mutex mutex;
  std::condition_variable othersRead;
  std::thread::id caller = std::this_thread::get_id();
  const int threadsBefore = ThreadsOfThisProcess();
  std::set<std::thread::id> readers;
  int unblocked = 0;
  test::AfterStop* afterStop = nullptr;
};

TEST(SplitCountTest, OtherThreadsBlockSignalsAndAreGoneAfterwards) {
  const test::MadeExport made = test::MakeExport({50000, test::LineEnds::CrLf, 4});
  const int threadsBefore = ThreadsOfThisProcess();
  ThreadRecorder calls(made.bytes);
  calls.showsSize = true;
  EXPECT_EQ(CountWith(calls, SplitOptions(4, 1024, 256)), (Result{made.count, std::nullopt}));
  EXPECT_GT(calls.readers.size(), 1u) << "the count was split";
  EXPECT_EQ(calls.unblocked, 0) << "signals must still go to the thread that counts";
  EXPECT_EQ(ThreadsOfThisProcessOnceDownTo(threadsBefore), threadsBefore);
}

TEST(SplitCountTest, ProgressHookRunsOnTheCallingThreadAndItsErrorStopsEveryThread) {
  const test::MadeExport made = test::MakeExport({200000, test::LineEnds::CrLf, 6});
  const int threadsBefore = ThreadsOfThisProcess();
  constexpr unsigned kOthers = 3;
  ThreadRecorder calls(made.bytes);
  calls.showsSize = true;
  // Each other thread has a read under way, held, when the hook stops the
  // count; after that each may make one more.
  test::AfterStop afterStop(kOthers);
  calls.afterStop = &afterStop;
  ReaderOptions options = SplitOptions(kOthers + 1, 1024, 256);
  const std::thread::id caller = std::this_thread::get_id();
  int hooksAfterStop = 0;
  std::atomic<int> elsewhere{0};
  std::optional<int> readsAtStop;
  options.onProgress = [&] {
    if (std::this_thread::get_id() != caller) ++elsewhere;
    if (readsAtStop) ++hooksAfterStop;
    // The reads before the split call the hook too; it stops the count once
    // the other threads are reading.
    if (ThreadsOfThisProcess() == threadsBefore) return;
    afterStop.WaitUntilParked(kOthers);
    readsAtStop = calls.reads;
    afterStop.Stop();
    throw EAbort("stop");
  };
  ScopedSystemCalls use(calls);
  LineReader reader(options);
  reader.Open("memory");
  CheckIo();
  EXPECT_THROW(CountMessageIds(reader), EAbort);
  ASSERT_TRUE(readsAtStop) << "the count was split";
  EXPECT_EQ(hooksAfterStop, 0);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_LE(afterStop.Late(), kOthers) << "a thread went on reading after the count stopped";
  EXPECT_EQ(calls.reads - *readsAtStop, static_cast<int>(kOthers + afterStop.Late()));
  EXPECT_EQ(ThreadsOfThisProcessOnceDownTo(threadsBefore), threadsBefore)
      << "no thread is left behind";
  reader.Close();
  CheckIo();
}

TEST(SplitCountTest, RealFileCountsTheSameSplitOrInOrder) {
  test::TempFolder folder("quorvale-split");
  const std::string path = folder.File("export.txt");
  for (const test::LineEnds ends :
       {test::LineEnds::CrLf, test::LineEnds::Cr, test::LineEnds::Mixed}) {
    const std::optional<std::int64_t> count = test::WriteExport(path, {3 << 20, ends, 8});
    ASSERT_TRUE(count);
    for (const ReaderOptions& options :
         {SizedOptions(256 * 1024), SplitOptions(2, 256 * 1024, 64 * 1024),
          SplitOptions(3, 100000, 4096)}) {
      SCOPED_TRACE(std::to_string(options.threads) + " threads");
      EXPECT_EQ(RunCount(path, options), *count);
    }
  }
}

}  // namespace
}  // namespace quorvale
