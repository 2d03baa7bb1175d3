// SPDX-License-Identifier: MIT
// Runs the real quorvale-count with -u: each distinct Message-ID counted
// once, for each file, each member and over the whole run, from files,
// archives, folders and standard input.
#include <string>
#include <vector>

#include "files.h"
#include "gtest/gtest.h"
#include "process_runner.h"
#include "temp_folder.h"

namespace {

using quorvale::test::ProcessOptions;
using quorvale::test::ProcessResult;
using quorvale::test::RunProcess;
using quorvale::test::TempFolder;
using quorvale::test::WriteFile;

constexpr const char* kCounter = QUORVALE_COUNT_BINARY;

// a.txt: <1@x>, <2@x> folded onto the next line, <1@x> again and a marker
// with no value: 4 lines, 3 posts. b.txt: <1@x> (a.txt's), <3@x>, and a
// marker with no value of its own: 3 lines, 3 posts. Both together: <1@x>,
// <2@x>, <3@x> and the two without a value, 5 posts.
constexpr const char* kA =
    "Message-ID: <1@x>\r\nSubject: one\r\n\r\nbody\r\n"
    "Message-ID:\r\n\t<2@x>\r\n\r\n"
    "Message-ID: <1@x>\r\n\r\n"
    "Message-ID: none\r\n";
constexpr const char* kB = "Message-ID: <1@x>\r\nMessage-ID:  <3@x> (c)\r\nMessage-ID:\r\n";

class UniqueTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFile(PathOf("a.txt"), kA));
    ASSERT_TRUE(WriteFile(PathOf("b.txt"), kB));
    ProcessOptions options;
    options.workingFolder = folder_.Path().string();
    const ProcessResult made =
        RunProcess("/bin/sh",
                   {"-ec",
                    "mkdir -p spool/g1 spool/g2 && cp a.txt spool/g1/1 && cp b.txt spool/g2/1 && "
                    "tar cf ab.tar a.txt b.txt && gzip -k ab.tar"},
                   options);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  std::string PathOf(const std::string& name) const { return (folder_.Path() / name).string(); }

  ProcessResult Count(const std::vector<std::string>& args, const std::string& input = {}) {
    ProcessOptions options;
    options.workingFolder = folder_.Path().string();
    options.input = input;
    return RunProcess(kCounter, args, options);
  }

  TempFolder folder_;
};

TEST_F(UniqueTest, EachPostCountsOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"the lines, for comparison", {"a.txt", "b.txt"}, "", "a.txt:4\nb.txt:3\n"},
      {"each file its own posts", {"-u", "a.txt", "b.txt"}, "", "a.txt:3\nb.txt:3\n"},
      {"one total over every file", {"-u", "--total", "a.txt", "b.txt"}, "", "5\n"},
      {"the same file twice holds no new post", {"-u", "--total", "a.txt", "a.txt"}, "", "4\n"},
      {"an archive's members, and each member's own",
       {"-u", "--members", "ab.tar.gz"},
       "",
       "ab.tar.gz{a.txt}:3\nab.tar.gz{b.txt}:3\n"},
      {"an archive as a whole", {"-u", "ab.tar.gz"}, "", "5\n"},
      {"a folder, file by file and in total",
       {"-u", "-r", "spool"},
       "",
       "spool/g1/1:3\nspool/g2/1:3\n"},
      {"a folder and an archive of the same posts",
       {"-u", "-r", "--total", "spool", "ab.tar"},
       "",
       "7\n"},
      {"standard input", {"-u"}, kA, "3\n"},
      {"with Unix line ends the folded value is still one",
       {"-u", "--lf"},
       "Message-ID:\n <9@x>\nMessage-ID: <9@x>\n",
       "1\n"},
      {"-i finds the field in any case",
       {"-u", "-i"},
       "message-id: <1@x>\r\nMessage-ID: <1@x>\r\n",
       "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult run = Count(c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

}  // namespace
