// SPDX-License-Identifier: MIT
// The test support itself: a helper that lies would let faults through every
// suite that uses it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "descriptors.h"
#include "files.h"
#include "full_stop_rows.h"
#include "gtest/gtest.h"
#include "plain_lines.h"
#include "process_runner.h"
#include "standard_input.h"
#include "temp_folder.h"

namespace quorvale::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Each row pairs raw bytes with the lines expected from them. CR ends a line and an LF right after
// it belongs to the same end, so "a\r\r\nb" gives "a", "" and "b". The last row's literal is in
// two pieces because a hex escape would otherwise take the following "a" as another digit.
TEST(PlainLinesTest, SplitsByTheLineRules) {
  const struct {
    const char* name;
    std::string_view data;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"empty", "", {}},
      {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR lines, last without an end", "a\rb", {"a", "b"}},
      {"a lone LF is an ordinary byte", "a\nb\n\rc", {"a\nb\n", "c"}},
      {"CR CR LF is an empty line between", "a\r\r\nb", {"a", "", "b"}},
      {"CR LF LF: the second LF starts a line", "a\r\n\nb", {"a", "\nb"}},
      {"byte 26 ends the data", "a\r\nb\x1a\r\nc", {"a", "b"}},
      {"byte 26 first",
       "\x1a"
       "a\r\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitLines(c.data), c.lines);
  }
  // The first and last lines count. The second starts with a space and the third is spelled "Id",
  // so the match has to be case-sensitive and at the start of the line.
  EXPECT_EQ(CountMarkerLines("Message-ID: a\r Message-ID:\rMessage-Id:\rMessage-ID:"sv), 2);
}

// Qt Test refuses a table with two rows of one name; a shown text is the
// text itself or the text with one full stop.
TEST(FullStopRowsTest, NamesAreUniqueAndShownTextsKeepTheText) {
  std::set<std::string_view> names;
  for (const FullStopRow& row : kFullStopRows) {
    SCOPED_TRACE(row.name);
    // insert reports false for a name already in the set, and EXPECT lets the loop go on, so one
    // run shows every repeated name.
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate name";
    EXPECT_TRUE(row.shown == row.text || row.shown == std::string(row.text) + ".");
  }
}

TEST(TempFolderTest, IsRemovedWithEverythingInIt) {
  // Declared outside the block so that the path is still known after the destructor has run.
  fs::path kept;
  {
    const TempFolder folder("quorvale-support-test");
    kept = folder.Path();
    ASSERT_TRUE(fs::is_directory(kept));
    ASSERT_TRUE(WriteFile(folder.File("a.txt"), "x"));
    fs::create_directory(kept / "locked");
    ASSERT_TRUE(WriteFile((kept / "locked" / "b.txt").string(), "y"));
    // An ordinary user can neither list nor empty a folder with no permissions, so the destructor
    // has to give the owner's back before it removes "locked" and b.txt.
    fs::permissions(kept / "locked", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(FilesTest, WritesAndReadsEveryByte) {
  const TempFolder folder("quorvale-support-test");
  // The s suffix keeps all 8 bytes; a string built from a plain literal would stop at the zero
  // byte, after 3.
  const std::string bytes = "a\r\n\0\x1a\xff\nb"s;
  ASSERT_TRUE(WriteFile(folder.File("f"), bytes));
  EXPECT_EQ(ReadFile(folder.File("f")), bytes);
  ASSERT_TRUE(WriteFile(folder.File("f"), "short"));
  EXPECT_EQ(ReadFile(folder.File("f")), "short") << "an existing file is truncated";
}

TEST(FilesTest, ReportsFailures) {
  const TempFolder folder("quorvale-support-test");
  EXPECT_FALSE(WriteFile(folder.File("missing/f"), "x"));
  // On Linux /dev/full opens normally and fails each write for lack of space, so this covers a
  // failure after a successful open, unlike the missing folder above.
  EXPECT_FALSE(WriteFile("/dev/full", "x"));
  EXPECT_FALSE(ReadFile(folder.File("missing")).has_value());
}

// Identifies the file open on descriptor 0.
std::pair<dev_t, ino_t> StandardInputIdentity() {
  struct stat info {};
  // With descriptor 0 closed the result is a pair of zeros, so comparing before and after also
  // works when the tests start without standard input.
  if (fstat(0, &info) != 0) return {};
  return {info.st_dev, info.st_ino};
}

TEST(RedirectedStandardInputTest, ReadsTheFileAndGivesTheOriginalBack) {
  const TempFolder folder("quorvale-support-test");
  ASSERT_TRUE(WriteFile(folder.File("in.txt"), "given"));
  const auto before = StandardInputIdentity();
  {
    const RedirectedStandardInput redirect =
        RedirectedStandardInput::FromFile(folder.File("in.txt"));
    ASSERT_TRUE(redirect.Ok());
    // The zeros after the 5 bytes read end the text for the string_view below.
    char buffer[16] = {};
    EXPECT_EQ(read(0, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string_view(buffer), "given");
  }
  EXPECT_EQ(StandardInputIdentity(), before);
  {
    const RedirectedStandardInput redirect = RedirectedStandardInput::Closed();
    ASSERT_TRUE(redirect.Ok());
    // Asking for the descriptor's flags fails with -1 when nothing is open there.
    EXPECT_EQ(fcntl(0, F_GETFD), -1);
  }
  EXPECT_EQ(StandardInputIdentity(), before);
  // The temporary is destroyed at the end of this statement; the next check shows that a failed
  // open left descriptor 0 as it was.
  EXPECT_FALSE(RedirectedStandardInput::FromFile(folder.File("missing")).Ok());
  EXPECT_EQ(StandardInputIdentity(), before);
}

TEST(OpenDescriptorsTest, CountsDescriptorsOfAFileAndInAll) {
  const TempFolder folder("quorvale-support-test");
  const std::string path = folder.File("f.txt");
  ASSERT_TRUE(WriteFile(path, "x"));
  // The test program has descriptors of its own open, so the total is a baseline and later checks
  // look only at the difference from it.
  const int all = OpenDescriptors();
  ASSERT_GT(all, 0);
  // Zero here also shows that WriteFile closed the file.
  EXPECT_EQ(OpenDescriptors(path), 0);
  const int first = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int second = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Two separate opens of one file count as two, since descriptors are counted, not files.
  EXPECT_EQ(OpenDescriptors(path), 2);
  // A path with a detour names the same file.
  EXPECT_EQ(OpenDescriptors(folder.File("./f.txt")), 2);
  EXPECT_EQ(OpenDescriptors(), all + 2);
  close(first);
  close(second);
  EXPECT_EQ(OpenDescriptors(path), 0);
  EXPECT_EQ(OpenDescriptors(), all);
}

TEST(RunProcessTest, FeedsInputAndCollectsOutputsAndStatus) {
  const TempFolder folder("quorvale-support-test");
  ASSERT_TRUE(WriteFile(folder.File("in.txt"), "from a file"));
  // cat copies the input to standard output, while standard error gets $0, which is argv[0] under
  // sh -c, followed at once by the working folder. Status 3 tells a script that ran to its end
  // from one that failed earlier.
  const std::string script = "cat; printf '%s' \"$0\" >&2; pwd >&2; exit 3";
  // More than a pipe holds, both ways, so that feeding and draining must interleave.
  const std::string big(1 << 20, 'b');
  const struct {
    const char* name;
    ProcessOptions options;
    std::string out;
    std::string errStart;
  } cases[] = {
      {"input through a pipe", {.input = big}, big, "sh"},
      {"no input", {}, "", "sh"},
      {"input from a file", {.inputFile = folder.File("in.txt")}, "from a file", "sh"},
      {"working folder and argv[0]",
       {.workingFolder = folder.Path().string(), .argv0 = "named"},
       "",
       "named" + folder.Path().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = RunProcess("/bin/sh", {"-c", script}, c.options);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, c.out);
    // rfind from position 0 is a test for a prefix. Rows without a working folder can name only
    // the start, "sh", because the path that pwd adds depends on where the tests run.
    EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
  }
}

TEST(RunProcessTest, StandardOutputFullOrClosed) {
  // The second echo runs only when the first cannot write, so "failed" on standard error proves
  // that the child really met a broken standard output.
  const std::string script = "echo x || echo failed >&2";
  const ProcessResult full =
      RunProcess("/bin/sh", {"-c", script}, {.output = StandardOutput::DevFull});
  EXPECT_EQ(full.out, "");
  EXPECT_NE(full.err.find("failed"), std::string::npos);
  const ProcessResult closed =
      RunProcess("/bin/sh", {"-c", script}, {.output = StandardOutput::Closed});
  EXPECT_NE(closed.err.find("failed"), std::string::npos);
}

TEST(RunProcessTest, ChildThatStopsReadingOrDiesIsReported) {
  // The child exits without reading, and 1 MiB is more than the pipe holds, so the feeding side
  // meets a closed pipe. That must neither kill the test program through SIGPIPE nor count as a
  // failure to run.
  const ProcessResult early =
      RunProcess("/bin/sh", {"-c", "exit 0"}, {.input = std::string(1 << 20, 'x')});
  EXPECT_EQ(early.failure, "");
  EXPECT_EQ(early.status, 0);
  const ProcessResult killed = RunProcess("/bin/sh", {"-c", "kill -KILL $$"});
  // Death by a signal is given as the shell does it, 128 plus the signal number: 137 for SIGKILL,
  // which is 9.
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const ProcessResult missing = RunProcess("/nonexistent/program", {});
  EXPECT_NE(missing.failure, "");
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one from a program that
  // ran.
  EXPECT_EQ(missing.status, -1);
}

}  // namespace
}  // namespace quorvale::test
