// SPDX-License-Identifier: MIT
// The file layer under the reader: system errors as codes beside their
// errno, failing reads and closes, sources that would block, standard input,
// and real files that cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "memory_calls.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "sized_options.h"
#include "standard_input.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::MemoryCalls;
using test::RedirectedStandardInput;
using test::SizedOptions;
using test::TempFolder;

// PendingErrno is read before TakeIoCode because taking the code clears both. ENOENT has no row
// here: its code depends on the path as well as on the errno, so RefusedOpens covers it with real
// files.
TEST(FileLayerTest, OpenErrorsBecomeWindowsCodesAndKeepTheirErrno) {
  struct Row {
    int error;
    IoCode code;
  };
  const Row rows[] = {
      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},     {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},        {EROFS, 5},  {EBADF, 6},      {ETXTBSY, 32},
      {EIO, 1117},  {EXDEV, 31},       {ENXIO, 31}, {EOVERFLOW, 31},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("errno " + std::to_string(row.error));
    MemoryCalls calls;
    calls.openError = row.error;
    // Locals are destroyed in reverse order, so with this line between calls and reader, the
    // reader goes first, while the replaced system calls are still in place. The other tests keep
    // the same order.
    ScopedSystemCalls use(calls);
    LineReader reader;
    reader.Open("some-file");
    EXPECT_EQ(PendingErrno(), row.error);
    EXPECT_EQ(TakeIoCode(), row.code);
    EXPECT_EQ(PendingErrno(), 0) << "taken with the code";
    EXPECT_FALSE(reader.IsOpen());
  }
}

// Each override fails its first call with EINTR and passes later calls on to MemoryCalls. The line
// arrives and both codes are 0 only if the reader tries again by itself and does not report the
// interruption.
TEST(FileLayerTest, InterruptedOpenAndReadAreRetried) {
  struct InterruptedOnce : MemoryCalls {
    using MemoryCalls::MemoryCalls;
    bool openInterrupted = false;
    bool readInterrupted = false;
    int Open(const char* path, int flags) override {
      if (!openInterrupted) {
        openInterrupted = true;
        errno = EINTR;
        return -1;
      }
      return MemoryCalls::Open(path, flags);
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
      if (!readInterrupted) {
        readInterrupted = true;
        errno = EINTR;
        return -1;
      }
      return MemoryCalls::Read(fd, buffer, size);
    }
  } calls("abc");
  calls.pipe = true;  // read in order, not at offsets
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(reader.ReadLine(), "abc");
  EXPECT_EQ(TakeIoCode(), 0);
}

// Interrupts its first `interruptedOpens` opens with EINTR.
struct InterruptedOpens : MemoryCalls {
  using MemoryCalls::MemoryCalls;
  int interruptedOpens = 0;
  int opensTried = 0;
  int Open(const char* path, int flags) override {
    // The count goes up before the comparison, so failed tries are counted too. With
    // interruptedOpens at 2, tries 1 and 2 fail and try 3 reaches MemoryCalls; with the default 0
    // no open is interrupted.
    if (++opensTried <= interruptedOpens) {
      errno = EINTR;
      return -1;
    }
    return MemoryCalls::Open(path, flags);
  }
};

TEST(FileLayerTest, ProgressHookRunsBeforeEveryReadAndAfterEveryInterruption) {
  InterruptedOpens calls("line 1\rline 2\rline 3\r");
  calls.interruptedOpens = 2;
  ScopedSystemCalls use(calls);
  ReaderOptions options;
  options.systemReadSize = 4;
  int progress = 0;
  options.onProgress = [&] { ++progress; };
  LineReader reader(options);
  reader.Open("memory");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(progress, 2) << "once after each interrupted open";
  while (!reader.AtEnd()) reader.ReadLine();
  EXPECT_EQ(TakeIoCode(), 0);
  reader.Close();
  // 21 bytes in reads of 4: six reads with data and the one that finds the end.
  EXPECT_EQ(progress, 2 + 7);
  EXPECT_EQ(calls.reads, 7);
}

