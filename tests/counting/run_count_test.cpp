// SPDX-License-Identifier: MIT
// One Run through the system-call seam: which steps run, that the source is
// closed on every way out, and which error comes out.
#include "quorvale/run_count.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failing_calls.h"
#include "files.h"
#include "process_runner.h"
#include "quorvale/io_check.h"
#include "raised_io_code.h"
#include "sanitizers.h"
#include "sized_options.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using test::FailingCalls;
using test::SizedOptions;

// A real export of three posts in a scratch file, read through calls that
// break on demand; records the steps that a Run calls.
class RunCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::WriteFile(
        path_, "Message-ID: <1@x>\r\nbody\r\nMessage-ID: <2@x>\r\nMessage-ID: <3@x>\r\n"));
  }
  void TearDown() override {
    EXPECT_EQ(PendingIoCode(), 0) << "a Run leaves no code pending";
    TakeIoCode();
  }

  RunSteps Recorded() {
    return {[this](std::int32_t count) { counted_ = count; },
            [this](const CountNotes&) { ++noted_; }};
  }

  // Runs with 8-byte system reads, so the file takes several; returns the
  // code of the EInOutError that came out, or nullopt when none did.
  std::optional<IoCode> RunFailing(const RunSteps& steps, ReaderOptions options = SizedOptions(8)) {
    const ScopedSystemCalls use(calls_);
    return test::RaisedIoCode([&] { result_ = RunCount(path_, options, steps); });
  }

  FailingCalls calls_;
  test::TempFolder folder_{"quorvale-run"};
  std::string path_ = folder_.File("export.txt");
  int noted_ = 0;
  std::optional<std::int32_t> counted_;
  std::optional<std::int32_t> result_;
};

TEST_F(RunCountTest, CountsOpensOnceAndClosesOnce) {
  EXPECT_EQ(RunFailing(Recorded()), std::nullopt);
  EXPECT_EQ(result_, 3);
  EXPECT_EQ(noted_, 1);
  EXPECT_EQ(counted_, 3);
  EXPECT_EQ(calls_.opens, 1);
  EXPECT_EQ(calls_.closes, 1);
}

TEST_F(RunCountTest, FailedOpenCallsNoStepAndClosesNothing) {
  calls_.openError = EACCES;
  EXPECT_EQ(RunFailing(Recorded()), 5);
  EXPECT_EQ(noted_, 0);
  EXPECT_EQ(counted_, std::nullopt);
  EXPECT_EQ(calls_.closes, 0);
}

TEST_F(RunCountTest, FailedReadClosesTheSourceAndDropsTheCleanUpCloseFailure) {
  calls_.failReadAt = 2;
  calls_.readError = EIO;
  calls_.closeError = EACCES;
  EXPECT_EQ(RunFailing(Recorded()), 1117) << "the read's error, not the close's";
  EXPECT_EQ(noted_, 0);
  EXPECT_EQ(counted_, std::nullopt);
  EXPECT_EQ(calls_.closes, 1);
}

TEST_F(RunCountTest, CloseFailingAfterACompleteCountRaisesAfterTheCountWasSeen) {
  calls_.closeError = EIO;
  EXPECT_EQ(RunFailing(Recorded()), 1117);
  EXPECT_EQ(counted_, 3);
  EXPECT_EQ(result_, std::nullopt);
  EXPECT_EQ(calls_.closes, 1);
}

TEST_F(RunCountTest, ErrorRaisedByAStepClosesTheSourceAndGoesOn) {
  struct StepError {};
  struct Row {
    const char* name;
    RunSteps steps;
    bool counted;
  };
  const Row rows[] = {
      {"noted raises", {{}, [](const CountNotes&) { throw StepError{}; }}, false},
      {"counted raises", {[](std::int32_t) { throw StepError{}; }, {}}, true},
  };
  int closesBefore = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_.closeError = EIO;
    bool counted = false;
    RunSteps steps = row.steps;
    if (steps.counted) {
      steps.counted = [&counted, raise = steps.counted](std::int32_t count) {
        counted = true;
        raise(count);
      };
    }
    EXPECT_THROW(RunFailing(steps), StepError);
    EXPECT_EQ(counted, row.counted);
    EXPECT_EQ(calls_.closes, closesBefore + 1);
    EXPECT_EQ(PendingIoCode(), 0) << "the clean-up close's code is dropped";
    closesBefore = calls_.closes;
  }
}

