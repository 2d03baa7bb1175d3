// SPDX-License-Identifier: MIT
// The count of a regular file mapped into memory: the same count as reading
// at every mapping boundary, and what happens when a mapping is refused, the
// file is cut short under it, or the reading after that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>

#include "bus_error_guard.h"
#include "failing_calls.h"
#include "files.h"
#include "plain_lines.h"
#include "process_runner.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "raised_io_code.h"
#include "sanitizers.h"
#include "standard_input.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// The real calls, counted; a mapping can be refused, or the file cut short
// right after a chosen mapping is made.
class MappingCalls : public test::FailingCalls {
 public:
  int mapError = 0;
  // After the cutAtMap-th mapping, the file at cutPath is cut to cutTo bytes.
  int cutAtMap = 0;
  std::string cutPath;
  off_t cutTo = 0;

  int maps = 0;
  int unmaps = 0;

  void* Mmap(int fd, std::size_t length, off_t offset) override {
    if (mapError != 0) {
      errno = mapError;
      return MAP_FAILED;
    }
    void* const mapped = SystemCalls::Mmap(fd, length, offset);
    if (mapped != MAP_FAILED && ++maps == cutAtMap) {
      EXPECT_EQ(::truncate(cutPath.c_str(), cutTo), 0);
    }
    return mapped;
  }

  int Munmap(void* address, std::size_t length) override {
    ++unmaps;
    return SystemCalls::Munmap(address, length);
  }
};

std::int32_t CountPlain(std::string_view bytes) {
  const auto lines = test::SplitLines(bytes);
  return static_cast<std::int32_t>(std::count_if(lines.begin(), lines.end(), StartsWithMarker));
}

// Maps `mapSize` bytes at a time; the reads are small, so that lines read
// before a count leave the position off a page.
ReaderOptions Mapping(std::size_t mapSize) {
  ReaderOptions options;
  options.systemReadSize = 100;
  options.mapSize = mapSize;
  return options;
}

// Counts the file at `path`, the first `linesFirst` lines read one by one.
std::int32_t CountFile(const std::string& path, const ReaderOptions& options, int linesFirst = 0) {
  LineReader reader(options);
  reader.Open(path);
  CheckIo();
  std::int32_t count = 0;
  for (int i = 0; i < linesFirst; ++i) {
    count += StartsWithMarker(reader.ReadLine());
    CheckIo();
  }
  count += CountMessageIds(reader);
  reader.Close();
  CheckIo();
  return count;
}

// One line of filler ending in CR LF, `size` bytes in all (at least 2).
std::string Filler(std::size_t size) { return std::string(size - 2, 'x') + "\r\n"; }

std::string Posts(std::size_t size) {
  std::string posts;
  for (int i = 0; posts.size() < size; ++i) {
    posts += "Message-ID: <" + std::to_string(i) + "@x>\r\nSubject: a\r\n\r\nbody\r\n";
  }
  return posts.substr(0, size);
}

class MappedCountTest : public ::testing::Test {
 protected:
  void TearDown() override { TakeIoCode(); }

  std::string Write(const std::string& bytes) {
    EXPECT_TRUE(test::WriteFile(path_, bytes));
    return path_;
  }

  test::TempFolder folder_{"quorvale-mapped"};
  std::string path_ = folder_.File("export.txt");
  MappingCalls calls_;
};

TEST_F(MappedCountTest, CountsAsReadingDoesAtEveryMappingBoundary) {
  const std::string marker = "Message-ID: <m@x>\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"marker across the first mapping's end", Filler(kPage - 5) + marker + Posts(2 * kPage)},
      {"CR last in a mapping, LF and marker in the next",
       std::string(kPage - 1, 'x') + "\r\n" + marker + Posts(kPage)},
      {"LF last in a mapping after its CR, marker next", Filler(kPage) + marker + Posts(kPage)},
      {"marker right after a mapping's first byte", Filler(kPage) + "\r" + marker + Posts(kPage)},
      {"lone LF before the marker at the boundary",
       Filler(kPage - 1) + "\n" + marker + Posts(kPage)},
      {"26 in the second mapping", Posts(kPage + 300) + "\x1a" + Posts(2 * kPage)},
      {"26 as a mapping's first byte", Posts(kPage) + "\x1a" + Posts(kPage)},
      {"exactly two mappings", Posts(2 * kPage)},
      {"mappings and a tail that is read", Posts(2 * kPage) + "\r\n" + marker + "tail"},
      {"LF line ends throughout", "Message-ID: 1\n" + std::string(2 * kPage, 'y') + "\n"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.bytes);
    for (const std::size_t mapSize : {kPage, 2 * kPage, kPage + 3}) {
      for (const int linesFirst : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", mappings of " + std::to_string(mapSize) +
                     " bytes, lines read first: " + std::to_string(linesFirst));
        calls_.maps = calls_.unmaps = 0;
        const ScopedSystemCalls use(calls_);
        EXPECT_EQ(CountFile(path, Mapping(mapSize), linesFirst), CountPlain(c.bytes));
        // After a line, a smaller file has less than a mapping left.
        if (linesFirst == 0 || c.bytes.size() > 3 * kPage) {
          EXPECT_GT(calls_.maps, 0);
        }
        EXPECT_EQ(calls_.unmaps, calls_.maps);
      }
    }
  }
}

