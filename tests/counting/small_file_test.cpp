// SPDX-License-Identifier: MIT
// A small regular file that one read holds: counted with no second fstat
// and no read-ahead advice, and still whole when it grows after that read or
// when a read is cut short before its end.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "file_source.h"
#include "files.h"
#include "gtest/gtest.h"
#include "quorvale/run_count.h"
#include "quorvale/system_calls.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

// The real calls, counted; can append to the file after its first read, or
// cut every read to at most `mostPerRead` bytes.
class WatchedCalls : public SystemCalls {
 public:
  std::string appendAfterFirstRead;
  std::string path;
  std::size_t mostPerRead = 0;
  int fstats = 0;
  int advice = 0;
  int reads = 0;

  int Fstat(int fd, struct stat* info) override {
    ++fstats;
    return SystemCalls::Fstat(fd, info);
  }
  int Fadvise(int fd, off_t offset, off_t length, int how) override {
    ++advice;
    return SystemCalls::Fadvise(fd, offset, length, how);
  }
  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (mostPerRead != 0 && size > mostPerRead) size = mostPerRead;
    const ssize_t got = SystemCalls::Pread(fd, buffer, size, offset);
    if (++reads == 1 && !appendAfterFirstRead.empty()) {
      const int out = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      EXPECT_EQ(::write(out, appendAfterFirstRead.data(), appendAfterFirstRead.size()),
                static_cast<ssize_t>(appendAfterFirstRead.size()));
      ::close(out);
    }
    return got;
  }
};

class SmallFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::WriteFile(path_, "Message-ID: 1\r\nMessage-ID: 2\r\n"));
  }

  test::TempFolder folder_{"quorvale-small-file-test"};
  const std::string path_ = folder_.File("post");
};

TEST_F(SmallFileTest, OneReadHoldsItAndTheEndIsStillReadFor) {
  WatchedCalls calls;
  const ScopedSystemCalls scoped(calls);
  EXPECT_EQ(RunCount(path_), 2);
  // The open's fstat alone; the read that met the end, and the one after it.
  EXPECT_EQ(calls.fstats, 1);
  EXPECT_EQ(calls.advice, 0);
  EXPECT_EQ(calls.reads, 2);
}

TEST_F(SmallFileTest, WhatTheFileGainsAfterTheFirstReadIsCounted) {
  WatchedCalls calls;
  calls.path = path_;
  calls.appendAfterFirstRead = "Message-ID: 3\r\n";
  const ScopedSystemCalls scoped(calls);
  EXPECT_EQ(RunCount(path_), 3);
}

TEST_F(SmallFileTest, AReadCutShortBeforeTheEndIsNoEnd) {
  WatchedCalls calls;
  calls.mostPerRead = 7;
  const ScopedSystemCalls scoped(calls);
  IoFailure failure;
  const std::unique_ptr<FileSource> source =
      FileSource::Open(path_, StandardInput::AsGiven, {}, failure);
  ASSERT_TRUE(source);
  char buffer[64];
  ASSERT_EQ(source->Read(buffer, sizeof buffer).size, 7u);
  // Fewer than asked, but short of the size at the open: the system is asked.
  const int fstatsBefore = calls.fstats;
  EXPECT_EQ(source->SizeNow(), 30u);
  EXPECT_EQ(calls.fstats, fstatsBefore + 1);
  source->AdviseSequential();
  EXPECT_EQ(calls.advice, 1);
  std::size_t got = 7;
  for (std::size_t read = 1; read != 0; got += read)
    read = source->Read(buffer, sizeof buffer).size;
  EXPECT_EQ(got, 30u);
  // The read that gave nothing met the end: no system call is needed.
  EXPECT_EQ(source->SizeNow(), 30u);
  EXPECT_EQ(calls.fstats, fstatsBefore + 1);
  source->AdviseSequential();
  EXPECT_EQ(calls.advice, 1);
  // Moved back, the file is read again, and its end is not yet met.
  source->MoveTo(0);
  EXPECT_EQ(source->SizeNow(), 30u);
  EXPECT_EQ(calls.fstats, fstatsBefore + 2);
}

}  // namespace
}  // namespace quorvale
