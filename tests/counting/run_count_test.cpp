// SPDX-License-Identifier: MIT
// One Run through the system-call seam: which steps run, that the source is
// closed on every way out, and which error comes out.
#include "quorvale/run_count.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "failing_calls.h"
#include "files.h"
#include "quorvale/io_check.h"
#include "raised_io_code.h"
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
    return {[this] { ++opened_; }, [this](std::int32_t count) { counted_ = count; }, {}};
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
  int opened_ = 0;
  std::optional<std::int32_t> counted_;
  std::optional<std::int32_t> result_;
};

TEST_F(RunCountTest, CountsOpensOnceAndClosesOnce) {
  EXPECT_EQ(RunFailing(Recorded()), std::nullopt);
  EXPECT_EQ(result_, 3);
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(counted_, 3);
  EXPECT_EQ(calls_.opens, 1);
  EXPECT_EQ(calls_.closes, 1);
}

TEST_F(RunCountTest, FailedOpenCallsNoStepAndClosesNothing) {
  calls_.openError = EACCES;
  EXPECT_EQ(RunFailing(Recorded()), 5);
  EXPECT_EQ(opened_, 0);
  EXPECT_EQ(counted_, std::nullopt);
  EXPECT_EQ(calls_.closes, 0);
}

TEST_F(RunCountTest, FailedReadClosesTheSourceAndDropsTheCleanUpCloseFailure) {
  calls_.failReadAt = 2;
  calls_.readError = EIO;
  calls_.closeError = EACCES;
  EXPECT_EQ(RunFailing(Recorded()), 1117) << "the read's error, not the close's";
  EXPECT_EQ(opened_, 1);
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
      {"opened raises", {[] { throw StepError{}; }, {}, {}}, false},
      {"counted raises", {{}, [](std::int32_t) { throw StepError{}; }, {}}, true},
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
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(counted_, std::nullopt);
  EXPECT_EQ(calls_.closes, 1);
}

}  // namespace
}  // namespace quorvale
