// The file layer under the reader: system errors as codes, failing reads and
// closes, standard input, and real files that cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory_calls.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "sized_options.h"

namespace quorvale {
namespace {

using test::MemoryCalls;
using test::SizedOptions;

TEST(FileLayerTest, OpenErrorsBecomeWindowsCodes) {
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
    ScopedSystemCalls use(calls);
    LineReader reader;
    reader.Open("some-file");
    EXPECT_EQ(TakeIoCode(), row.code);
    EXPECT_FALSE(reader.IsOpen());
  }
}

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
  EXPECT_EQ(reader.ReadLine(), "abcdefgh");
  EXPECT_EQ(TakeIoCode(), 1117);
  EXPECT_TRUE(reader.IsOpen());
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_EQ(calls.closes, 1);
}

TEST(FileLayerTest, ReadFailingOnTheNthSystemReadRaisesThroughCheckIo) {
  for (const int failAt : {1, 2, 5, 9}) {
    SCOPED_TRACE("failing read " + std::to_string(failAt));
    std::string data;
    for (int i = 0; i < 50; ++i) data += "Message-ID: <" + std::to_string(i) + ">\r\n";
    MemoryCalls calls(data, 64);
    calls.failReadAt = failAt;
    ScopedSystemCalls use(calls);
    LineReader reader(SizedOptions(7, 64));
    reader.Open("memory");
    CheckIo();
    try {
      for (;;) {
        const bool atEnd = reader.AtEnd();
        CheckIo();
        ASSERT_FALSE(atEnd) << "the failure must surface before the end";
        reader.ReadLineHead(11);
        CheckIo();
      }
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.IoCode(), 1117);
      EXPECT_EQ(error.ErrorText(), "I/O error 1117");
    }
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
      ++reads;
      if (reads == 1) {
        std::memcpy(buffer, "abc", 3);
        return 3;
      }
      errno = reads == 2 ? EIO : EACCES;
      return -1;
    }
  } calls;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), "abc");
  EXPECT_EQ(calls.reads, 3) << "the line end is looked for once more";
  EXPECT_EQ(TakeIoCode(), 5);
}

TEST(FileLayerTest, BrokenPipeIsTheEndAndNoFailure) {
  MemoryCalls calls("abc\r\n", 5);
  calls.failReadAt = 2;
  calls.readError = EPIPE;
  ScopedSystemCalls use(calls);
  LineReader reader;
  reader.Open("memory");
  EXPECT_EQ(reader.ReadLine(), "abc");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 0);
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
    char name[] = "/tmp/quorvale-layer-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("loop", (dir_ + "/loop").c_str()), 0);
    const int fd = open((dir_ + "/plain").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override {
    unlink((dir_ + "/loop").c_str());
    unlink((dir_ + "/plain").c_str());
    rmdir((dir_ + "/folder").c_str());
    rmdir(dir_.c_str());
  }

  IoCode OpenCode(const std::string& path) {
    LineReader reader;
    reader.Open(path);
    const IoCode code = TakeIoCode();
    EXPECT_EQ(reader.IsOpen(), code == 0);
    return code;
  }

  std::string dir_;
};

TEST_F(RealFilesTest, RefusedOpens) {
  struct Row {
    const char* name;
    std::string path;
    IoCode code;
  };
  const Row rows[] = {
      {"missing file in an existing folder", dir_ + "/missing.txt", 2},
      {"missing folder on the path", dir_ + "/nowhere/missing.txt", 3},
      {"a file used as a folder", dir_ + "/plain/x", 3},
      {"a folder", dir_ + "/folder", 5},
      {"a folder with a trailing slash", dir_ + "/folder/", 5},
      {"the root", "/", 5},
      {"a symbolic link loop", dir_ + "/loop", 3},
      {"a path longer than the system allows", dir_ + "/" + std::string(5000, 'a'), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OpenCode(row.path), row.code);
  }
}

TEST_F(RealFilesTest, RelativeMissingFileInTheCurrentFolderIsNotFound) {
  EXPECT_EQ(OpenCode("quorvale-surely-missing-file.txt"), 2);
}

// Puts a descriptor in place of standard input for the test's lifetime.
class StandardInputTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = dup(0); }
  void TearDown() override {
    dup2(saved_, 0);
    close(saved_);
  }
  void Redirect(int fd) {
    dup2(fd, 0);
    close(fd);
  }
  int saved_ = -1;
};

TEST_F(StandardInputTest, EmptyPathReadsStandardInputAndLeavesItOpen) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string data = "Message-ID: <1>\r\nbody\r\n";
  ASSERT_EQ(write(pipeEnds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(pipeEnds[1]);
  Redirect(pipeEnds[0]);

  for (const StandardInput mode : {StandardInput::AsGiven, StandardInput::WindowedProgram}) {
    LineReader reader(SizedOptions(128, 128 * 1024, mode));
    reader.Open("");
    EXPECT_EQ(TakeIoCode(), 0);
    if (mode == StandardInput::AsGiven) {
      EXPECT_EQ(reader.ReadLine(), "Message-ID: <1>");
      EXPECT_EQ(reader.ReadLine(), "body");
    }
    EXPECT_TRUE(reader.AtEnd());
    reader.Close();
    EXPECT_EQ(TakeIoCode(), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input stays open";
  }
}

TEST_F(StandardInputTest, WindowedProgramReadsDevNullAsGiven) {
  Redirect(open("/dev/null", O_RDONLY));
  LineReader reader(SizedOptions(128, 128 * 1024, StandardInput::WindowedProgram));
  reader.Open("");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 0);
}

TEST_F(StandardInputTest, WindowedProgramTakesAClosedStandardInputAsANullHandle) {
  close(0);
  LineReader reader(SizedOptions(128, 128 * 1024, StandardInput::WindowedProgram));
  reader.Open("");
  EXPECT_EQ(TakeIoCode(), 0) << "Open accepts the null handle";
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 6);
  reader.Close();
  EXPECT_EQ(TakeIoCode(), 0);
}

TEST(StandardInputTerminalTest, WindowedProgramNeverReadsATerminal) {
  struct Terminal : MemoryCalls {
    int IsTerminal(int fd) override { return fd == 0 ? 1 : 0; }
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
      if (fd == 0) ADD_FAILURE() << "read from the terminal";
      return MemoryCalls::Read(fd, buffer, size);
    }
  } calls;
  ScopedSystemCalls use(calls);
  LineReader reader(SizedOptions(128, 128 * 1024, StandardInput::WindowedProgram));
  reader.Open("");
  EXPECT_EQ(TakeIoCode(), 0);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(TakeIoCode(), 6);
}

}  // namespace
}  // namespace quorvale
