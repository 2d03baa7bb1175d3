// SPDX-License-Identifier: MIT
// Runs the real quorvale-count with --members on archives that the real
// tools make at test time: a line for each member, named as ugrep names it,
// nested members, archives with no member, plain files beside them, -Z, and
// the options it cannot go with.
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

class MembersTest : public testing::Test {
 protected:
  void SetUp() override {
    // 2 posts, 1 post, and 3 in another case (-i counts them).
    ASSERT_TRUE(WriteFile(PathOf("a.txt"), "Message-ID: <1@a>\r\nbody\r\nMessage-ID: <2@a>\r\n"));
    ASSERT_TRUE(WriteFile(PathOf("b{x}.txt"), "Message-ID: <3@a>\r\n"));
    ASSERT_TRUE(WriteFile(PathOf("c.txt"),
                          "Message-Id: <4@a>\r\nMessage-Id: <5@a>\r\nMESSAGE-ID: <6@a>\r\n"));
    Make(
        "tar cf in.tar a.txt c.txt && zip -q nested.zip in.tar 'b{x}.txt' && "
        "gzip -k in.tar && tar cf empty.tar -T /dev/null && gzip -k a.txt && "
        "tar cf gz.tar a.txt.gz");
  }

  std::string PathOf(const std::string& name) const { return (folder_.Path() / name).string(); }

  void Make(const std::string& command) {
    ProcessOptions options;
    options.workingFolder = folder_.Path().string();
    const ProcessResult made = RunProcess("/bin/sh", {"-ec", command}, options);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  ProcessResult Count(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.workingFolder = folder_.Path().string();
    return RunProcess(kCounter, args, options);
  }

  TempFolder folder_;
};

TEST_F(MembersTest, EachMemberHasItsLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"a tar, compressed", {"--members", "in.tar.gz"}, "in.tar.gz{a.txt}:2\nin.tar.gz{c.txt}:0\n"},
      {"a tar in a zip, and a brace in a name",
       {"--members", "nested.zip"},
       "nested.zip{in.tar}{a.txt}:2\nnested.zip{in.tar}{c.txt}:0\nnested.zip{b{x}.txt}:1\n"},
      {"the rules apply to each member",
       {"--members", "-i", "in.tar"},
       "in.tar{a.txt}:2\nin.tar{c.txt}:3\n"},
      {"a gzip member is named by its tar", {"--members", "gz.tar"}, "gz.tar{a.txt.gz}:2\n"},
      {"an archive with no member, a compressed export and a plain file",
       {"--members", "empty.tar", "a.txt.gz", "b{x}.txt"},
       "empty.tar:0\na.txt.gz:2\nb{x}.txt:1\n"},
      {"one plain file is named too", {"--members", "a.txt"}, "a.txt:2\n"},
      {"-Z ends each name with a zero byte",
       {"--members", "-Z", "in.tar"},
       std::string("in.tar{a.txt}\0"
                   "2\nin.tar{c.txt}\0"
                   "0\n",
                   32)},
      {"--total adds the members up", {"--members", "--total", "nested.zip", "in.tar"}, "5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In one pass, and a zip's members side by side.
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string("-j ") + threads);
      std::vector<std::string> args{"-j", threads};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ProcessResult run = Count(args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.out);
    }
  }
}

TEST_F(MembersTest, DamagedArchiveGivesNoMemberLine) {
  // The tar is cut inside its second member: no line of it may stand.
  Make("head -c 1100 in.tar > cut.tar");
  const ProcessResult run = Count({"--members", "cut.tar", "a.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "a.txt:2\n");
  EXPECT_NE(run.err.find("cut.tar: "), std::string::npos) << run.err;
}

TEST_F(MembersTest, NoFilenameIsRefused) {
  const ProcessResult run = Count({"--members", "--no-filename", "in.tar"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--no-filename"), std::string::npos) << run.err;
}

}  // namespace