TEST(FileLayerTest, ProgressHookThatRaisesStopsAnInterruptedOpenWithoutALeak) {
  InterruptedOpens calls("abc");
  // Far more interruptions than the hook lets pass, so only the exception can end the retries. The
  // hook runs after each interrupted open and throws on its third call, which leaves opensTried at
  // 3.
  calls.interruptedOpens = 1000;
  ScopedSystemCalls use(calls);
  ReaderOptions options;
  int progress = 0;
  options.onProgress = [&] {
    if (++progress == 3) throw EAbort();
  };
  LineReader reader(options);
  EXPECT_THROW(reader.Open("memory"), EAbort);
  EXPECT_EQ(calls.opensTried, 3);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(TakeIoCode(), 0);
}

TEST(FileLayerTest, ProgressHookThatRaisesBeforeAReadStopsTheReader) {
  MemoryCalls calls("one\rtwo\rthree\r");
  ScopedSystemCalls use(calls);
  ReaderOptions options;
  options.systemReadSize = 4;
  int progress = 0;
  // The first line takes two reads: its own and the one that looks for an LF
  // after its CR. The third read is refused.
  options.onProgress = [&] {
    if (++progress == 3) throw EAbort();
  };
  LineReader reader(options);
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), "one");
  // The second read has already brought "two" and its CR, but that CR is the last byte held, so
  // the reader must look for an LF behind it. The hook runs before the read that would do so and
  // throws, hence the count of 2 below.
  EXPECT_THROW(reader.ReadLine(), EAbort);
  EXPECT_EQ(calls.reads, 2);
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.closes, 1);
}

TEST(FileLayerTest, FailedFirstReadAnswersAtEndWithTheCodeButNoEnd) {
  MemoryCalls calls("abc");
  calls.failReadAt = 1;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  // A true answer alone does not tell the end from a failed read. The caller has to look at the
  // code after AtEnd before believing it.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 1117);
  EXPECT_TRUE(reader.IsOpen()) << "a failed read leaves the reader open";
  // The end was not marked, so the reader would read again.
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 0);
}

TEST(FileLayerTest, ReadFailingInsideALineGivesWhatWasGathered) {
  // 4-byte system reads: the third read fails in the middle of the first line.
  MemoryCalls calls("abcdefghij\r\nrest", 4);
  calls.failReadAt = 3;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_FALSE(reader.AtEnd());
  // The reads bring "abcd" and "efgh"; the third, which would have brought "ij" and the line end,
  // fails. The 8 bytes gathered so far are returned as a line, so only the code shows that the
  // line is cut short.
  EXPECT_EQ(reader.ReadLine(), "abcdefgh");
  EXPECT_EQ(TakeIoCode(), 1117);
  EXPECT_TRUE(reader.IsOpen());
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.closes, 1);
}

TEST(FileLayerTest, ReadFailingOnTheNthSystemReadRaisesThroughCheckIo) {
  // The data is 10 lines of 17 bytes and 40 of 18, 890 bytes in all, which takes 14 reads of up to
  // 64 bytes. Read 9 therefore still falls inside the data, and every listed failure comes before
  // the end.
  for (const int failAt : {1, 2, 5, 9}) {
    SCOPED_TRACE("failing read " + std::to_string(failAt));
    std::string data;
    for (int i = 0; i < 50; ++i) data += "Message-ID: <" + std::to_string(i) + ">\r\n";
    MemoryCalls calls(data, 64);
    calls.failReadAt = failAt;
    ScopedSystemCalls use(calls);
    LineReader reader(SizedOptions(64));
    reader.Open("memory");
    CheckIo();
    try {
      for (;;) {
        // The answer is kept and the code checked first, because a failed read also makes AtEnd
        // true. Testing atEnd before CheckIo would report the failure as an early end.
        const bool atEnd = reader.AtEnd();
        CheckIo();
        ASSERT_FALSE(atEnd) << "the failure must surface before the end";
        reader.ReadLine();
        CheckIo();
      }
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.IoCode(), 1117);
      EXPECT_EQ(error.ErrorText(), "I/O error 1117");
    }
    // Raising the error also took the pending code, so nothing is left for a later check to raise
    // a second time.
    EXPECT_EQ(PendingIoCode(), 0);
    // A read failing inside a line is followed by one more, to look for its line end.
    EXPECT_LE(calls.reads, failAt + 1);
  }
}