TEST_F(MappedCountTest, SmallFileOrNoMappingIsOnlyRead) {
  const std::string bytes = Posts(kPage - 1);
  const std::string path = Write(bytes);
  for (const std::size_t mapSize : {kPage, std::size_t{0}}) {
    SCOPED_TRACE("mappings of " + std::to_string(mapSize) + " bytes");
    calls_.maps = calls_.reads = 0;
    const ScopedSystemCalls use(calls_);
    EXPECT_EQ(CountFile(path, Mapping(mapSize)), CountPlain(bytes));
    EXPECT_EQ(calls_.maps, 0);
    EXPECT_GT(calls_.reads, 0);
  }
}

TEST_F(MappedCountTest, FileAsStandardInputIsMappedFromWhereItStands) {
  const std::string bytes = Posts(4 * kPage);
  const std::string path = Write(bytes);
  for (const off_t offset : {off_t{0}, off_t{1000}}) {
    SCOPED_TRACE("standard input at offset " + std::to_string(offset));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, offset, SEEK_SET), offset);
    const test::RedirectedStandardInput input(fd);
    ::close(fd);
    ASSERT_TRUE(input.Ok());
    calls_.maps = 0;
    const ScopedSystemCalls use(calls_);
    EXPECT_EQ(CountFile("", Mapping(kPage)),
              CountPlain(std::string_view(bytes).substr(static_cast<std::size_t>(offset))));
    EXPECT_GT(calls_.maps, 0);
  }
}

TEST_F(MappedCountTest, RefusedMappingCountsByReading) {
  const std::string bytes = Posts(5 * kPage + 77);
  const std::string path = Write(bytes);
  calls_.mapError = ENOMEM;
  const ScopedSystemCalls use(calls_);
  EXPECT_EQ(CountFile(path, Mapping(kPage)), CountPlain(bytes));
  EXPECT_EQ(calls_.unmaps, 0);
  EXPECT_GT(calls_.reads, 0);
}

TEST_F(MappedCountTest, FileCutShortUnderAMappingIsCountedToItsNewEnd) {
  // The file is cut right after a mapping is made: 100 bytes into it (a
  // later page of the mapping faults) or 50 bytes before its start (its first
  // byte faults). What came before the mapping stays counted; reading again
  // from its start finds what is left of it, and the end.
  const std::string bytes = Posts(6 * kPage);
  const std::size_t mapSize = 2 * kPage;
  for (const int mapping : {1, 2}) {
    for (const int linesFirst : {0, 1}) {
      for (const bool intoTheMapping : {true, false}) {
        // Where the mapping starts: after the first read of 100 bytes when a
        // line was read first.
        const std::size_t start = (linesFirst == 1 ? 100 : 0) + (mapping - 1) * mapSize;
        const std::size_t cut =
            intoTheMapping ? start + 100 : start - std::min<std::size_t>(start, 50);
        SCOPED_TRACE("cut to " + std::to_string(cut) + " after mapping " + std::to_string(mapping) +
                     ", which starts at " + std::to_string(start));
        const std::string path = Write(bytes);
        calls_.maps = calls_.unmaps = 0;
        calls_.cutAtMap = mapping;
        calls_.cutPath = path;
        calls_.cutTo = static_cast<off_t>(cut);
        const ScopedSystemCalls use(calls_);
        EXPECT_EQ(CountFile(path, Mapping(mapSize), linesFirst),
                  CountPlain(std::string_view(bytes).substr(0, std::max(cut, start))));
        EXPECT_EQ(calls_.maps, mapping) << "no mapping after the fault";
        EXPECT_EQ(calls_.unmaps, mapping);
      }
    }
  }
}

TEST_F(MappedCountTest, FailedReadAfterAFaultRaisesTheReadsError) {
  const std::string path = Write(Posts(4 * kPage));
  calls_.cutAtMap = 2;
  calls_.cutPath = path;
  calls_.cutTo = 0;
  calls_.failReadAt = 1;
  const ScopedSystemCalls use(calls_);
  LineReader reader(Mapping(kPage));
  reader.Open(path);
  CheckIo();
  EXPECT_EQ(test::RaisedIoCode([&] { CountMessageIds(reader); }), 1117)
      << "the count went through a failed read";
  EXPECT_EQ(calls_.maps, 2);
  EXPECT_EQ(calls_.unmaps, 2);
  EXPECT_EQ(calls_.reads, 1) << "the one read is the one after the fault";
}