TEST_F(RunCountTest, ErrorRaisedByTheProgressHookStopsTheCountAndClosesTheSource) {
  // Every system read calls the hook first; the file takes several 8-byte
  // reads, so the third call comes in the middle of the count.
  ReaderOptions options = SizedOptions(8);
  int calls = 0;
  options.onProgress = [&calls] {
    if (++calls == 3) throw EAbort("stop");
  };
  try {
    RunFailing(Recorded(), options);
    ADD_FAILURE() << "the count went on past the hook's error";
  } catch (const EAbort& error) {
    EXPECT_EQ(error.ErrorText(), "stop");
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(calls_.reads, 2) << "the hook runs before its read";
  EXPECT_EQ(noted_, 0);
  EXPECT_EQ(counted_, std::nullopt);
  EXPECT_EQ(calls_.closes, 1);
}

// An export of `posts` posts with CR LF line ends.
std::string ExportOf(int posts) {
  std::string text;
  for (int i = 0; i < posts; ++i) text += "Message-ID: <" + std::to_string(i) + "@x>\r\nbody\r\n";
  return text;
}

TEST_F(RunCountTest, RunsOneAfterAnotherTakeNoMoreMemory) {
  // Each Run makes a reader with a read buffer of its own; a Run after it
  // must find the buffer's room again, as counts of many files in one
  // process do.
  if (test::kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps books of its own";
  const ReaderOptions options = SizedOptions(256 * 1024);
  const auto heldByTheHeap = [] {
    const struct mallinfo2 held = mallinfo2();
    return held.arena + held.hblkhd;
  };
  const auto run = [&] { EXPECT_EQ(RunCount(path_, options, Recorded()), 3); };
  // The first Runs settle what the C library keeps for itself.
  for (int i = 0; i < 3; ++i) run();
  const std::size_t settled = heldByTheHeap();
  for (int i = 0; i < 20; ++i) run();
  EXPECT_EQ(heldByTheHeap(), settled);
}

TEST(ReadProgressTest, TellsTheBytesReadAndTheSizeOnEveryWayOfCounting) {
  test::TempFolder folder("quorvale-progress");
  const std::string text = ExportOf(200);
  ASSERT_TRUE(test::WriteFile(folder.File("export.txt"), text));
  const test::ProcessResult gzip =
      test::RunProcess("/bin/sh", {"-c", "gzip -c export.txt >export.txt.gz"},
                       {.workingFolder = folder.Path().string()});
  ASSERT_EQ(gzip.status, 0) << gzip.err << gzip.failure;
  struct stat packed {};
  ASSERT_EQ(::stat(folder.File("export.txt.gz").c_str(), &packed), 0);
  const auto packedSize = static_cast<std::uint64_t>(packed.st_size);

  struct Row {
    const char* name;
    std::string file;
    ReaderOptions options;
    std::uint64_t size;
    // What a split count reads twice: the look-ahead past each range and the
    // bytes before each range but the first.
    std::uint64_t readTwiceAtMost;
  };
  const std::uint64_t ranges = (text.size() + 511) / 512;
  const Row rows[] = {
      {"one pass", "export.txt", SizedOptions(64), text.size(), 0},
      {"split", "export.txt", test::SplitOptions(3, 512, 64), text.size(), ranges * 12},
      {"compressed", "export.txt.gz", SizedOptions(64), packedSize, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReadProgress progress;
    progress.bytesRead = 12345;
    ReaderOptions options = row.options;
    options.progress = &progress;
    // The hook runs before each read of the calling thread: it sees the
    // count come on.
    std::vector<std::uint64_t> seen;
    options.onProgress = [&] { seen.push_back(progress.bytesRead.load()); };
    EXPECT_EQ(RunCount(folder.File(row.file), options), 200);
    EXPECT_EQ(progress.bytesToRead.load(), row.size);
    EXPECT_GE(progress.bytesRead.load(), row.size);
    EXPECT_LE(progress.bytesRead.load(), row.size + row.readTwiceAtMost);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0U) << "Open starts the bytes read anew";
    const bool midway = std::any_of(seen.begin(), seen.end(), [&row](std::uint64_t bytes) {
      return bytes > 0 && bytes < row.size;
    });
    EXPECT_TRUE(midway) << "the hook saw the count only before or after it";
  }
}

TEST(ReadProgressTest, SourceOfUnknownSizeTellsTheBytesReadAndNoSize) {
  test::TempFolder folder("quorvale-progress");
  const std::string fifo = folder.File("export.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = ExportOf(50);
  std::thread writer([&fifo, &text] { static_cast<void>(test::WriteFile(fifo, text)); });
  ReadProgress progress;
  progress.bytesToRead = 99;
  ReaderOptions options = SizedOptions(64);
  options.progress = &progress;
  EXPECT_EQ(RunCount(fifo, options), 50);
  writer.join();
  EXPECT_EQ(progress.bytesToRead.load(), 0U);
  EXPECT_EQ(progress.bytesRead.load(), text.size());
}

}  // namespace
}  // namespace quorvale
