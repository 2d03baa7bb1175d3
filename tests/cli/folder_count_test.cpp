// SPDX-License-Identifier: MIT
// Runs the real quorvale-count on a news spool and a Maildir made here: the
// walk of -r and -R, the globs, the order of the lines, the output forms and
// the messages and exit status of what cannot be counted.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "gtest/gtest.h"
#include "process_runner.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using quorvale::test::kCannotDropPrivileges;
using quorvale::test::ProcessOptions;
using quorvale::test::ProcessResult;
using quorvale::test::StandardOutput;

// Checks a command-line counter by exact comparison of its standard output, standard error and
// exit status. SetUp builds a fresh tree for each test, and a test may then add links, unreadable
// entries or a failing output. Cases are rows of FolderCase, which Expect expands, runs and
// compares. The temporary path is known only at run time, so rows hold "%D" until then. The
// article counts in SetUp feed the numbers in the later tables, so the two must change together.
constexpr const char* kCounter = QUORVALE_COUNT_BINARY;

// An article as a newsreader stores it, `posts` of them one after another.
std::string Articles(int posts, std::string_view lineEnd = "\r\n") {
  // Message-ID is never the first header, so each such line follows a line end of the chosen kind,
  // which is what the CRLF and LF cases tell apart. The numbers restart at 0 in each file, so
  // files repeat the same IDs; the totals expect lines to be added up, not distinct IDs.
  std::string text;
  for (int i = 0; i < posts; ++i) {
    text.append("Path: news.example!not-for-mail").append(lineEnd);
    text.append("From: someone@example.org").append(lineEnd);
    text.append("Message-ID: <").append(std::to_string(i)).append("@example.org>").append(lineEnd);
    text.append("Subject: Re: something").append(lineEnd).append(lineEnd);
    text.append("A body line.").append(lineEnd);
  }
  return text;
}

// One run of the counter and everything it must show; "%D" in the
// arguments, the working folder and the expected texts stands for the
// fixture's folder.
struct FolderCase {
  const char* name;
  std::vector<std::string> args;
  std::string workingFolder;
  // 2 wherever something could not be counted or written, even if other lines were printed; notes
  // and warnings alone leave 0.
  int status;
  std::string out;
  std::string err;
};

using quorvale::test::InFolder;

// Takes the system's own text for the error, so no platform's wording is fixed here. A "%D" in
// file passes through untouched for Expect to expand.
std::string Failed(const std::string& file, int error) {
  return "quorvale-count: " + file + ": " + std::strerror(error) + "\n";
}

class FolderCountTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<quorvale::test::TempFolder>("quorvale-folder-count-test");
    folder_ = temp_->Path().string();
    // Searchable by the ordinary user that a case runs as.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::others_read |
                                 fs::perms::others_exec | fs::perms::group_read |
                                 fs::perms::group_exec);
    // A news spool: a file an article, numbered, in a folder a group.
    Write("spool/comp.lang.c/1", Articles(1));
    Write("spool/comp.lang.c/2", Articles(1));
    // Tells byte order from numeric order: by number 10 would come last, by bytes it falls between
    // 1 and 2.
    Write("spool/comp.lang.c/10", Articles(1));
    Write("spool/misc.test/a,b", Articles(2));
    Write("spool/misc.test/with space", Articles(1));
    Write("spool/misc.test/line\nbreak", Articles(3));
    // Not valid UTF-8, and sorted last only if bytes are compared as unsigned.
    Write("spool/misc.test/\xff\xfe", Articles(1));
    // The one spool file with LF line ends: without --lf it counts 0 and gives a note, with --lf
    // it counts 1.
    Write("spool/misc.test/unix", Articles(1, "\n"));
    // A Maildir: names with ":" and ",".
    Write("Mail/cur/1234.M5P6.host:2,S", Articles(1, "\n"));
    Write("Mail/new/1235.M1P2.host:2,", Articles(1, "\n"));
    fs::create_directories(folder_ + "/Mail/tmp");
    // Nothing writes to the FIFO, so a walk that opened it for reading in the usual blocking way
    // would hang.
    ASSERT_EQ(mkfifo((folder_ + "/spool/fifo").c_str(), 0600), 0);
  }

  void Write(const std::string& name, std::string_view bytes) {
    fs::create_directories(fs::path(folder_ + "/" + name).parent_path());
    ASSERT_TRUE(quorvale::test::WriteFile(folder_ + "/" + name, bytes));
  }

  void Expect(const FolderCase& c, ProcessOptions options = {}) const {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(InFolder(arg, folder_));
    options.argv0 = "quorvale-count";
    options.workingFolder = InFolder(c.workingFolder, folder_);
    const ProcessResult run = quorvale::test::RunProcess(kCounter, args, options);
    ASSERT_EQ(run.failure, "");
    // Must come before the comparisons: this status means the switch of user failed, so the output
    // says nothing about the counter. Testing asOrdinaryUser keeps the same number from hiding a
    // failure in other cases.
    if (run.status == kCannotDropPrivileges && options.asOrdinaryUser) {
      GTEST_SKIP() << "cannot switch to an ordinary user to test file permissions";
    }
    EXPECT_EQ(run.out, InFolder(c.out, folder_));
    EXPECT_EQ(run.err, InFolder(c.err, folder_));
    EXPECT_EQ(run.status, c.status);
  }

  std::unique_ptr<quorvale::test::TempFolder> temp_;
  std::string folder_;
};

