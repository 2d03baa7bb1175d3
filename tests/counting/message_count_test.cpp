// SPDX-License-Identifier: MIT
// The count of lines that begin with "Message-ID:".
#include "quorvale/message_count.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "memory_calls.h"
#include "plain_lines.h"
#include "process_runner.h"
#include "raised_io_code.h"
#include "sanitizers.h"
#include "sized_options.h"

namespace quorvale {
namespace {

using test::kSanitized;
using test::MemoryCalls;
using test::SizedOptions;

// Counts `bytes` through a LineReader whose system calls are answered by MemoryCalls:
// `systemReadSize` is what the reader is set to ask for, `piece` the most that one read gives.
// Each object is declared after the ones it uses, so the reader is destroyed first and the calls
// last. CheckIo follows Open and Close, so that a failure shows at its own step and not as a wrong
// count.
std::int32_t CountBytes(const std::string& bytes, std::size_t systemReadSize, std::size_t piece) {
  MemoryCalls calls(bytes, piece);
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(systemReadSize));
  reader.Open("memory");
  CheckIo();
  const std::int32_t count = CountMessageIds(reader);
  reader.Close();
  CheckIo();
  return count;
}

struct CountCase {
  const char* name;
  std::string bytes;
  std::int32_t count;
};

// Each post has one marker line, its second, and every line ends with CR LF, so the text holds
// `posts` marked lines whether or not the rules have Unix line ends. With 0 posts it is empty.
std::string ManyPosts(int posts) {
  std::string s;
  for (int i = 0; i < posts; ++i) {
    s += "Path: news.example.invalid\r\nMessage-ID: <" + std::to_string(i) +
         "@example.invalid>\r\nSubject: post " + std::to_string(i) + "\r\n\r\nBody text.\r\n";
  }
  return s;
}

TEST(CountMessageIdsTest, CountsLinesThatBeginWithTheMarker) {
  // A line ends at CR, together with an LF right after it; an LF anywhere else is an ordinary
  // byte. So "a\r\n\nMessage-ID:" has a second line that begins with LF and counts 0, while LF CR
  // ends count, since each line still stops at its CR. A byte 26 ends the data wherever it stands,
  // even inside the marker.
  const CountCase cases[] = {
      {"exactly the marker", "Message-ID:", 1},
      {"marker and an identifier", "Message-ID: <1@x>\r\n", 1},
      {"marker then LF and zero bytes", std::string("Message-ID:\n\0x", 14) + "\r\n", 1},
      {"small d", "Message-Id: <1@x>\r\n", 0},
      {"all capitals", "MESSAGE-ID: <1@x>\r\n", 0},
      {"leading space", " Message-ID: <1@x>\r\n", 0},
      {"leading tab", "\tMessage-ID: <1@x>\r\n", 0},
      {"no colon", "Message-ID <1@x>\r\n", 0},
      {"space before the colon", "Message-ID : <1@x>\r\n", 0},
      {"shorter than the marker", "Message-ID\r\n", 0},
      {"marker after other bytes", "X-Message-ID: <1@x>\r\n", 0},
      {"marker twice in a line", "Message-ID: Message-ID:\r\n", 1},
      {"marker after CR LF LF", "a\r\n\nMessage-ID: <1@x>\r\n", 0},
      {"byte-order mark then marker", "\xEF\xBB\xBFMessage-ID: <1@x>\r\n", 0},
      {"26 inside the marker ends the data", "Message-\x1aID: <1@x>\r\nMessage-ID: <2@x>\r\n", 0},
      {"empty file", "", 0},
      {"only CR LF", "\r\n", 0},
      {"last line without a line end", "a\r\nMessage-ID: <1@x>", 1},
      {"marker line then 26", "Message-ID: <1@x>\r\n\x1aMessage-ID: <2@x>\r\n", 1},
      {"marker directly followed by 26", "Message-ID:\x1a", 1},
      {"LF line ends, marker first", "Message-ID: <1@x>\nMessage-ID: <2@x>\n", 1},
      {"LF line ends, marker later", "a\nMessage-ID: <1@x>\nMessage-ID: <2@x>\n", 0},
      {"lone CR line ends", "Message-ID: <1@x>\rMessage-ID: <2@x>\rb\r", 2},
      {"LF CR line ends", "Message-ID: <1@x>\n\rMessage-ID: <2@x>\n\r", 2},
      {"UTF-16", std::string("M\0e\0s\0s\0a\0g\0e\0-\0I\0D\0:\0 \0<\0>\0\r\0\n\0", 32), 0},
      {"several thousand posts", ManyPosts(5000), 5000},
  };
  for (const CountCase& c : cases) {
    // Sizes below the marker's 11 bytes spread it over several reads, and 1 also parts a CR from
    // its LF. The count has to come out the same at every size.
    for (const std::size_t systemReadSize : {1, 2, 3, 7, 128, 256 * 1024}) {
      // A limit of 2^30 never shortens a read here, while 13 makes the large requests come back
      // short. A short read must not be taken for the end of the data.
      for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{13}}) {
        SCOPED_TRACE(std::string(c.name) + ", system reads of " + std::to_string(systemReadSize) +
                     " asked, up to " + std::to_string(piece) + " given");
        EXPECT_EQ(CountBytes(c.bytes, systemReadSize, piece), c.count);
      }
    }
  }
}