TEST(FileLayerTest, AfterAFailedReadInsideALineTheLastFailureIsLeft) {
  struct FailingFromTheSecondRead : MemoryCalls {
    using MemoryCalls::MemoryCalls;
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
      if (fd != kFd) return MemoryCalls::Read(fd, buffer, size);
      // This override answers for kFd without calling the base class, so it has to keep the read
      // count itself.
      ++reads;
      if (reads == 1) {
        std::memcpy(buffer, "abc", 3);
        return 3;
      }
      errno = reads == 2 ? EIO : EACCES;
      return -1;
    }
  } calls;
  calls.pipe = true;  // read in order, not at offsets
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), "abc");
  EXPECT_EQ(calls.reads, 3) << "the line end is looked for once more";
  // Read 2 fails with EIO and read 3 with EACCES. The result is the code for EACCES, 5, and not
  // the 1117 of EIO: a later failure replaces one that has not been taken yet.
  EXPECT_EQ(TakeIoCode(), 5);
}

TEST(FileLayerTest, ReadFailuresKeepTheirErrno) {
  struct Row {
    int error;
    IoCode code;
  };
  // On Linux a pipe's end reads 0 bytes: EPIPE is a failure like any other.
  const Row rows[] = {{EIO, 1117}, {EPIPE, 31}, {EBADF, 6}, {EISDIR, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE("errno " + std::to_string(row.error));
    // With pieces of 5 the first read is exactly "abc" with its CR and LF, so the first line needs
    // no second read. The failure then meets AtEnd between two lines, and the third read delivers
    // "def" with nothing lost.
    MemoryCalls calls("abc\r\ndef", 5);
    calls.failReadAt = 2;
    calls.readError = row.error;
    ScopedSystemCalls use(calls);
    LineReader reader;
    reader.Open("memory");
    EXPECT_EQ(reader.ReadLine(), "abc");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(PendingErrno(), row.error);
    EXPECT_EQ(TakeIoCode(), row.code);
    EXPECT_FALSE(reader.AtEnd()) << "the failure was not taken for the end";
    EXPECT_EQ(reader.ReadLine(), "def");
    reader.Close();
    EXPECT_EQ(TakeIoCode(), 0);
  }
}

TEST(FileLayerTest, BrokenPipeRaisesWithItsErrno) {
  // The line is 15 bytes long and the pieces are 8, so the second read fails in the middle of the
  // line, within ReadLine.
  MemoryCalls calls("Message-ID: a\r\n", 8);
  calls.failReadAt = 2;
  calls.readError = EPIPE;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  CheckIo();
  try {
    while (!reader.AtEnd()) {
      CheckIo();
      reader.ReadLine();
      CheckIo();
    }
    // The loop also ends when AtEnd answers true because of a failed read. This check raises such
    // a failure; the line after it is reached only if no error was raised at all.
    CheckIo();
    ADD_FAILURE() << "a broken pipe ended the data without an error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.IoCode(), 31);
    EXPECT_EQ(error.SystemError(), EPIPE);
    EXPECT_EQ(error.ErrorText(), "I/O error 31");
  }
}

// A non-blocking source: the reads listed in `wouldBlock` fail with EAGAIN,
// and each poll answers the next of `pollAnswers` (then "readable").
struct WouldBlockCalls : MemoryCalls {
  explicit WouldBlockCalls(std::string data,
                           std::size_t piece = std::numeric_limits<std::size_t>::max())
      : MemoryCalls(std::move(data), piece) {
    pipe = true;
  }
  // Read numbers start at 1 and include the reads that would block. A retry therefore has a number
  // of its own, and listing 3 and 4 makes one read block twice in a row.
  std::vector<int> wouldBlock;
  // 1 readable, 0 timed out, -1 with pollError.
  std::vector<int> pollAnswers;
  int pollError = EINTR;
  int polls = 0;
  int longestWaitMs = 0;
  std::vector<int> progressAtPoll;
  int* progress = nullptr;

  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    if (fd == kFd &&
        std::find(wouldBlock.begin(), wouldBlock.end(), reads + 1) != wouldBlock.end()) {
      // A blocked read does not reach MemoryCalls, so it is counted here. Without this the same
      // number would come up again and the read would block forever.
      ++reads;
      errno = EAGAIN;
      return -1;
    }
    return MemoryCalls::Read(fd, buffer, size);
  }
  int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(fds[0].fd, kFd);
    EXPECT_NE(fds[0].events & POLLIN, 0);
    // A negative timeout, which makes poll wait without limit, does not raise this maximum. If
    // every wait were unlimited it would stay 0 and fail the test's lower bound.
    longestWaitMs = std::max(longestWaitMs, timeoutMs);
    if (progress != nullptr) progressAtPoll.push_back(*progress);
    // Answers are used up in order, one for each poll. Once they run out the source counts as
    // readable, so a short list cannot leave a test waiting.
    const std::size_t answer = static_cast<std::size_t>(polls++);
    if (answer >= pollAnswers.size() || pollAnswers[answer] == 1) {
      fds[0].revents = POLLIN;
      return 1;
    }
    if (pollAnswers[answer] == 0) return 0;
    errno = pollError;
    return -1;
  }
};

