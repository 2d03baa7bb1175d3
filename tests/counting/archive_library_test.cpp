// SPDX-License-Identifier: MIT
// libarchive, loaded at run time: found when there, missed when not, and
// never loaded for a plain export.
#include "archive_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "export_writer.h"
#include "memory_calls.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "quorvale/system_calls.h"

namespace quorvale {
namespace {

TEST(ArchiveLibraryTest, LoadsEveryFunctionOrNone) {
  const std::optional<ArchiveLibrary> library =
      detail::LoadArchiveLibrary(detail::kArchiveLibraryFile);
  ASSERT_TRUE(library);
  archive* const reader = library->readNew();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(library->supportFormatTar(reader), ARCHIVE_OK);
  EXPECT_EQ(library->readFree(reader), ARCHIVE_OK);
  EXPECT_FALSE(detail::LoadArchiveLibrary("libquorvale-no-such-library.so.1"));
  // A library without libarchive's functions.
  EXPECT_FALSE(detail::LoadArchiveLibrary("libm.so.6"));
}

// Whether libarchive is loaded in this process, without loading it.
bool ArchiveLibraryLoaded() {
  return ::dlopen(detail::kArchiveLibraryFile, RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

TEST(ArchiveLibraryTest, APlainExportIsCountedWithoutLoadingIt) {
  // In a process of its own, forked from one that has not loaded it: CTest
  // runs each test in a process of its own, but a run of the whole program
  // may have loaded it in an earlier test.
  if (ArchiveLibraryLoaded()) GTEST_SKIP() << "an earlier test of this process loaded it";
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const test::MadeExport made = test::MakeExport({20000, test::LineEnds::CrLf, 1});
    test::MemoryCalls calls(made.bytes);
    int status = 0;
    {
      const ScopedSystemCalls use(calls);
      LineReader reader;
      reader.Open("memory");
      if (CountMessageIds(reader) != made.count) status |= 1;
      reader.Close();
      TakeIoCode();
    }
    if (ArchiveLibraryLoaded()) status |= 2;
    ArchiveLibrary::Get();
    if (!ArchiveLibraryLoaded()) status |= 4;
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the count was wrong";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the plain count loaded libarchive";
  EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "Get did not load it";
}

}  // namespace
}  // namespace quorvale