// The spool's lines, in byte order of the names: "1" "10" "2", then
// "\n" (in "line\nbreak") before " " and ",", 0xff last.
const std::string kSpoolLines =
    "%D/spool/comp.lang.c/1:1\n"
    "%D/spool/comp.lang.c/10:1\n"
    "%D/spool/comp.lang.c/2:1\n"
    "%D/spool/misc.test/a,b:2\n"
    "%D/spool/misc.test/line\nbreak:3\n"
    "%D/spool/misc.test/unix:0\n"
    "%D/spool/misc.test/with space:1\n"
    "%D/spool/misc.test/\xff\xfe:1\n";
// Goes to standard error while the count of 0 stays in kSpoolLines, so a full walk without --lf
// expects both.
const std::string kUnixNote =
    "quorvale-count: %D/spool/misc.test/unix: note: 1 more line begins with \"Message-ID:\" "
    "after a Unix (LF) line end; --lf counts it\n";

TEST_F(FolderCountTest, FoldersAreCountedFileByFileInByteOrder) {
  // Every number of threads gives the same lines in the same order.
  for (const char* threads : {"-j1", "-j2", "-j8"}) {
    SCOPED_TRACE(threads);
    // Built inside the loop because threads is part of each argument list. The operands case names
    // new before cur, the reverse of byte order, so sorting across operands would fail it.
    const FolderCase cases[] = {
        {"a folder without -r says -r counts it",
         {threads, "%D/spool"},
         "",
         2,
         "",
         "quorvale-count: %D/spool: Is a directory; -r counts the files below it\n"},
        {"-r counts each file below, the FIFO skipped",
         {threads, "-r", "%D/spool"},
         "",
         0,
         kSpoolLines,
         kUnixNote},
        {"a Maildir with --lf",
         {threads, "--lf", "--recursive", "%D/Mail"},
         "",
         0,
         "%D/Mail/cur/1234.M5P6.host:2,S:1\n%D/Mail/new/1235.M1P2.host:2,:1\n",
         ""},
        {"-r with no FILE counts the working folder without ./",
         {threads, "-r", "--lf"},
         "%D/Mail",
         0,
         "cur/1234.M5P6.host:2,S:1\nnew/1235.M1P2.host:2,:1\n",
         ""},
        {"operands in their order, folders and files mixed",
         {threads, "-r", "--lf", "%D/Mail/new", "%D/spool/comp.lang.c/2", "%D/Mail/cur"},
         "",
         0,
         "%D/Mail/new/1235.M1P2.host:2,:1\n%D/spool/comp.lang.c/2:1\n"
         "%D/Mail/cur/1234.M5P6.host:2,S:1\n",
         ""},
        {"-r with one FILE that is no folder prints the count alone",
         {threads, "-r", "%D/spool/misc.test/a,b"},
         "",
         0,
         "2\n",
         ""},
    };
    for (const FolderCase& c : cases) Expect(c);
  }
}