TEST(FileLayerTest, WouldBlockIsWaitedForAndReadOn) {
  WouldBlockCalls calls("Message-ID: a\rMessage-ID: b\r", 6);
  // Read 4 is the retry of read 3: poll has said the source is readable, yet the read blocks
  // again. The reader must go back to waiting and not take this for an error.
  calls.wouldBlock = {1, 3, 4};
  calls.pollAnswers = {0, 0, 1, -1, 1};
  int progress = 0;
  calls.progress = &progress;
  ScopedSystemCalls use(calls);
  ReaderOptions options;
  options.onProgress = [&] { ++progress; };
  LineReader reader(options);
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), "Message-ID: a");
  EXPECT_EQ(reader.ReadLine(), "Message-ID: b");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 0);
  // Read 1 waits through two timeouts, read 3 through an interruption, read 4
  // finds the source readable at once.
  EXPECT_EQ(calls.polls, 3 + 2 + 1);
  EXPECT_LE(calls.longestWaitMs, 100) << "the hook is never kept waiting longer";
  EXPECT_GT(calls.longestWaitMs, 0) << "a wait, not a busy loop";
  // Each poll that came back without data is followed by the hook.
  for (std::size_t i = 1; i < calls.progressAtPoll.size(); ++i) {
    EXPECT_GT(calls.progressAtPoll[i], calls.progressAtPoll[i - 1]) << "before poll " << i;
  }
}

// The first poll times out and is waited through, the second fails with ENOMEM. Unlike EINTR, that
// error ends the wait: it is reported as if the read had failed, with poll's errno kept beside the
// code.
TEST(FileLayerTest, FailedPollWhileWaitingIsAReadFailure) {
  WouldBlockCalls calls("abc");
  calls.wouldBlock = {1};
  calls.pollAnswers = {0, -1};
  calls.pollError = ENOMEM;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(PendingErrno(), ENOMEM);
  EXPECT_EQ(TakeIoCode(), 8);
  EXPECT_EQ(calls.reads, 1) << "no read after a failed poll";
}

TEST(FileLayerTest, ProgressHookThatRaisesWhileWaitingStopsTheReader) {
  WouldBlockCalls calls("abc");
  calls.wouldBlock = {1};
  // So many timeouts that the wait cannot end by itself before the hook throws. Hook call 1
  // precedes the read and calls 2, 3 and 4 each follow a timed-out poll, so the exception comes
  // after exactly 3 polls.
  calls.pollAnswers = std::vector<int>(1000, 0);
  ScopedSystemCalls use(calls);
  ReaderOptions options;
  int progress = 0;
  // The first call comes before the read, the next ones between polls.
  options.onProgress = [&] {
    if (++progress == 4) throw EAbort();
  };
  LineReader reader(options);
  reader.Open("memory");
  EXPECT_THROW(reader.AtEnd(), EAbort);
  EXPECT_EQ(calls.polls, 3);
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.closes, 1);
}