TEST(CountMessageIdsTest, ChosenRulesCountUnixLineEndsAndAnyCase) {
  struct Row {
    const char* name;
    std::string bytes;
    CountRules rules;
    std::int32_t count;
    // Whether the notes should say that Unix line ends would have found more. It is true in the
    // rows where a marker follows a lone LF and the rules in force do not end a line there.
    bool moreWithUnixLineEnds;
  };
  constexpr CountRules kLf{true, false};
  constexpr CountRules kAnyCase{false, true};
  constexpr CountRules kBoth{true, true};
  // There is no CR here, so the reader's own rules see a single line that begins with "From a" and
  // count 0. Unix line ends uncover the first marker, giving 1; the second is spelled Message-Id
  // and needs any case as well, giving 2.
  const std::string mbox = "From a\nMessage-ID: <1@x>\n\nbody\nFrom b\nMessage-Id: <2@x>\n";
  const Row rows[] = {
      {"LF mbox, own rules", mbox, {}, 0, true},
      {"LF mbox, Unix line ends", mbox, kLf, 1, false},
      {"LF mbox, any case", mbox, kAnyCase, 0, true},
      {"LF mbox, both", mbox, kBoth, 2, false},
      {"CR LF export, Unix line ends", ManyPosts(50), kLf, 50, false},
      {"CR LF export, both", ManyPosts(50), kBoth, 50, false},
      {"CR LF stays one line end", "a\r\nMessage-ID:\r\n\r\nMessage-ID:", kLf, 2, false},
      {"LF LF is an empty line", "a\n\nMessage-ID:", kLf, 1, false},
      {"26 still ends the data", "Message-ID:\n\x1amessage-id:\n", kBoth, 1, false},
      {"marker in a line still not", "a message-id:\nx Message-ID:", kBoth, 0, false},
      {"note only when the marker is after a lone LF", "a\r\nMessage-ID:\r\n", {}, 1, false},
      {"a lone LF after posts counted", ManyPosts(3) + "x\nMessage-ID:", {}, 3, true},
  };
  for (const Row& row : rows) {
    for (const std::size_t systemReadSize : {1, 3, 7, 128, 256 * 1024}) {
      SCOPED_TRACE(std::string(row.name) + ", system reads of " + std::to_string(systemReadSize));
      MemoryCalls calls(row.bytes);
      ScopedSystemCalls use(calls);
      ReaderOptions options = SizedOptions(systemReadSize);
      options.rules = row.rules;
      LineReader reader(options);
      reader.Open("memory");
      CheckIo();
      CountNotes notes;
      EXPECT_EQ(CountMessageIds(reader, notes), row.count);
      EXPECT_EQ(notes.rules, row.rules);
      // One pass fills in the counts under every set of rules, not just the chosen one, so each
      // row checks more than its own `count`.
      EXPECT_EQ(notes.counts, test::CountByEveryRule(row.bytes));
      EXPECT_EQ(notes.MoreWithUnixLineEnds(), row.moreWithUnixLineEnds);
      reader.Close();
      CheckIo();
    }
  }
}