TEST_F(MappedCountTest, ProgressHookRunsBeforeEveryMappingAndMayStopTheCount) {
  const std::string bytes = Posts(6 * kPage);
  const std::string path = Write(bytes);
  ReaderOptions options = Mapping(kPage);
  int calls = 0;
  options.onProgress = [&calls] { ++calls; };
  {
    const ScopedSystemCalls use(calls_);
    EXPECT_EQ(CountFile(path, options), CountPlain(bytes));
  }
  EXPECT_GE(calls, calls_.maps);
  EXPECT_EQ(calls_.maps, 6);

  calls_.maps = calls_.unmaps = 0;
  calls = 0;
  options.onProgress = [&calls] {
    if (++calls == 3) throw std::runtime_error("stop");
  };
  const ScopedSystemCalls use(calls_);
  EXPECT_THROW(CountFile(path, options), std::runtime_error);
  EXPECT_EQ(calls_.maps, 2);
  EXPECT_EQ(calls_.unmaps, 2);
}

// A page of a scratch file, mapped and then cut away: reading it faults.
class VanishedPage {
 public:
  explicit VanishedPage(const std::string& path) {
    EXPECT_TRUE(test::WriteFile(path, std::string(kPage, 'x')));
    const int fd = ::open(path.c_str(), O_RDONLY);
    page_ = static_cast<const char*>(::mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE, fd, 0));
    ::close(fd);
    EXPECT_NE(page_, MAP_FAILED);
    EXPECT_EQ(::truncate(path.c_str(), 0), 0);
  }
  ~VanishedPage() { ::munmap(const_cast<char*>(page_), kPage); }
  const char* Begin() const { return page_; }
  // Reads a byte of the page, which faults.
  void Touch() const { static_cast<void>(*static_cast<const volatile char*>(page_ + kPage / 2)); }

 private:
  const char* page_;
};

TEST_F(MappedCountTest, GuardAnswersFalseForAFaultInItsRangeAndPassesOnWhatTheBodyRaises) {
  const VanishedPage page(path_);
  bool finished = false;
  EXPECT_FALSE(RunCatchingBusErrors(page.Begin(), kPage, [&] {
    page.Touch();
    finished = true;
  }));
  EXPECT_FALSE(finished);
  EXPECT_THROW(
      RunCatchingBusErrors(page.Begin(), kPage, [] { throw std::runtime_error("raised"); }),
      std::runtime_error);
  // The guard still works after a body raised.
  EXPECT_FALSE(RunCatchingBusErrors(page.Begin(), kPage, [&] { page.Touch(); }));
  EXPECT_TRUE(RunCatchingBusErrors(page.Begin(), kPage, [&] { finished = true; }));
  EXPECT_TRUE(finished);
}

TEST_F(MappedCountTest, BusErrorsThatAreNotAGuardsFaultTakeTheirUsualCourse) {
  // Each case in a child process, which sets SIGBUS up its own way before
  // its first guarded run (the run that installs the guard's handler). The
  // child exits with kBodyReturned when it goes on past the signal.
  const std::string otherPath = folder_.File("other.txt");
  enum class Outcome { KilledByBusError, Exit42, Exit0 };
  struct Case {
    const char* name;
    std::function<void()> body;
    Outcome outcome;
  };
  const Case cases[] = {
      {"fault on another page inside a guarded body",
       [&] {
         const VanishedPage guarded(path_);
         const VanishedPage other(otherPath);
         RunCatchingBusErrors(guarded.Begin(), kPage, [&] { other.Touch(); });
       },
       Outcome::KilledByBusError},
      {"fault after the guarded run",
       [&] {
         const VanishedPage page(path_);
         RunCatchingBusErrors(page.Begin(), kPage, [] {});
         page.Touch();
       },
       Outcome::KilledByBusError},
      {"SIGBUS sent inside a guarded body",
       [&] {
         const VanishedPage page(path_);
         RunCatchingBusErrors(page.Begin(), kPage, [] { ::raise(SIGBUS); });
       },
       Outcome::KilledByBusError},
      {"handler set before takes a fault outside the guard",
       [&] {
         struct sigaction action {};
         action.sa_sigaction = [](int, siginfo_t*, void*) { _exit(42); };
         action.sa_flags = SA_SIGINFO;
         ::sigaction(SIGBUS, &action, nullptr);
         const VanishedPage page(path_);
         RunCatchingBusErrors(page.Begin(), kPage, [] {});
         page.Touch();
       },
       Outcome::Exit42},
      {"ignored SIGBUS sent stays ignored",
       [&] {
         ::signal(SIGBUS, SIG_IGN);
         const VanishedPage page(path_);
         RunCatchingBusErrors(page.Begin(), kPage, [] {});
         ::raise(SIGBUS);
         _exit(0);
       },
       Outcome::Exit0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = test::WaitStatusOfChild(c.body);
    switch (c.outcome) {
      case Outcome::KilledByBusError:
        if (test::kSanitized) {
          // AddressSanitizer's handler, which came before the guard's,
          // reports the signal and exits with 1.
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        } else {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << "status " << status;
        }
        break;
      case Outcome::Exit42:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "status " << status;
        break;
      case Outcome::Exit0:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        break;
    }
  }
}

}  // namespace
}  // namespace quorvale