TEST(FileLayerTest, NonBlockingPipeIsReadAsItsWriterDelivers) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const RedirectedStandardInput input(ends[0]);
  // The reader works on descriptor 0, so this first descriptor is no longer needed. The
  // non-blocking flag belongs to the open pipe and not to one descriptor, so it still holds for
  // standard input.
  close(ends[0]);
  ASSERT_TRUE(input.Ok());
  ReaderOptions options;
  int progress = 0;
  const std::string first = "Message-ID: a\r\n";
  const std::string second = "Message-ID: b\r\n";
  // The writer's second part comes only once the reader has waited: each
  // wait calls the hook, and the hook delivers it.
  options.onProgress = [&] {
    // Tested for equality because the hook goes on being called after this. A second pass would
    // write to and close a descriptor that is already closed.
    if (++progress == 3) {
      EXPECT_EQ(write(ends[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
      // While a writer is open, an empty non-blocking pipe answers EAGAIN. Only after this close
      // does a read return 0 bytes, which the AtEnd below depends on.
      close(ends[1]);
    }
  };
  ASSERT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  LineReader reader(options);
  reader.Open("");
  EXPECT_EQ(reader.ReadLine(), "Message-ID: a");
  EXPECT_EQ(reader.ReadLine(), "Message-ID: b");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_GE(progress, 3);
  reader.Close();
}

TEST(FileLayerTest, RefusedCloseLeavesItsCodeAndAClosedReader) {
  MemoryCalls calls("abc");
  calls.closeError = EIO;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 1117);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(calls.closes, 1);
}

// On Linux the descriptor is already released when close reports EINTR. A second close could hit a
// descriptor that has since been given to another file, so the reader counts the interrupted close
// as done.
TEST(FileLayerTest, InterruptedCloseIsNotReported) {
  MemoryCalls calls("abc");
  calls.closeError = EINTR;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.closes, 1) << "a close is never retried";
}

// Real files that cannot be opened, in a scratch folder.
class RealFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(folder_.File("folder").c_str(), 0755), 0);
    // The target is relative and so is looked up in the link's own folder, where it names the link
    // itself. Following it never ends, and the system answers ELOOP.
    ASSERT_EQ(symlink("loop", folder_.File("loop").c_str()), 0);
    ASSERT_TRUE(test::WriteFile(folder_.File("plain"), ""));
  }

  // The code an open leaves, with the errno beside it.
  std::pair<IoCode, int> OpenFailure(const std::string& path) {
    LineReader reader;
    reader.Open(path);
    // Must come before TakeIoCode, which clears the errno together with the code.
    const int error = PendingErrno();
    const IoCode code = TakeIoCode();
    // Checked for every path tried: the reader is open exactly when no code was left. ASSERT
    // cannot be used here, since it returns without a value and this method returns a pair.
    EXPECT_EQ(reader.IsOpen(), code == 0);
    return {code, error};
  }

  // Built with the fixture, so the folder exists before SetUp fills it. GoogleTest makes a new
  // fixture for each test, so tests do not see each other's files.
  TempFolder folder_{"quorvale-layer"};
};

TEST_F(RealFilesTest, RefusedOpens) {
  struct Row {
    const char* name;
    std::string path;
    IoCode code;
    int error;
  };
  // The first two rows share ENOENT but differ in code: 2 when only the file is missing, 3 when
  // its folder is. Linux lets a folder be opened for reading, so for such an open EISDIR has to
  // come from a check of the reader's own. The 5000-character name exceeds both the 255-byte limit
  // for a name and the 4096-byte limit for a path.
  const Row rows[] = {
      {"missing file in an existing folder", folder_.File("missing.txt"), 2, ENOENT},
      {"missing folder on the path", folder_.File("nowhere/missing.txt"), 3, ENOENT},
      {"a file used as a folder", folder_.File("plain/x"), 3, ENOTDIR},
      {"a folder", folder_.File("folder"), 5, EISDIR},
      {"a folder with a trailing slash", folder_.File("folder/"), 5, EISDIR},
      {"the root", "/", 5, EISDIR},
      {"a symbolic link loop", folder_.File("loop"), 3, ELOOP},
      {"a path longer than the system allows", folder_.File(std::string(5000, 'a')), 3,
       ENAMETOOLONG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OpenFailure(row.path), std::make_pair(row.code, row.error));
  }
}

TEST_F(RealFilesTest, RelativeMissingFileInTheCurrentFolderIsNotFound) {
  // A path without a slash names no folder that could be missing, so this must give 2 and not 3.
  EXPECT_EQ(OpenFailure("quorvale-surely-missing-file.txt"), std::make_pair(IoCode{2}, ENOENT));
}