TEST(CountMessageIdsTest, EveryCallStartsFromZero) {
  const std::string bytes = ManyPosts(3);
  EXPECT_EQ(CountBytes(bytes, 128, 1 << 30), 3);
  EXPECT_EQ(CountBytes(bytes, 128, 1 << 30), 3);
}

TEST(CountMessageIdsTest, ReadFailureRaisesAndLeavesTheReaderOpen) {
  // A hundred posts come to 9380 bytes, so at 100 a read the count needs more than ninety reads.
  // The failure falls after some markers were met and long before the end.
  MemoryCalls calls(ManyPosts(100), 100);
  calls.failReadAt = 4;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  CheckIo();
  EXPECT_EQ(test::RaisedIoCode([&] { CountMessageIds(reader); }), 1117)
      << "the count went through a failed read";
  // Counting only borrows the reader: when it raises, closing is still up to the caller. `closes`
  // has to be checked while `reader` is in scope, before its destructor runs.
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(calls.closes, 0);
}

TEST(CountMessageIdsTest, CountAfterLinesAlreadyReadCountsTheRest) {
  const std::string bytes = "Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\nb\r\nMessage-ID: <3@x>\r\n";
  // Each marked line takes 19 bytes with its CR LF. A limit of 2^30 lets the whole text arrive
  // before counting begins, 19 brings the first line exactly by itself, and 5 splits every marker.
  // The count must go on from where ReadLine stopped in each case.
  for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{19}, std::size_t{5}}) {
    SCOPED_TRACE("system reads of up to " + std::to_string(piece));
    MemoryCalls calls(bytes, piece);
    ScopedSystemCalls use(calls);
    LineReader reader(SizedOptions(128 * 1024));
    reader.Open("memory");
    EXPECT_EQ(reader.ReadLine(), "Message-ID: <1@x>");
    CheckIo();
    EXPECT_EQ(CountMessageIds(reader), 2);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_EQ(TakeIoCode(), 0);
  }
}

TEST(CountMessageIdsTest, StartsWithMarkerComparesBytes) {
  EXPECT_TRUE(StartsWithMarker("Message-ID:"));
  EXPECT_TRUE(StartsWithMarker("Message-ID:x"));
  EXPECT_FALSE(StartsWithMarker("Message-ID"));
  EXPECT_FALSE(StartsWithMarker("message-ID:"));
  EXPECT_FALSE(StartsWithMarker("Message-ID;"));
  EXPECT_FALSE(StartsWithMarker("Nessage-ID:"));
  EXPECT_FALSE(StartsWithMarker(""));
  EXPECT_EQ(MessageIdPrefix.size(), 11u);
}

// Serves "Message-ID:\r" lines, `lines` of them (without end when negative),
// as a pipe, then fails the next read with EIO. The lines lie at the same place in every
// read, so a buffer that holds them already is not written again: counting
// past the 32-bit range costs what the count costs.
class MarkerLines : public MemoryCalls {
 public:
  explicit MarkerLines(std::int64_t lines) : left_(lines) { pipe = true; }

  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    if (fd != kFd) return MemoryCalls::Read(fd, buffer, size);
    if (left_ == 0) {
      errno = EIO;
      return -1;
    }
    // Only whole lines are given, so every read begins at a line start. A request of 256 KiB holds
    // 21845 lines of 12 bytes, 262140 bytes in all. One of fewer than 12 bytes would give 0, which
    // means the end of the data.
    std::size_t lines = size / kLength;
    if (left_ > 0) lines = std::min(lines, static_cast<std::size_t>(left_));
    // The copying is skipped when the last fill went to this same buffer and wrote at least as
    // many lines. This relies on the reader leaving those bytes unchanged between reads.
    if (buffer != written_ || lines > writtenLines_) {
      for (std::size_t i = 0; i < lines; ++i)
        std::memcpy(static_cast<char*>(buffer) + i * kLength, kLine, kLength);
      written_ = buffer;
      writtenLines_ = lines;
    }
    // A negative `left_` is left alone, so it never reaches 0 and the supply has no end.
    if (left_ > 0) left_ -= static_cast<std::int64_t>(lines);
    return static_cast<ssize_t>(lines * kLength);
  }

 private:
  static constexpr char kLine[] = "Message-ID:\r";
  static constexpr std::size_t kLength = sizeof kLine - 1;
  std::int64_t left_;
  const void* written_ = nullptr;
  std::size_t writtenLines_ = 0;
};

