// SPDX-License-Identifier: MIT
// One count of the counter driven through the system-call seam: reads and
// closes that fail, and which error the user is told about.
#include "count_run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "failing_calls.h"
#include "files.h"
#include "gtest/gtest.h"
#include "quorvale/io_check.h"
#include "quorvale/system_calls.h"
#include "temp_folder.h"

namespace {

using quorvale::test::FailingCalls;
using quorvale::test::TempFolder;

class CountSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<TempFolder>("quorvale-count-run");
    ASSERT_TRUE(quorvale::test::WriteFile(
        Posts(), "Message-ID: <1@a>\r\nSubject: x\r\nMessage-ID: <2@a>\r\n"));
    ASSERT_EQ(quorvale::PendingIoCode(), 0);
  }

  std::string Posts() const { return folder_->File("posts.txt"); }

  std::unique_ptr<TempFolder> folder_;
};

TEST_F(CountSourceTest, CountsAndClosesWhenNothingFails) {
  FailingCalls calls;
  const quorvale::ScopedSystemCalls scoped(calls);
  const quorvale::cli::CountOutcome outcome = quorvale::cli::CountSource(Posts());
  EXPECT_EQ(outcome.count, 2);
  EXPECT_FALSE(outcome.error.has_value());
  EXPECT_EQ(calls.opens, 1);
  EXPECT_EQ(calls.closes, 1);
}

TEST_F(CountSourceTest, FailuresAreReportedOnceAndLeaveNothingPending) {
  // Small system reads, so that the count takes several of them.
  quorvale::ReaderOptions options;
  options.systemReadSize = 8;
  const struct {
    const char* name;
    int failReadNumber;
    int closeError;
    int openError;
    std::optional<std::int32_t> count;
    std::string error;
    int closes;
  } cases[] = {
      {"refused open: nothing to close", 0, 0, EACCES, std::nullopt, std::strerror(EACCES), 0},
      {"first read fails", 1, 0, 0, std::nullopt, std::strerror(EIO), 1},
      {"a read in the middle fails: the part count is dropped", 4, 0, 0, std::nullopt,
       std::strerror(EIO), 1},
      // The clean-up close fails too: the read's error is the one to report.
      {"read and clean-up close fail", 4, ETXTBSY, 0, std::nullopt, std::strerror(EIO), 1},
      // The count is complete and right: it is kept beside the close's error.
      {"only the close fails", 0, ETXTBSY, 0, 2, std::strerror(ETXTBSY), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingCalls calls;
    calls.failReadAt = c.failReadNumber;
    calls.closeError = c.closeError;
    calls.openError = c.openError;
    const quorvale::ScopedSystemCalls scoped(calls);
    const quorvale::cli::CountOutcome outcome = quorvale::cli::CountSource(Posts(), options);
    EXPECT_EQ(outcome.count, c.count);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(calls.closes, c.closes);
    EXPECT_EQ(calls.opens, c.closes);
    // A code left over would make the next file's first CheckIo fail.
    EXPECT_EQ(quorvale::TakeIoCode(), 0);
  }
}

}  // namespace

namespace {

TEST(InSystemWordsTest, ErrorsReadAsTheSystemSaysThem) {
  const struct {
    const char* name;
    const quorvale::Exception& error;
    std::string words;
  } cases[] = {
      {"a missing file", quorvale::EInOutError(2, ENOENT), std::strerror(ENOENT)},
      {"a folder", quorvale::EInOutError(5, EISDIR), std::strerror(EISDIR)},
      {"a broken pipe", quorvale::EInOutError(31, EPIPE), std::strerror(EPIPE)},
      {"a misuse code has no errno", quorvale::EInOutError(104), "I/O error 104"},
      {"damaged data says what is wrong",
       quorvale::EInOutError(quorvale::kDataError, 0, "truncated xz data"), "truncated xz data"},
      {"the detail comes before an errno",
       quorvale::EInOutError(quorvale::kDataError, EIO, "corrupt gzip data"), "corrupt gzip data"},
      {"memory", quorvale::EOutOfMemory(), std::strerror(ENOMEM)},
      {"a count too large", quorvale::EIntOverflow(), std::strerror(EOVERFLOW)},
      {"any other error", quorvale::EAbort("Stopped"), "Stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorvale::cli::InSystemWords(c.error), c.words);
  }
}

}  // namespace
