// SPDX-License-Identifier: MIT
// The pending code, CheckIo, the message table and the full-stop rule.
#include "quorvale/io_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "full_stop_rows.h"
#include "quorvale/io_messages.h"

namespace quorvale {
namespace {

TEST(IoCheckTest, NothingPendingReturns) {
  // The tests here share one thread and so one slot. Each test that leaves a code has to take it
  // or raise it before it ends, or this check could fail.
  ASSERT_EQ(PendingIoCode(), 0);
  EXPECT_NO_THROW(CheckIo());
}

TEST(IoCheckTest, SuccessNeverClearsAPendingCode) {
  LeaveIoCode(5);
  // Reporting success while a code is pending changes nothing, so a run of calls can be checked
  // once at its end. PendingIoCode only looks, while TakeIoCode also empties the slot.
  LeaveIoCode(0);
  EXPECT_EQ(PendingIoCode(), 5);
  EXPECT_EQ(TakeIoCode(), 5);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST(IoCheckTest, LaterFailureOverwritesAnEarlierOne) {
  LeaveIoCode(5);
  LeaveIoCode(1117);
  EXPECT_EQ(TakeIoCode(), 1117);
}

TEST(IoCheckTest, TheErrnoTravelsWithItsCode) {
  LeaveIoCode(1117, EIO);
  // The EACCES given with code 0 is dropped along with it.
  LeaveIoCode(0, EACCES);
  EXPECT_EQ(PendingErrno(), EIO) << "success leaves the failure's errno";
  // A misuse code after a system failure has no errno of its own.
  LeaveIoCode(104);
  // A new failure replaces both values. If the old errno stayed, code 104 would be reported with
  // an EIO that had nothing to do with it.
  EXPECT_EQ(PendingErrno(), 0);
  LeaveIoCode(5, EACCES);
  try {
    CheckIo();
    // Reached only when nothing was thrown. Without this line, a CheckIo that returned quietly
    // would skip the checks in the handler and pass.
    ADD_FAILURE() << "CheckIo returned";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.IoCode(), 5);
    EXPECT_EQ(error.SystemError(), EACCES);
    EXPECT_EQ(error.ErrorText(), "File access denied") << "the text goes by the code alone";
  }
  EXPECT_EQ(PendingErrno(), 0);
  LeaveIoCode(2, ENOENT);
  EXPECT_EQ(TakeIoCode(), 2);
  EXPECT_EQ(PendingErrno(), 0) << "taken with the code";
}

TEST(IoCheckTest, PendingCodesRaiseWithTheirTexts) {
  struct Row {
    IoCode code;
    const char* text;
  };
  // Codes 2 to 5 have texts of their own, and 1 and 6 test the neighbours on either side. The last
  // row is the smallest int, written as a subtraction because 2147483648 alone does not fit an
  // int.
  const Row rows[] = {
      {2, "File not found"},      {3, "Invalid filename"},
      {4, "Too many open files"}, {5, "File access denied"},
      {1, "I/O error 1"},         {6, "I/O error 6"},
      {32, "I/O error 32"},       {103, "I/O error 103"},
      {104, "I/O error 104"},     {1117, "I/O error 1117"},
      {-1, "I/O error -1"},       {-2147483647 - 1, "I/O error -2147483648"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    LeaveIoCode(row.code);
    try {
      CheckIo();
      ADD_FAILURE() << "CheckIo returned";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.IoCode(), row.code);
      EXPECT_EQ(error.ErrorText(), row.text);
      EXPECT_STREQ(error.what(), row.text);
      EXPECT_EQ(error.SystemError(), 0);
    }
    EXPECT_EQ(PendingIoCode(), 0) << "the code is taken";
  }
}

TEST(IoCheckTest, EveryCodeIsAnInOutErrorNeverAnotherClass) {
  LeaveIoCode(8);  // not enough memory, on Windows
  EXPECT_THROW(CheckIo(), EInOutError);
}

TEST(IoCheckTest, StringTableHoldsEachFixedText) {
  struct Row {
    int id;
    std::string_view text;
  };
  // These are the stored patterns, with their placeholders unfilled. The number goes into "%d"
  // only when IoErrorText builds a message.
  const Row rows[] = {
      {SExceptionInModule, "Exception %s in module %s at %p.\n%s%s"},
      {SApplicationError, "Application Error"},
      {SInOutError, "I/O error %d"},
      {SFileNotFound, "File not found"},
      {SInvalidFilename, "Invalid filename"},
      {STooManyOpenFiles, "Too many open files"},
      {SAccessDenied, "File access denied"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("string " + std::to_string(row.id));
    EXPECT_EQ(LoadResString(row.id), row.text);
  }
  // An id without a string gives empty text rather than an error.
  EXPECT_EQ(LoadResString(12345), "");
}

TEST(IoCheckTest, MessageTableGivesEachCodeItsStringAndText) {
  struct Row {
    IoCode code;
    int stringId;
    std::string_view text;
  };
  // The codes with a text of their own, in the table's order, then others.
  const Row own[] = {
      {2, SFileNotFound, "File not found"},
      {3, SInvalidFilename, "Invalid filename"},
      {4, STooManyOpenFiles, "Too many open files"},
      {5, SAccessDenied, "File access denied"},
  };
  const Row others[] = {
      {1, SInOutError, "I/O error 1"},
      {6, SInOutError, "I/O error 6"},
      {-2, SInOutError, "I/O error -2"},
  };
  // This must stop the test on a mismatch, because the loop below indexes both arrays by the
  // length of one.
  ASSERT_EQ(std::size(IoErrorMessages), std::size(own));
  for (std::size_t i = 0; i < std::size(own); ++i) {
    EXPECT_EQ(IoErrorMessages[i].code, own[i].code);
    EXPECT_EQ(IoErrorMessages[i].stringId, own[i].stringId);
  }
  // The two arrays differ in length and therefore in type, so spans let one loop cover both.
  for (const auto& rows : {std::span<const Row>(own), std::span<const Row>(others)}) {
    for (const Row& row : rows) {
      SCOPED_TRACE("code " + std::to_string(row.code));
      EXPECT_EQ(IoMessageId(row.code), row.stringId);
      EXPECT_EQ(IoErrorText(row.code), row.text);
    }
  }
}

TEST(IoCheckTest, EachThreadHasItsOwnSlot) {
  LeaveIoCode(2);
  // Starts at a value the empty slot does not give, so a 0 afterwards shows that the thread ran
  // and read a slot of its own.
  IoCode seenByOtherThread = -1;
  // Joining in the same statement ensures the write is done before the value is read.
  std::thread([&] { seenByOtherThread = PendingIoCode(); }).join();
  EXPECT_EQ(seenByOtherThread, 0);
  EXPECT_EQ(TakeIoCode(), 2);
}

TEST(ErrorsTest, FullStopIsAddedAfterBytesAboveTheFullStop) {
  for (const test::FullStopRow& row : test::kFullStopRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WithFullStop(row.text), row.shown);
  }
}

TEST(ErrorsTest, ClassesCarryTheirNamesAndTexts) {
  EXPECT_EQ(EOutOfMemory().ErrorText(), "Out of memory");
  EXPECT_EQ(EOutOfMemory().ClassName(), "EOutOfMemory");
  EXPECT_EQ(EIntOverflow().ErrorText(), "Integer overflow");
  // Built directly from a code, so the pending slot is not involved.
  EXPECT_EQ(EInOutError(2).ClassName(), "EInOutError");
  EXPECT_EQ(EAbort().ClassName(), "EAbort");
  EXPECT_EQ(Exception("x").ClassName(), "Exception");
}

}  // namespace
}  // namespace quorvale