TEST_F(FolderCountTest, OutputForms) {
  // The sum of 10 is 3 from comp.lang.c plus 2 + 3 + 0 + 1 + 1 from misc.test; unix is reached
  // twice, by the walk and by name, so the note says 2. With --lf over the whole tree, unix adds 1
  // and the Maildir 2, which gives 13. The zero bytes are added as characters because a literal
  // converted to std::string ends at its first zero byte.
  const FolderCase cases[] = {
      {"--total prints the sum alone, its notes of the sum once",
       {"-r", "--total", "%D/spool", "%D/spool/misc.test/unix"},
       "",
       0,
       "10\n",
       "quorvale-count: note: 2 more lines begin with \"Message-ID:\" after a Unix (LF) line "
       "end; --lf counts them\n"},
      {"--total with -i and --lf", {"-r", "--lf", "-i", "--total", "%D"}, "", 0, "13\n", ""},
      {"--total with a file that fails prints the rest's sum and exits 2",
       {"-r", "--lf", "--total", "%D/Mail", "%D/missing"},
       "",
       2,
       "2\n",
       Failed("%D/missing", ENOENT)},
      {"--total of nothing counted is 0", {"-r", "--total", "%D/Mail/tmp"}, "", 0, "0\n", ""},
      {"-Z ends each name with a zero byte",
       {"-rZ", "--lf", "%D/Mail"},
       "",
       0,
       std::string("%D/Mail/cur/1234.M5P6.host:2,S") + '\0' + "1\n%D/Mail/new/1235.M1P2.host:2," +
           '\0' + "1\n",
       ""},
      {"-H names the one FILE",
       {"-H", "%D/spool/misc.test/a,b"},
       "",
       0,
       "%D/spool/misc.test/a,b:2\n",
       ""},
      {"--no-filename prints the counts alone",
       {"-r", "--lf", "--no-filename", "%D/Mail"},
       "",
       0,
       "1\n1\n",
       ""},
      {"the last of -H and --no-filename wins",
       {"--no-filename", "-H", "%D/spool/misc.test/a,b"},
       "",
       0,
       "%D/spool/misc.test/a,b:2\n",
       ""},
  };
  for (const FolderCase& c : cases) Expect(c);
}

TEST_F(FolderCountTest, GlobsChooseFilesAndFolders) {
  // --include filters files, not folders: comp.lang.c is entered although it does not match 1*. In
  // the second case the bracket glob drops names with a space, comma or newline, and unix goes by
  // its own pattern, which leaves one name.
  const FolderCase cases[] = {
      {"--include keeps the names that match",
       {"-r", "--include=1*", "%D/spool"},
       "",
       0,
       "%D/spool/comp.lang.c/1:1\n%D/spool/comp.lang.c/10:1\n",
       ""},
      {"--exclude and --exclude-dir leave names out",
       {"-r", "--exclude=*[ ,\n]*", "--exclude-dir=comp.*", "--exclude=unix", "%D/spool"},
       "",
       0,
       "%D/spool/misc.test/\xff\xfe:1\n",
       ""},
      {"--exclude-dir with a trailing slash",
       {"-r", "--lf", "--exclude-dir=cur/", "%D/Mail"},
       "",
       0,
       "%D/Mail/new/1235.M1P2.host:2,:1\n",
       ""},
      {"--exclude leaves out a FILE given by a part of its name",
       {"--exclude=misc.test/a,b", "%D/spool/misc.test/a,b", "%D/spool/comp.lang.c/1"},
       "",
       0,
       "%D/spool/comp.lang.c/1:1\n",
       ""},
      {"--exclude-dir does not leave out the working folder",
       {"-r", "--lf", "--exclude-dir=*", "--exclude-dir=.", "--include=*S"},
       "%D/Mail/cur",
       0,
       "1234.M5P6.host:2,S:1\n",
       ""},
  };
  for (const FolderCase& c : cases) Expect(c);
}