TEST(CountMessageIdsTest, CountPastTheLargest32BitNumberRaisesIntegerOverflow) {
#if !defined(__OPTIMIZE__)
  GTEST_SKIP() << "2^31 lines take minutes without optimisation; an optimised build runs this";
#endif
  if (kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
  MarkerLines calls(-1);
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  CheckIo();
  // 2147483647 marked lines still fit; the next must raise and not wrap to a negative count. At 12
  // bytes a line that takes about 24 GiB of reads.
  EXPECT_THROW(CountMessageIds(reader), EIntOverflow);
}

TEST(CountMessageIdsTest, ReadFailureAtTheTopOfTheRangeRaisesTheReadsError) {
#if !defined(__OPTIMIZE__)
  GTEST_SKIP() << "2^31 lines take minutes without optimisation; an optimised build runs this";
#endif
  if (kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
  // The count stands at the largest 32-bit number when the next read fails:
  // the read's error comes out, not an overflow.
  MarkerLines calls(std::numeric_limits<std::int32_t>::max());
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  CheckIo();
  EXPECT_EQ(test::RaisedIoCode([&] { CountMessageIds(reader); }), 1117)
      << "the count went through a failed read";
}

TEST(LineReaderMemoryTest, LineBeyondTheMemoryAvailableRaisesOutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator ignores the address-space limit";
  // In a child process, so the limit on its address space binds only it.
  const int status = test::WaitStatusOfChild([] {
    // Soft and hard limit are both 512 MiB and are set before the reader exists, so the growing
    // line meets the limit before it can use up the machine's memory.
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    // Every read fills the whole request with 'x', with no CR and no end, so ReadLine can stop
    // only by raising.
    struct EndlessLine : MemoryCalls {
      ssize_t Read(int fd, void* buffer, std::size_t size) override {
        if (fd != kFd) return MemoryCalls::Read(fd, buffer, size);
        std::memset(buffer, 'x', size);
        return static_cast<ssize_t>(size);
      }
    } calls;
    calls.pipe = true;  // read in order, not at offsets
    ScopedSystemCalls use(calls);
    LineReader reader;
    reader.Open("memory");
    try {
      reader.ReadLine();
    } catch (const EOutOfMemory& error) {
      // _exit leaves at once, without running the exit handlers inherited from the parent. The
      // status tells the outcomes apart: 0 for the expected text, 2 for another text, 4 for
      // another exception.
      _exit(error.ErrorText() == "Out of memory" ? 0 : 2);
    } catch (...) {
      _exit(4);
    }
  });
  // A child killed by a signal has no exit status, so this must hold before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LineReaderMemoryTest, CountingAVeryLongLineKeepsOnlyItsHead) {
  // 64 MiB without a CR: the count holds at most a block of it.
  struct LongLine : MemoryCalls {
    std::size_t left = std::size_t{64} << 20;
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
      if (fd != kFd) return MemoryCalls::Read(fd, buffer, size);
      const std::size_t n = std::min(size, left);
      std::memset(buffer, 'x', n);
      // `left` has its full value only on the first read, so the marker is laid over the first 11
      // bytes of the data and nowhere else. Once `left` is 0, a read gives 0 bytes and the data
      // ends.
      if (left == std::size_t{64} << 20) std::memcpy(buffer, "Message-ID:", 11);
      left -= n;
      return static_cast<ssize_t>(n);
    }
  } calls;
  calls.pipe = true;  // read in order, not at offsets
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  CheckIo();
  EXPECT_EQ(CountMessageIds(reader), 1);
}

}  // namespace
}  // namespace quorvale