TEST(StandardInputTest, EmptyPathReadsStandardInputAndLeavesItOpen) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string data = "Message-ID: <1>\r\nbody\r\n";
  ASSERT_EQ(write(pipeEnds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(pipeEnds[1]);
  const RedirectedStandardInput input(pipeEnds[0]);
  close(pipeEnds[0]);
  ASSERT_TRUE(input.Ok());

  // Both rounds share one pipe. The first reads it empty, so the second finds only the end; its
  // code 0 shows that a windowed program accepts a pipe as standard input. The second round also
  // relies on the first Close having left descriptor 0 open.
  for (const StandardInput mode : {StandardInput::AsGiven, StandardInput::WindowedProgram}) {
    LineReader reader(SizedOptions(128 * 1024, mode));
    reader.Open("");
    EXPECT_EQ(TakeIoCode(), 0);
    if (mode == StandardInput::AsGiven) {
      EXPECT_EQ(reader.ReadLine(), "Message-ID: <1>");
      EXPECT_EQ(reader.ReadLine(), "body");
    }
    EXPECT_TRUE(reader.AtEnd());
    reader.Close();
    EXPECT_EQ(TakeIoCode(), 0);
    // F_GETFD fails on a descriptor that is not open, so this tells whether Close left descriptor
    // 0 alone without reading from it.
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input stays open";
  }
}

TEST(StandardInputTest, WhatAWindowedProgramTakesForNoStandardInput) {
  struct Row {
    const char* name;
    // A function and not a ready object, so that standard input is redirected only when the row's
    // turn comes and is not changed by all the rows at once.
    RedirectedStandardInput (*redirect)();
    StandardInput mode;
    bool atEnd;
    IoCode code;
  };
  const Row rows[] = {
      {"/dev/null in the window", [] { return RedirectedStandardInput::FromFile("/dev/null"); },
       StandardInput::WindowedProgram, true, 6},
      {"/dev/null in the counter", [] { return RedirectedStandardInput::FromFile("/dev/null"); },
       StandardInput::AsGiven, true, 0},
      {"closed in the window", [] { return RedirectedStandardInput::Closed(); },
       StandardInput::WindowedProgram, true, 6},
      // Another character device is no null handle: it is read.
      {"/dev/zero in the window", [] { return RedirectedStandardInput::FromFile("/dev/zero"); },
       StandardInput::WindowedProgram, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RedirectedStandardInput input = row.redirect();
    ASSERT_TRUE(input.Ok());
    LineReader reader(SizedOptions(1024, row.mode));
    reader.Open("");
    EXPECT_EQ(TakeIoCode(), 0) << "Open accepts the null handle";
    // The missing input shows only here, at the first look at the data, and not at Open. Just
    // AtEnd is asked, because /dev/zero gives endless zeros without a line end and a ReadLine
    // would not come back.
    EXPECT_EQ(reader.AtEnd(), row.atEnd);
    EXPECT_EQ(PendingErrno(), 0) << "a null handle has no errno";
    EXPECT_EQ(TakeIoCode(), row.code);
    reader.Close();
    EXPECT_EQ(TakeIoCode(), 0);
  }
}

TEST(StandardInputTest, DevNullIsToldByItsDeviceNumber) {
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  // Standard input looks like another node of /dev/null's device.
  struct OtherNodeOfDevNull : MemoryCalls {
    dev_t device = 0;
    int Fstat(int fd, struct stat* info) override {
      // Only descriptor 0 is disguised. The zeroed fields give it no usable inode or file system
      // number, so st_rdev together with the character device type is what can identify it as
      // /dev/null.
      if (fd != 0) return MemoryCalls::Fstat(fd, info);
      *info = {};
      info->st_mode = S_IFCHR | 0666;
      info->st_rdev = device;
      return 0;
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
      // A result of 6 alone would not show that the device was left untouched; this fails the test
      // if the reader tries a read first.
      if (fd == 0) ADD_FAILURE() << "read from /dev/null";
      return MemoryCalls::Read(fd, buffer, size);
    }
  } calls;
  calls.pipe = true;  // read in order, not at offsets
  calls.device = null.st_rdev;
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(128 * 1024, StandardInput::WindowedProgram));
  reader.Open("");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 6);
}

TEST(StandardInputTerminalTest, WindowedProgramNeverReadsATerminal) {
  struct Terminal : MemoryCalls {
    // Only descriptor 0 claims to be a terminal. As with /dev/null, Open succeeds and the first
    // AtEnd leaves code 6, and the Read override fails the test if the terminal is read before
    // that.
    int IsTerminal(int fd) override { return fd == 0 ? 1 : 0; }
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
      if (fd == 0) ADD_FAILURE() << "read from the terminal";
      return MemoryCalls::Read(fd, buffer, size);
    }
  } calls;
  calls.pipe = true;  // read in order, not at offsets
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(128 * 1024, StandardInput::WindowedProgram));
  reader.Open("");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 6);
}

}  // namespace
}  // namespace quorvale