TEST_F(FolderCountTest, LinksAndLoops) {
  // Relative targets are resolved from the folder that holds the link, so alias is
  // spool/comp.lang.c and loop is misc.test itself.
  fs::create_directory_symlink("comp.lang.c", folder_ + "/spool/alias");
  fs::create_directory_symlink(".", folder_ + "/spool/misc.test/loop");
  fs::create_symlink("comp.lang.c/1", folder_ + "/spool/one");
  fs::create_directory_symlink("spool/comp.lang.c", folder_ + "/c-link");
  // alias sorts before comp.lang.c, so -R counts the folder under the link and warns at the real
  // name. Only folders are held to one visit: article 1 is counted again through the file link
  // one. In the last case loop sorts before unix, so its warning comes ahead of the note.
  const FolderCase cases[] = {
      {"-r follows no link below", {"-r", "%D/spool"}, "", 0, kSpoolLines, kUnixNote},
      {"-r follows a link given as FILE",
       {"-r", "%D/c-link"},
       "",
       0,
       "%D/c-link/1:1\n%D/c-link/10:1\n%D/c-link/2:1\n",
       ""},
      {"-R follows every link, and enters a folder once",
       {"-R", "--exclude-dir=misc.test", "%D/spool"},
       "",
       0,
       "%D/spool/alias/1:1\n%D/spool/alias/10:1\n%D/spool/alias/2:1\n%D/spool/one:1\n",
       "quorvale-count: warning: %D/spool/comp.lang.c: already counted as %D/spool/alias\n"},
      {"-R warns of a loop",
       {"-R", "%D/spool/misc.test"},
       "",
       0,
       "%D/spool/misc.test/a,b:2\n%D/spool/misc.test/line\nbreak:3\n"
       "%D/spool/misc.test/unix:0\n%D/spool/misc.test/with space:1\n"
       "%D/spool/misc.test/\xff\xfe:1\n",
       "quorvale-count: warning: %D/spool/misc.test/loop: recursive directory loop\n" + kUnixNote},
  };
  for (const FolderCase& c : cases) Expect(c);
}

TEST_F(FolderCountTest, WhatCannotBeReadIsReportedAndTheRestCounted) {
  Write("spool/locked/1", Articles(1));
  Write("spool/zz-unreadable", Articles(1));
  fs::permissions(folder_ + "/spool/locked", fs::perms::none);
  fs::permissions(folder_ + "/spool/zz-unreadable", fs::perms::none);
  // Searchable by the ordinary user.
  for (const char* name : {"/spool", "/spool/comp.lang.c", "/spool/misc.test"}) {
    // Replaces the whole mode; the other user needs read to list a folder and execute to reach
    // what is in it.
    fs::permissions(folder_ + name,
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  }
  ProcessOptions ordinary;
  // Root is not held back by permission bits, so as root both entries would be counted and no
  // EACCES seen.
  ordinary.asOrdinaryUser = true;
  Expect({"an unreadable folder and file fail; the others count",
          {"-r", "--exclude=unix", "%D/spool"},
          "",
          2,
          "%D/spool/comp.lang.c/1:1\n%D/spool/comp.lang.c/10:1\n%D/spool/comp.lang.c/2:1\n"
          "%D/spool/misc.test/a,b:2\n%D/spool/misc.test/line\nbreak:3\n"
          "%D/spool/misc.test/with space:1\n%D/spool/misc.test/\xff\xfe:1\n",
          Failed("%D/spool/locked", EACCES) + Failed("%D/spool/zz-unreadable", EACCES)},
         ordinary);
}

TEST_F(FolderCountTest, OutputThatFailsStopsTheWalk) {
  ProcessOptions full;
  // Writes to /dev/full fail with ENOSPC. A full walk with these arguments also gives the LF note,
  // but here the write error must be the only message.
  full.output = StandardOutput::DevFull;
  Expect({"a full disk", {"-r", "%D/spool"}, "", 2, "", Failed("write error", ENOSPC)}, full);
}

}  // namespace
