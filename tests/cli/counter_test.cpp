// SPDX-License-Identifier: MIT
// Runs the real quorvale-count binary on real files and checks what a user
// sees: the output, the messages on standard error and the exit status.
#include <fcntl.h>
#include <signal.h>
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
using quorvale::test::TempFolder;

// The build must define this macro as a string literal holding the path of the binary under test.
constexpr const char* kCounter = QUORVALE_COUNT_BINARY;

// Bytes to feed to the counter's standard input; they may include zero bytes, since the string
// carries its own length.
ProcessOptions WithInput(std::string input) {
  ProcessOptions options;
  options.input = std::move(input);
  return options;
}

// Standard input comes from an opened file instead of from bytes in memory. A "%D" in the path is
// replaced by ExpectRun, not here.
ProcessOptions WithInputFile(std::string path) {
  ProcessOptions options;
  options.inputFile = std::move(path);
  return options;
}

// Chooses where standard output goes, so that a case can make the counter's writes fail.
ProcessOptions WithOutput(StandardOutput output) {
  ProcessOptions options;
  options.output = output;
  return options;
}

// For cases that name files relative to the folder, such as -x. ExpectRun turns "%D" into the real
// path; options handed straight to RunCounter are not expanded.
ProcessOptions InFixtureFolder() {
  ProcessOptions options;
  options.workingFolder = "%D";
  return options;
}

// Needed where file modes matter. If the switch of user is impossible, the run ends with
// kCannotDropPrivileges and ExpectRun skips the case.
ProcessOptions AsOrdinaryUser() {
  ProcessOptions options;
  options.asOrdinaryUser = true;
  return options;
}

// Runs the counter with `args`, feeding `options.input` and collecting both
// outputs until it ends.
ProcessResult RunCounter(const std::vector<std::string>& args, ProcessOptions options = {}) {
  // The expected messages begin with this plain name, so the counter is started under it and not
  // under the path the build gave.
  options.argv0 = "quorvale-count";
  ProcessResult result = quorvale::test::RunProcess(kCounter, args, options);
  // This is a failure of running the process at all, as opposed to an exit status of the counter.
  // The check is not fatal, so the caller still gets the result and its own checks add detail.
  EXPECT_EQ(result.failure, "");
  return result;
}

using quorvale::test::InFolder;

// Gives each test a new folder holding the same small set of files, and runs the counter on them
// as a separate process. Most tests are tables of CounterCase: ExpectRun puts the real folder in
// place of "%D", calls RunCounter and compares output, messages and status exactly. A test that
// needs other files writes them into the folder first.
class CounterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A counter that exits before reading all its input must not kill the tests.
    signal(SIGPIPE, SIG_IGN);
  }

  // The expected counts in the tables depend on these exact bytes: posts.txt counts 3, none.txt 0,
  // -x 1, the oddly named file 2. A change here has to be followed through every table that names
  // the file.
  void SetUp() override {
    temp_ = std::make_unique<TempFolder>("quorvale-count-test");
    folder_ = temp_->Path();
    // Searchable by the ordinary user that some cases run as.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    // The third post has no line end, so each count of 3 also shows that an unfinished last line
    // is counted.
    ASSERT_TRUE(
        WriteFile(folder_ / "posts.txt",
                  "Message-ID: <1@a>\r\nSubject: x\r\n\r\nMessage-ID: <2@a>\r\nMessage-ID: <3@a>"));
    // The first line differs from the marker in case only, so -i would count it. The second starts
    // with a space and counts under no rule. That is why the note on this file speaks of 1 more
    // line, not 2.
    ASSERT_TRUE(WriteFile(folder_ / "none.txt", "Message-Id: <1@a>\r\n Message-ID: <2@a>\r\n"));
    // A name that reads like an option, for the cases about -- and ./ in front of it.
    ASSERT_TRUE(WriteFile(folder_ / "-x", "Message-ID: <dash@a>\r\n"));
    // The name holds a colon, a space and the byte 255, which is not valid UTF-8, so any
    // re-encoding or quoting of names in the output would show. The lines end in CR alone.
    ASSERT_TRUE(WriteFile(folder_ / "odd:\xff name.txt", "Message-ID: 1\rMessage-ID: 2\r"));
    ASSERT_TRUE(WriteFile(folder_ / "locked.txt", "Message-ID: <1@a>\r\n"));
    // Taken away only after the file is written, since mode 000 would refuse the write to an
    // ordinary user.
    fs::permissions(folder_ / "locked.txt", fs::perms::none);
    fs::create_directory(folder_ / "folder");
  }

  // Lets the tests pass paths as they build them. Inside the class this name hides the helper's,
  // hence the full qualification in the call.
  static bool WriteFile(const fs::path& path, std::string_view bytes) {
    return quorvale::test::WriteFile(path.string(), bytes);
  }

  std::string Folder() const { return folder_.string(); }

  // Held by pointer because the folder is made in SetUp, where a failure can be reported, and not
  // when the fixture is constructed.
  std::unique_ptr<TempFolder> temp_;
  fs::path folder_;
};

// One run of the counter and everything it must show.
struct CounterCase {
  // Shown with any failed check, to tell which row of the table it came from.
  const char* name;
  std::vector<std::string> args;  // "%D" stands for the fixture's folder
  ProcessOptions options;
  // The expected exit status: 0 when everything went well, 2 when a file, an option or the output
  // failed.
  int status;
  // Compared byte for byte, as is `err`, after "%D" has been replaced. An empty string means that
  // nothing may be printed.
  std::string out;
  std::string err;
};

// The folder's name is known only at run time, so "%D" is replaced in the arguments, in the two
// paths among the options and in both expected texts. For example, "%D/none.txt:0" is compared as
// the folder's path followed by "/none.txt:0".
void ExpectRun(const CounterCase& c, const std::string& folder) {
  SCOPED_TRACE(c.name);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(InFolder(arg, folder));
  // The case is const and may be read again, so the paths are expanded in a copy.
  ProcessOptions options = c.options;
  options.workingFolder = InFolder(options.workingFolder, folder);
  options.inputFile = InFolder(options.inputFile, folder);
  const ProcessResult run = RunCounter(args, options);
  // The status alone is not enough: from a case that did not ask for another user it is an
  // ordinary wrong status and must fail below. The skip returns from this function only, so the
  // loop in the test goes on with its next case.
  if (run.status == kCannotDropPrivileges && c.options.asOrdinaryUser) {
    GTEST_SKIP() << "cannot switch to an ordinary user"
                 << " to test file permissions";
  }
  EXPECT_EQ(run.out, InFolder(c.out, folder));
  EXPECT_EQ(run.err, InFolder(c.err, folder));
  EXPECT_EQ(run.status, c.status);
}

// Follows each usage error. The constants built from strings in this file are initialised from top
// to bottom, so one that uses another must stand below it.
const std::string kTryHelp = "Try 'quorvale-count --help' for more information.\n";

// What the counter says about FILE failing with `error`: the system's words.
std::string Failed(const std::string& file, int error) {
  // The words are taken from strerror at run time, so the expectation follows the system the test
  // runs on. `file` may still hold "%D", which ExpectRun replaces later, and it need not be a
  // file: the output tests pass "write error".
  return "quorvale-count: " + file + ": " + std::strerror(error) + "\n";
}

// A folder given without -r, which would count the files below it.
const std::string kFolderWithoutR =
    "quorvale-count: %D/folder: " + std::string(std::strerror(EISDIR)) +
    "; -r counts the files below it\n";

// none.txt begins with its marker in another case, which -i would count.
const std::string kNoneNote =
    "quorvale-count: %D/none.txt: note: 1 more line begins with \"Message-ID:\" in another case; "
    "-i counts it\n";

// The shape of the output depends on the number of operands, not on their counts: a single one
// prints a bare number, several print FILE:COUNT in the order given. Standard input has no name of
// its own and appears as "(standard input)". Notes go to standard error and leave the status at 0.
TEST_F(CounterTest, CountsFilesAndStandardInput) {
  const CounterCase cases[] = {
      {"one file prints the count alone", {"%D/posts.txt"}, {}, 0, "3\n", ""},
      {"a file without a match prints 0", {"%D/none.txt"}, {}, 0, "0\n", kNoneNote},
      {"no file reads standard input",
       {},
       WithInput("Message-ID: a\r\nMessage-ID: b\r\n"),
       0,
       "2\n",
       ""},
      {"- reads standard input", {"-"}, WithInput("Message-ID: a\r\n"), 0, "1\n", ""},
      {"empty standard input counts 0", {}, {}, 0, "0\n", ""},
      {"several files print FILE:COUNT",
       {"%D/posts.txt", "%D/none.txt"},
       {},
       0,
       "%D/posts.txt:3\n%D/none.txt:0\n",
       kNoneNote},
      {"standard input among files is named",
       {"%D/none.txt", "-"},
       WithInput("Message-ID: a\r\n"),
       0,
       "%D/none.txt:0\n(standard input):1\n",
       kNoneNote},
      {"a file name is printed byte for byte",
       {"%D/odd:\xff name.txt", "%D/posts.txt"},
       {},
       0,
       "%D/odd:\xff name.txt:2\n%D/posts.txt:3\n",
       ""},
      {"the same file twice counts twice",
       {"%D/posts.txt", "%D/posts.txt"},
       {},
       0,
       "%D/posts.txt:3\n%D/posts.txt:3\n",
       ""},
  };
  // Each case starts a process of its own, so no state of the counter carries over from one row to
  // the next.
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// Offsets past 4 GiB, which a build without 64-bit file offsets cannot
// reach on a 32-bit system: a sparse file, a post at its start and one
// just past 4 GiB, split over threads, in one pass and as standard input.
TEST_F(CounterTest, CountsAFileLargerThan4GiB) {
  const fs::path file = folder_ / "large.txt";
  // The shift is done in off_t, as 1 << 32 would overflow a 32-bit int. The value is 4294967296.
  constexpr off_t k4GiB = off_t{1} << 32;
  const std::string first = "Message-ID: a\r\n";
  // The gap before this text reads as zero bytes, which end no line. Without the leading CR the
  // second marker would stand inside one huge line and the count would be 1.
  const std::string last = "\rMessage-ID: b\r\n";
  // Only the two ends are written. The file system can leave the stretch between them as a hole,
  // so the file takes little space despite its length.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // A short write counts as a failure too, and the second write is tried only if the first
  // succeeded. It lands at 4294967346, so the marker itself lies wholly past the 4 GiB mark.
  const bool written =
      ::pwrite(fd, first.data(), first.size(), 0) == static_cast<ssize_t>(first.size()) &&
      ::pwrite(fd, last.data(), last.size(), k4GiB + 50) == static_cast<ssize_t>(last.size());
  // Saved before close(), which may set errno itself.
  const int error = errno;
  ::close(fd);
  // These two errors speak about the file system, not about the counter, so the test steps aside.
  // Any other error fails at the assertion below.
  if (!written && (error == EFBIG || error == ENOSPC)) {
    GTEST_SKIP() << "this file system holds no file of 4 GiB: " << std::strerror(error);
  }
  ASSERT_TRUE(written) << std::strerror(error);
  const CounterCase cases[] = {
      {"split over threads", {"%D/large.txt"}, {}, 0, "2\n", ""},
      {"in one pass", {"-j", "1", "%D/large.txt"}, {}, 0, "2\n", ""},
      {"as standard input", {}, WithInputFile("%D/large.txt"), 0, "2\n", ""},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

TEST_F(CounterTest, ReportsFilesThatFailInTheSystemsWordsAndCarriesOn) {
  // Longer than the 4096 bytes Linux takes for a path, and longer than the 255 bytes common for a
  // single name, so the system refuses it with ENAMETOOLONG before looking for any file.
  const std::string longName = "%D/" + std::string(4100, 'a');
  // One failing operand is enough for status 2, yet the counts of the others are still printed.
  // Messages come in the order of the operands, so an error on the second file precedes the note
  // on the third. An operand that fails has no line on standard output.
  const CounterCase cases[] = {
      {"missing file", {"%D/missing.txt"}, {}, 2, "", Failed("%D/missing.txt", ENOENT)},
      {"missing folder",
       {"%D/nowhere/posts.txt"},
       {},
       2,
       "",
       Failed("%D/nowhere/posts.txt", ENOENT)},
      {"a file used as a folder",
       {"%D/posts.txt/more"},
       {},
       2,
       "",
       Failed("%D/posts.txt/more", ENOTDIR)},
      {"a folder", {"%D/folder"}, {}, 2, "", kFolderWithoutR},
      {"a path longer than the system takes",
       {longName},
       {},
       2,
       "",
       Failed(longName, ENAMETOOLONG)},
      // An empty path would mean standard input to the reader; as an operand
      // it names no file, and the input offered here must stay uncounted.
      {"an empty file name", {""}, WithInput("Message-ID: a\r\n"), 2, "", Failed("", ENOENT)},
      {"a failure among files: the others are still counted",
       {"%D/posts.txt", "%D/missing.txt", "%D/none.txt"},
       {},
       2,
       "%D/posts.txt:3\n%D/none.txt:0\n",
       Failed("%D/missing.txt", ENOENT) + kNoneNote},
      {"every file failing",
       {"%D/folder", "%D/missing.txt"},
       {},
       2,
       "",
       kFolderWithoutR + Failed("%D/missing.txt", ENOENT)},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// Root reads any file whatever its mode, so these run as an ordinary user.
TEST_F(CounterTest, FileUnreadableForTheUserIsPermissionDenied) {
  // The first case shows that the other user can reach the folder and read a file in it, so the
  // refusal in the second can come only from the mode of locked.txt. In the second, the output
  // keeps the FILE:COUNT form although one file alone was counted: two were given.
  const CounterCase cases[] = {
      {"a readable file still counts as that user",
       {"%D/posts.txt"},
       AsOrdinaryUser(),
       0,
       "3\n",
       ""},
      {"mode 000",
       {"%D/locked.txt", "%D/posts.txt"},
       AsOrdinaryUser(),
       2,
       "%D/posts.txt:3\n",
       Failed("%D/locked.txt", EACCES)},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// The whole text is compared, so a new version number or year has to be changed here as well.
const std::string kVersion =
    "quorvale-count (Quorvale) 1.1.0.0\n"
    "Copyright (C) 2026 The Quorvale authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Options are recognised before and after the files, and long ones may be shortened while they
// stay unambiguous. A usage error prints one message and the hint, counts nothing, even for good
// files named before it, and ends with status 2.
TEST_F(CounterTest, OptionsAndOperands) {
  // The limits are tested on both sides: 256 threads pass and 257 do not. 16777216T is 2^24 times
  // 2^40, which is 2^64 and so one more than the largest 64-bit value. A limit of 1K does not
  // hinder posts.txt, which is plain text of less than 100 bytes.
  const CounterCase cases[] = {
      {"--version", {"--version"}, {}, 0, kVersion, ""},
      {"-V", {"-V"}, {}, 0, kVersion, ""},
      {"--vers is --version", {"--vers"}, {}, 0, kVersion, ""},
      {"--version counts nothing", {"--version", "%D/missing.txt"}, {}, 0, kVersion, ""},
      {"an option after a file still counts as one", {"%D/missing.txt", "-V"}, {}, 0, kVersion, ""},
      {"unknown long option",
       {"--bogus"},
       {},
       2,
       "",
       "quorvale-count: unrecognized option '--bogus'\n" + kTryHelp},
      {"unknown long option with a value",
       {"--bogus=1"},
       {},
       2,
       "",
       "quorvale-count: unrecognized option '--bogus=1'\n" + kTryHelp},
      {"a value for an option that takes none",
       {"--help=all"},
       {},
       2,
       "",
       "quorvale-count: option '--help' doesn't allow an argument\n" + kTryHelp},
      {"unknown option after a file: nothing is counted",
       {"%D/posts.txt", "-q"},
       {},
       2,
       "",
       "quorvale-count: invalid option -- 'q'\n" + kTryHelp},
      {"a file named -x is an option without --",
       {"-x"},
       InFixtureFolder(),
       2,
       "",
       "quorvale-count: invalid option -- 'x'\n" + kTryHelp},
      {"-- lets a file named -x through", {"--", "-x"}, InFixtureFolder(), 0, "1\n", ""},
      {"./-x needs no --", {"./-x"}, InFixtureFolder(), 0, "1\n", ""},
      {"after -- an option name is a file name",
       {"--", "--help"},
       InFixtureFolder(),
       2,
       "",
       Failed("--help", ENOENT)},
      {"- after -- is still standard input", {"--", "-"}, WithInput("Message-ID:\r"), 0, "1\n", ""},
      {"-j 1", {"-j", "1", "%D/posts.txt"}, {}, 0, "3\n", ""},
      {"-j2",
       {"-j2", "%D/posts.txt", "%D/none.txt"},
       {},
       0,
       "%D/posts.txt:3\n%D/none.txt:0\n",
       kNoneNote},
      {"--threads=256", {"--threads=256", "%D/posts.txt"}, {}, 0, "3\n", ""},
      {"--threads N after the files", {"%D/posts.txt", "--threads", "3"}, {}, 0, "3\n", ""},
      {"-j 0 is refused",
       {"-j", "0", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid number of threads: '0'\n" + kTryHelp},
      {"more than 256 threads are refused",
       {"--threads=257", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid number of threads: '257'\n" + kTryHelp},
      {"a number of threads must be a whole number",
       {"-j", "2x", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid number of threads: '2x'\n" + kTryHelp},
      {"--memory-limit SIZE", {"--memory-limit", "1K", "%D/posts.txt"}, {}, 0, "3\n", ""},
      {"--memory-limit=SIZE after the files",
       {"%D/posts.txt", "--memory-limit=2GiB"},
       {},
       0,
       "3\n",
       ""},
      {"a memory limit of 0 is refused",
       {"--memory-limit=0", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid memory limit: '0'\n" + kTryHelp},
      {"a memory limit past 2^64-1 is refused",
       {"--memory-limit=16777216T", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid memory limit: '16777216T'\n" + kTryHelp},
      {"a memory limit must be a whole number of bytes or units",
       {"--memory-limit", "1.5G", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid memory limit: '1.5G'\n" + kTryHelp},
      {"a negative memory limit is refused",
       {"--memory-limit=-1", "%D/posts.txt"},
       {},
       2,
       "",
       "quorvale-count: invalid memory limit: '-1'\n" + kTryHelp},
      {"--memory-limit needs its size",
       {"%D/posts.txt", "--memory-limit"},
       {},
       2,
       "",
       "quorvale-count: option '--memory-limit' requires an argument\n" + kTryHelp},
      {"-j needs its number",
       {"-j"},
       {},
       2,
       "",
       "quorvale-count: option requires an argument -- 'j'\n" + kTryHelp},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

TEST_F(CounterTest, ManyFilesCountedAtOnceReportInArgumentOrder) {
  // Files of every outcome, some large enough to take a while, so that the
  // threads finish out of order; standard input twice, which only the first
  // reads.
  std::string large;
  // Makes 568,890 bytes: 24 fixed bytes for each of the 20000 posts, and 88,890 digits in all.
  // That is far more work than the other files, which hold a few lines each.
  for (int i = 0; i < 20000; ++i) large += "Message-ID: <" + std::to_string(i) + "@a>\r\nbody\r\n";
  ASSERT_TRUE(WriteFile(folder_ / "large.txt", large));
  // LF ends no line by default, so this file is a single line that starts with "Path:". It counts
  // 0 and adds a note to standard error, whose order is compared as well.
  ASSERT_TRUE(WriteFile(folder_ / "unix.txt", "Path: x\nMessage-ID: <1@a>\n"));
  std::vector<std::string> args;
  // Six rounds of seven names give 42 operands, so the same file is often counted by several
  // threads at once.
  for (int i = 0; i < 6; ++i) {
    for (const char* name :
         {"large.txt", "posts.txt", "missing.txt", "folder", "unix.txt", "none.txt", "-"}) {
      // Compared as a string, since comparing two char pointers would compare addresses. The dash
      // must stay bare: with the folder in front it would name a file.
      args.push_back(std::string(name) == "-" ? "-" : Folder() + "/" + name);
    }
  }
  // The run on one thread is the reference for all the others. The lambda is called on the spot so
  // that the result can be const.
  const ProcessResult inTurn = [&] {
    std::vector<std::string> oneThread{"-j1"};
    oneThread.insert(oneThread.end(), args.begin(), args.end());
    return RunCounter(oneThread, WithInput("Message-ID: a\r\nMessage-ID: b\r\n"));
  }();
  // missing.txt and folder fail in each round, so 2 is the right status here and the runs with
  // more threads must end with it too.
  EXPECT_EQ(inTurn.status, 2);
  EXPECT_NE(inTurn.out.find(Folder() + "/large.txt:20000\n"), std::string::npos) << inTurn.out;
  // find gives the first position and rfind the last; when they agree, the line does not occur
  // twice.
  EXPECT_EQ(inTurn.out.find("(standard input):2\n"), inTurn.out.rfind("(standard input):2\n"))
      << "only the first - reads standard input: " << inTurn.out;
  // Fewer threads than operands twice, and then 64, which is more than the 42 operands there are.
  for (const char* threads : {"-j2", "-j8", "--threads=64"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> withThreads{threads};
    withThreads.insert(withThreads.end(), args.begin(), args.end());
    const ProcessResult atOnce =
        RunCounter(withThreads, WithInput("Message-ID: a\r\nMessage-ID: b\r\n"));
    // Comparing the whole of both streams catches lines that change places or mix, as well as
    // wrong counts.
    EXPECT_EQ(atOnce.out, inTurn.out);
    EXPECT_EQ(atOnce.err, inTurn.err);
    EXPECT_EQ(atOnce.status, inTurn.status);
  }
}

TEST_F(CounterTest, HelpDescribesUsageAndSucceeds) {
  // The long name, the short one and an abbreviation must all give the same help.
  for (const char* option : {"--help", "-h", "--he"}) {
    SCOPED_TRACE(option);
    // The file does not exist. Status 0 and an empty standard error show that help is given
    // without looking at the operands.
    const ProcessResult run = RunCounter({option, "missing.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // rfind with position 0 can match only at the very start, so this tests that the help begins
    // with the usage line.
    EXPECT_EQ(run.out.rfind("Usage: quorvale-count [OPTION]... [FILE]...\n", 0), 0u) << run.out;
    // Only key phrases are looked for, so the help may be reworded around them, but each option
    // and format listed here must stay mentioned.
    for (const char* text :
         {"-h, --help", "-V, --version", "-j, --threads=N", "--lf", "-i, --ignore-case",
          "--memory-limit=SIZE", "256 MiB by default", "--", "standard input", "FILE:COUNT",
          "Example: quorvale-count ", "LF-only (Unix) line ends is one line",
          "gzip, xz, lzma, zstd, bzip2", "zip, tar, 7z, cpio"}) {
      EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
  }
}

TEST_F(CounterTest, LfAndIgnoreCaseAreTheUsersChoice) {
  // The posts are placed so that each rule finds a different number. <1> needs --lf, <4> follows a
  // CR LF and needs -i, <2> and <3> need both, and the X- line never counts. That gives 0 by
  // default, 1 with --lf, 1 with -i and 4 with both.
  ASSERT_TRUE(WriteFile(folder_ / "mbox.txt",
                        "From a\nMessage-ID: <1@a>\n\nFrom b\nMessage-Id: <2@a>\n\nFrom c\n"
                        "MESSAGE-ID: <3@a>\r\nmessage-id: <4@a>\r\nX-Message-ID: <5@a>\n"));
  // Each note states the difference from what was counted under the options chosen. With --lf the
  // count is 1 and both options would find 4, so the note says 3 more and names only -i, the
  // option still missing.
  const CounterCase cases[] = {
      {"neither: LF ends no line, so the file is one line",
       {"%D/mbox.txt"},
       {},
       0,
       "0\n",
       "quorvale-count: %D/mbox.txt: note: 1 more line begins with \"Message-ID:\" after a Unix "
       "(LF) line end; --lf counts it\n"
       "quorvale-count: %D/mbox.txt: note: 1 more line begins with \"Message-ID:\" in another "
       "case; -i counts it\n"
       "quorvale-count: %D/mbox.txt: note: 4 more lines begin with \"Message-ID:\" in another "
       "case or after a Unix (LF) line end; --lf -i counts them\n"},
      {"--lf",
       {"--lf", "%D/mbox.txt"},
       {},
       0,
       "1\n",
       "quorvale-count: %D/mbox.txt: note: 3 more lines begin with \"Message-ID:\" in another "
       "case; -i counts them\n"},
      {"-i",
       {"-i", "%D/mbox.txt"},
       {},
       0,
       "1\n",
       "quorvale-count: %D/mbox.txt: note: 3 more lines begin with \"Message-ID:\" after a Unix "
       "(LF) line end; --lf counts them\n"},
      {"--ignore-case",
       {"--ignore-case", "%D/mbox.txt"},
       {},
       0,
       "1\n",
       "quorvale-count: %D/mbox.txt: note: 3 more lines begin with \"Message-ID:\" after a Unix "
       "(LF) line end; --lf counts them\n"},
      {"both", {"--lf", "-i", "%D/mbox.txt"}, {}, 0, "4\n", ""},
      {"both, after the operand", {"%D/mbox.txt", "-i", "--lf"}, {}, 0, "4\n", ""},
      {"abbreviated", {"--ignore", "--l", "%D/mbox.txt"}, {}, 0, "4\n", ""},
      {"both on standard input",
       {"-i", "--lf"},
       WithInput("message-ID: 1\nMessage-ID: 2\n"),
       0,
       "2\n",
       ""},
      {"an export in the window's own format counts the same",
       {"--lf", "-i", "%D/posts.txt"},
       {},
       0,
       "3\n",
       ""},
      {"--lf takes no value",
       {"--lf=yes", "%D/mbox.txt"},
       {},
       2,
       "",
       "quorvale-count: option '--lf' doesn't allow an argument\n" + kTryHelp},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// Results that cannot be written must not end as a success.
TEST_F(CounterTest, FailedOutputIsAnError) {
  // A write to the full device fails with ENOSPC and one to a closed descriptor with EBADF. In the
  // second case the message for missing.txt is absent, which proves that the run ended at the
  // failed write instead of going on with the next file. Help and version texts are held to the
  // same rule.
  const CounterCase cases[] = {
      {"full device",
       {"%D/posts.txt"},
       WithOutput(StandardOutput::DevFull),
       2,
       "",
       Failed("write error", ENOSPC)},
      {"full device stops before the next file",
       {"%D/posts.txt", "%D/missing.txt"},
       WithOutput(StandardOutput::DevFull),
       2,
       "",
       Failed("write error", ENOSPC)},
      {"closed standard output",
       {"%D/posts.txt"},
       WithOutput(StandardOutput::Closed),
       2,
       "",
       Failed("write error", EBADF)},
      {"--version to a full device",
       {"--version"},
       WithOutput(StandardOutput::DevFull),
       2,
       "",
       Failed("write error", ENOSPC)},
      {"--help to a full device",
       {"--help"},
       WithOutput(StandardOutput::DevFull),
       2,
       "",
       Failed("write error", ENOSPC)},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// The line rules as a user meets them: each source through a file and through
// standard input, which the file layer reads differently.
TEST_F(CounterTest, CountsByTheLineRules) {
  using namespace std::string_literals;
  std::string posts;
  // The bodies run from 0 to 299 bytes and then start over, so the markers fall at many different
  // offsets within the blocks the counter reads.
  for (int i = 0; i < 5000; ++i) {
    posts += "Path: x\r\nMessage-ID: <" + std::to_string(i) + "@a>\r\n" +
             std::string(static_cast<std::size_t>(i % 300), 'b') + "\r\n";
  }
  // A CR as the last byte of one large system read and its LF as the first
  // byte of the next: the LF must not start the marker's line.
  const std::string splitAtSystemRead = std::string(256 * 1024 - 1, 'x') + "\r\nMessage-ID: a\r\n";
  // The expected counts follow from few rules. A CR ends a line and one LF after it is skipped; an
  // LF elsewhere is an ordinary byte; byte 26 ends the data; the marker must stand at the very
  // start of a line in its exact case. In "x\\r\\n\\nMessage-ID:" the first LF is skipped and the
  // second becomes the first byte of the next line, so the count is 0.
  const struct {
    const char* name;
    // A std::string, with the s suffix on literals that hold zero bytes. A plain literal would be
    // cut at its first zero and the case would test less than it shows.
    std::string bytes;
    const char* count;
  } cases[] = {
      {"empty", "", "0\n"},
      {"only CR LF", "\r\n", "0\n"},
      {"marker alone without a line end", "Message-ID:", "1\n"},
      {"CR LF lines", "Message-ID: a\r\nMessage-ID: b\r\n", "2\n"},
      {"lone CR lines", "Message-ID: a\rMessage-ID: b\r", "2\n"},
      {"LF CR lines", "Message-ID: a\n\rMessage-ID: b\n\r", "2\n"},
      {"LF lines are one line", "Message-ID: a\nMessage-ID: b\n", "1\n"},
      {"LF lines not starting with the marker", "Path: x\nMessage-ID: b\n", "0\n"},
      {"CR LF LF puts an LF before the marker", "x\r\n\nMessage-ID: a\r\n", "0\n"},
      {"CR CR LF", "x\r\rMessage-ID: a\r\n", "1\n"},
      {"byte 26 ends the data", "Message-ID: a\r\x1aMessage-ID: b\r\n", "1\n"},
      {"byte 26 inside the marker", "Message\x1a-ID: a\r\nMessage-ID: b\r\n", "0\n"},
      {"byte 26 first", "\x1aMessage-ID: a\r\n", "0\n"},
      {"near misses",
       "message-ID: a\r\nMessage-Id: b\r\n Message-ID: c\r\n\tMessage-ID: d\r\n"
       "Message-ID d\r\nMessage-ID :e\r\nX Message-ID: f\r\n",
       "0\n"},
      {"marker twice in a line", "Message-ID:Message-ID:\r\n", "1\n"},
      {"bytes 0, LF and 255 after the marker", "Message-ID:\0\n\xff\r\nMessage-ID:\r\n"s, "2\n"},
      {"byte-order mark before the marker", "\xEF\xBB\xBFMessage-ID: a\r\nMessage-ID: b\r\n",
       "1\n"},
      {"UTF-16", "M\0e\0s\0s\0a\0g\0e\0-\0I\0D\0:\0 \0a\0\r\0\n\0"s, "0\n"},
      {"CR at a block's end, LF after it", std::string(127, 'x') + "\r\nMessage-ID: a\r\n", "1\n"},
      {"CR LF split across system reads", splitAtSystemRead, "1\n"},
      {"a line of 100,000 bytes",
       "Message-ID:" + std::string(100000, 'y') + "\r\nMessage-ID: b\r\n", "2\n"},
      {"the marker deep inside a long line",
       std::string(200, 'y') + "Message-ID: a" + std::string(200, 'y'), "0\n"},
      {"5000 posts in lines of many lengths", posts, "5000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so it holds only the bytes of the current one.
    const fs::path file = folder_ / "export.txt";
    ASSERT_TRUE(WriteFile(file, c.bytes));
    const ProcessResult fromFile = RunCounter({file.string()});
    // Standard error is shown on failure but not compared, because several of these inputs rightly
    // cause a note. The notes have a test of their own.
    EXPECT_EQ(fromFile.out, c.count) << "from a file";
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    // The same bytes again without a file name; both routes must reach the same count.
    const ProcessResult fromInput = RunCounter({}, WithInput(c.bytes));
    EXPECT_EQ(fromInput.out, c.count) << "from standard input";
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
  }
}

// Runs `command` with the shell in the fixture's folder: the real tools make
// the compressed files and archives.
void MakeInFolder(const std::string& command, const std::string& folder) {
  ProcessOptions options;
  options.workingFolder = folder;
  // With -e the shell stops at the first command that fails, so a missing tool is reported here
  // and not as a puzzling count later. In a pipeline only the last command's status is seen.
  const ProcessResult made = quorvale::test::RunProcess("/bin/sh", {"-ec", command}, options);
  // First whether the shell could be run at all, then how it ended. A failed assertion leaves this
  // helper only; the test that called it carries on.
  ASSERT_EQ(made.failure, "");
  ASSERT_EQ(made.status, 0) << command << ": " << made.err;
}

// Each FILE whose posts other rules would count more of gets a note for
// each option that would, with how many more, whatever it counted itself,
// in a plain file, on standard input and inside a gzip or a tar.
TEST_F(CounterTest, NotesWhatOtherRulesWouldCount) {
  // 3 by the export's own rules, 5 with --lf: two LF-only posts after CR LF
  // ones.
  ASSERT_TRUE(WriteFile(folder_ / "lf-posts.txt",
                        "Message-ID: <1@a>\r\nBody\r\nMessage-ID: <2@a>\r\nBody\r\n"
                        "Message-ID: <3@a>\nBody\nMessage-ID: <4@a>\nBody\nMessage-ID: <5@a>\n"));
  // 1 by the export's own rules, 3 with -i.
  ASSERT_TRUE(WriteFile(folder_ / "mixed-case.txt",
                        "Message-ID: <1@a>\r\nMessage-Id: <2@a>\r\nMESSAGE-ID: <3@a>\r\n"));
  // 1 by either rule alone, 3 with both: the mixed case is after LF.
  ASSERT_TRUE(
      WriteFile(folder_ / "both.txt", "Message-ID: <1@a>\nMessage-Id: <2@a>\nmessage-id: <3@a>\n"));
  // 1 by the export's own rules, 2 with --lf, 2 with -i, 4 with both.
  ASSERT_TRUE(WriteFile(folder_ / "all.txt",
                        "Message-ID: <1@a>\r\nMessage-Id: <2@a>\r\nx\nMessage-ID: <3@a>\r\n"
                        "x\nmessage-id: <4@a>\r\n"));
  // The archive is kept both plain and compressed, because the cases read two.tar as well as
  // two.tar.gz.
  MakeInFolder(
      "gzip -c all.txt > all.txt.gz; tar cf two.tar all.txt lf-posts.txt; "
      "gzip -c two.tar > two.tar.gz",
      Folder());
  // Builds the line around the text of a note, so that the cases spell out only what differs. The
  // name may hold "%D", as ExpectRun expands the finished message.
  const auto note = [](const std::string& file, const std::string& text) {
    return "quorvale-count: " + file + ": note: " + text + "\n";
  };
  // The singular wording, "line begins" and "counts it", is for exactly one more post; the plural
  // is written out in the cases that need it.
  const std::string lfOne =
      "1 more line begins with \"Message-ID:\" after a Unix (LF) line end; "
      "--lf counts it";
  const std::string caseOne =
      "1 more line begins with \"Message-ID:\" in another case; -i counts it";
  // The note for both options together. Its wording is plural, so `more` must be at least 2.
  const auto both = [](int more) {
    return std::to_string(more) +
           " more lines begin with \"Message-ID:\" in another case or after a Unix (LF) line "
           "end; --lf -i counts them";
  };
  // A note for both options appears only when together they find more than either does alone.
  // all.txt counts 1, then 2, 2 and 4, so it gets three notes: 1 more, 1 more and 3 more.
  // lf-posts.txt counts 3 by default, 5 with --lf and 5 with both, so it gets the --lf note alone.
  const CounterCase cases[] = {
      {"CR LF posts, then LF-only ones",
       {"%D/lf-posts.txt"},
       {},
       0,
       "3\n",
       note("%D/lf-posts.txt",
            "2 more lines begin with \"Message-ID:\" after a Unix (LF) line "
            "end; --lf counts them")},
      {"--lf counts them all", {"--lf", "%D/lf-posts.txt"}, {}, 0, "5\n", ""},
      {"mixed case",
       {"%D/mixed-case.txt"},
       {},
       0,
       "1\n",
       note("%D/mixed-case.txt",
            "2 more lines begin with \"Message-ID:\" in another case; -i counts them")},
      {"mixed case after LF needs both",
       {"%D/both.txt"},
       {},
       0,
       "1\n",
       note("%D/both.txt", both(2))},
      {"--lf on mixed case after LF names -i",
       {"--lf", "%D/both.txt"},
       {},
       0,
       "1\n",
       note("%D/both.txt",
            "2 more lines begin with \"Message-ID:\" in another case; -i counts them")},
      {"each rule, and both more than either",
       {"%D/all.txt"},
       {},
       0,
       "1\n",
       note("%D/all.txt", lfOne) + note("%D/all.txt", caseOne) + note("%D/all.txt", both(3))},
      {"-i chosen: the note names --lf",
       {"-i", "%D/all.txt"},
       {},
       0,
       "2\n",
       note("%D/all.txt",
            "2 more lines begin with \"Message-ID:\" after a Unix (LF) line end; "
            "--lf counts them")},
      {"both chosen: nothing left to note", {"--lf", "-i", "%D/all.txt"}, {}, 0, "4\n", ""},
      {"an export its own rules count whole", {"%D/posts.txt"}, {}, 0, "3\n", ""},
      {"several files, each its own notes",
       {"%D/posts.txt", "%D/mixed-case.txt", "%D/lf-posts.txt"},
       {},
       0,
       "%D/posts.txt:3\n%D/mixed-case.txt:1\n%D/lf-posts.txt:3\n",
       note("%D/mixed-case.txt",
            "2 more lines begin with \"Message-ID:\" in another case; -i counts them") +
           note("%D/lf-posts.txt",
                "2 more lines begin with \"Message-ID:\" after a Unix (LF) "
                "line end; --lf counts them")},
      {"standard input",
       {},
       WithInput("Path: x\nMessage-ID: <1@a>\n"),
       0,
       "0\n",
       note("(standard input)", lfOne)},
      {"nothing after a 26 is looked at",
       {},
       WithInput("Message-ID: <1@a>\r\n\x1a\nMessage-ID: <2@a>\nmessage-id: <3@a>\r\n"),
       0,
       "1\n",
       ""},
      {"inside gzip",
       {"%D/all.txt.gz"},
       {},
       0,
       "1\n",
       note("%D/all.txt.gz", lfOne) + note("%D/all.txt.gz", caseOne) +
           note("%D/all.txt.gz", both(3))},
      // The members' counts added up: 4, 7 with --lf, 5 with -i, 9 with both.
      {"inside tar in gzip",
       {"%D/two.tar.gz"},
       {},
       0,
       "4\n",
       note("%D/two.tar.gz",
            "3 more lines begin with \"Message-ID:\" after a Unix (LF) line "
            "end; --lf counts them") +
           note("%D/two.tar.gz", caseOne) + note("%D/two.tar.gz", both(5))},
      {"inside tar, --lf chosen",
       {"--lf", "%D/two.tar"},
       {},
       0,
       "7\n",
       note("%D/two.tar",
            "2 more lines begin with \"Message-ID:\" in another case; -i counts "
            "them")},
      // A count that fails has nothing to note.
      {"a damaged gzip: the error alone",
       {"%D/cut.gz"},
       {},
       2,
       "",
       "quorvale-count: %D/cut.gz: truncated gzip data\n"},
  };
  // The first 60 bytes break off before the end of the gzip stream. The table above only names the
  // file, so it is enough to make it before the cases run.
  MakeInFolder("head -c 60 all.txt.gz > cut.gz", Folder());
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// Compressed files and archives, made by the tools a user has, count as the
// exports they hold; damaged ones are errors, never a partial count.
TEST_F(CounterTest, CountsCompressedFilesAndArchivesAsTheExportsTheyHold) {
  // An mbox as Linux keeps it: LF line ends and the field name in any case;
  // 1 post with --lf, 3 with --lf -i, none by the export's own rules.
  ASSERT_TRUE(WriteFile(folder_ / "mbox",
                        "From a\nMessage-ID: <1@a>\n\nbody\n\nFrom b\nMessage-Id: <2@a>\n\n"
                        "From c\nmessage-id: <3@a>\nX-Message-ID: <4@a>\n"));
  // A 26 ends the data of its own member only.
  ASSERT_TRUE(WriteFile(folder_ / "stop.txt", "Message-ID: 1\r\n\x1aMessage-ID: 2\r\n"));
  // Files are named after the tool, such as posts.gzip, so the usual suffixes give no help in
  // telling the format. cut.* lose their second half and short.* just their last 4 bytes, so that
  // a missing end is noticed even when most of the data is there. bad.xz has two bytes overwritten
  // with notrunc, which keeps its length: it must be called corrupt, not truncated. In stops.tar
  // the member with byte 26 comes first, so a counter that stopped there would miss the 3 posts
  // after it.
  MakeInFolder(
      "for tool in gzip xz zstd bzip2 lzip; do $tool -q -k -c posts.txt > posts.$tool; "
      "$tool -q -k -c mbox > mbox.$tool; done; lz4 -q -c posts.txt > posts.lz4; "
      "gzip -c posts.txt > twice.gz; gzip -c stop.txt >> twice.gz; "
      "mkdir -p box/empty; cp mbox box/one; cp mbox box/two; ln -s one box/link; "
      // A link whose target reads like a post: it must count nothing.
      "ln -s 'Message-ID: <link@a>' box/odd-link; "
      "tar cf box.tar box; tar czf box.tar.gz box; tar cJf box.tar.xz box; "
      "tar --zstd -cf box.tar.zst box; tar cjf box.tar.bz2 box; zip -q -y -r box.zip box; "
      "tar cf stops.tar stop.txt posts.txt; "
      "zip -q -P secret locked.zip posts.txt; "
      "for tool in gzip xz zstd bzip2; do size=$(wc -c < posts.$tool); "
      "head -c $((size / 2)) posts.$tool > cut.$tool; "
      "head -c $((size - 4)) posts.$tool > short.$tool; done; "
      "size=$(wc -c < box.tar.gz); head -c $((size / 2)) box.tar.gz > cut.tar.gz; "
      "cp posts.xz bad.xz; printf 'zz' | dd of=bad.xz bs=1 seek=40 conv=notrunc 2>/dev/null",
      Folder());
  const std::string both[] = {"--lf", "-i"};
  // The arguments for counting one file under both rules, which is what the LF mbox and the
  // archives made from it need.
  const auto withBoth = [&](const std::string& file) {
    return std::vector<std::string>{both[0], both[1], "%D/" + file};
  };
  // twice.gz joins posts.txt and stop.txt into one stream. As posts.txt has no final line end, the
  // first marker of stop.txt continues the line of the third post, and byte 26 then ends the data:
  // 3 in all. In stops.tar the same two files are separate members, each starting a line of its
  // own, which gives 1 + 3 = 4. A damaged file prints no count, however much of it could be
  // decoded.
  const CounterCase cases[] = {
      {"gzip", {"%D/posts.gzip"}, {}, 0, "3\n", ""},
      {"xz", {"%D/posts.xz"}, {}, 0, "3\n", ""},
      {"zstd", {"%D/posts.zstd"}, {}, 0, "3\n", ""},
      {"bzip2", {"%D/posts.bzip2"}, {}, 0, "3\n", ""},
      {"lzip", {"%D/posts.lzip"}, {}, 0, "3\n", ""},
      {"lz4", {"%D/posts.lz4"}, {}, 0, "3\n", ""},
      {"xz on standard input",
       {},
       [] {
         ProcessOptions options;
         // Standard input carries no file name, so the format has to be told from the bytes.
         // ExpectRun expands the "%D".
         options.inputFile = "%D/posts.xz";
         return options;
       }(),
       0,
       "3\n",
       ""},
      // Members one after another are one stream, as gzip -dc gives it.
      {"two gzip members", {"%D/twice.gz"}, {}, 0, "3\n", ""},
      {"LF mbox in gzip, both rules", withBoth("mbox.gzip"), {}, 0, "3\n", ""},
      {"LF mbox in xz, both rules", withBoth("mbox.xz"), {}, 0, "3\n", ""},
      {"LF mbox in zstd, both rules", withBoth("mbox.zstd"), {}, 0, "3\n", ""},
      {"LF mbox in bzip2, both rules", withBoth("mbox.bzip2"), {}, 0, "3\n", ""},
      {"LF mbox in xz, --lf only: the note names -i",
       {"--lf", "%D/mbox.xz"},
       {},
       0,
       "1\n",
       "quorvale-count: %D/mbox.xz: note: 2 more lines begin with \"Message-ID:\" in another "
       "case; -i counts them\n"},
      {"LF mbox in xz, own rules: the notes",
       {"%D/mbox.xz"},
       {},
       0,
       "0\n",
       "quorvale-count: %D/mbox.xz: note: 1 more line begins with \"Message-ID:\" after a Unix "
       "(LF) line end; --lf counts it\n"
       "quorvale-count: %D/mbox.xz: note: 3 more lines begin with \"Message-ID:\" in another "
       "case or after a Unix (LF) line end; --lf -i counts them\n"},
      // Two files of 3 each; the folder and the link count nothing.
      {"tar", withBoth("box.tar"), {}, 0, "6\n", ""},
      {"tar in gzip", withBoth("box.tar.gz"), {}, 0, "6\n", ""},
      {"tar in xz", withBoth("box.tar.xz"), {}, 0, "6\n", ""},
      {"tar in zstd", withBoth("box.tar.zst"), {}, 0, "6\n", ""},
      {"tar in bzip2", withBoth("box.tar.bz2"), {}, 0, "6\n", ""},
      {"zip", withBoth("box.zip"), {}, 0, "6\n", ""},
      {"zip as standard input",
       {"--lf", "-i"},
       [] {
         ProcessOptions options;
         // The archive is given as an opened file, not as bytes held by the test.
         options.inputFile = "%D/box.zip";
         return options;
       }(),
       0,
       "6\n",
       ""},
      {"each member begins a line and ends its own data", {"%D/stops.tar"}, {}, 0, "4\n", ""},
      {"encrypted zip",
       {"%D/locked.zip"},
       {},
       2,
       "",
       "quorvale-count: %D/locked.zip: encrypted zip member 'posts.txt'\n"},
      {"gzip cut in half",
       {"%D/cut.gzip"},
       {},
       2,
       "",
       "quorvale-count: %D/cut.gzip: truncated gzip data\n"},
      {"xz cut in half",
       {"%D/cut.xz"},
       {},
       2,
       "",
       "quorvale-count: %D/cut.xz: truncated xz data\n"},
      {"zstd cut in half",
       {"%D/cut.zstd"},
       {},
       2,
       "",
       "quorvale-count: %D/cut.zstd: truncated zstd data\n"},
      {"bzip2 cut in half",
       {"%D/cut.bzip2"},
       {},
       2,
       "",
       "quorvale-count: %D/cut.bzip2: truncated bzip2 data\n"},
      {"gzip without its last bytes",
       {"%D/short.gzip"},
       {},
       2,
       "",
       "quorvale-count: %D/short.gzip: truncated gzip data\n"},
      {"xz without its last bytes",
       {"%D/short.xz"},
       {},
       2,
       "",
       "quorvale-count: %D/short.xz: truncated xz data\n"},
      {"zstd without its last bytes",
       {"%D/short.zstd"},
       {},
       2,
       "",
       "quorvale-count: %D/short.zstd: truncated zstd data\n"},
      {"bzip2 without its last bytes",
       {"%D/short.bzip2"},
       {},
       2,
       "",
       "quorvale-count: %D/short.bzip2: truncated bzip2 data\n"},
      {"a damaged archive before a good file",
       {"%D/cut.tar.gz", "%D/posts.xz"},
       {},
       2,
       "%D/posts.xz:3\n",
       "quorvale-count: %D/cut.tar.gz: truncated gzip data\n"},
      {"corrupt xz", {"%D/bad.xz"}, {}, 2, "", "quorvale-count: %D/bad.xz: corrupt xz data\n"},
  };
  for (const CounterCase& c : cases) ExpectRun(c, Folder());
}

// The limit reaches the decoder of every count of the run: a file whose
// dictionary needs more is refused, in words that say so, whatever else is
// counted with it; a larger limit counts it. An .lzma header that declares
// 512 MiB, past the default, is refused unless the limit allows it.
TEST_F(CounterTest, MemoryLimitBoundsTheDecoderOfEachCount) {
  // The dictionary size stands in the header, so these files ask for much memory although they
  // hold under 100 bytes of text. In an .lzma header the size is four little-endian bytes after
  // the first byte, hence seek=1. Octal 040 is 0x20 in the highest of them, which makes
  // 0x20000000, or 512 MiB. The data behind it is unchanged, so the file still counts 3 once the
  // limit allows it.
  MakeInFolder(
      "xz -c --lzma2=dict=64MiB posts.txt > dict64.xz; "
      "tar cf - posts.txt | xz -c --lzma2=dict=64MiB > dict64.tar.xz; "
      "xz --format=lzma -c < posts.txt > small.lzma; cp small.lzma huge.lzma; "
      "printf '\\000\\000\\000\\040' | dd of=huge.lzma bs=1 seek=1 conv=notrunc 2>/dev/null",
      Folder());
  // CounterCase compares standard error exactly. Here the message includes an amount of memory
  // that the test does not want to fix, so a case names just the file that must be refused.
  struct LimitCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    // What standard error holds: empty, or the file refused for its memory.
    std::string refused;
  };
  // The limits lie on both sides of what is needed: 32 MiB is below a 64 MiB dictionary and 128
  // MiB above it. The default, 256 MiB by the help text, holds 64 MiB but not 512 MiB, and 1 GiB
  // holds that too. In the case with several threads the two other files are still counted, so a
  // refusal stays with its own file.
  const LimitCase cases[] = {
      {"below the dictionary", {"--memory-limit=32M", "%D/dict64.xz"}, 2, "", "%D/dict64.xz"},
      {"below the dictionary, in a tar",
       {"--memory-limit=32MiB", "%D/dict64.tar.xz"},
       2,
       "",
       "%D/dict64.tar.xz"},
      {"below the dictionary, on several threads",
       {"-j4", "--memory-limit=32M", "%D/posts.txt", "%D/dict64.xz", "%D/small.lzma"},
       2,
       "%D/posts.txt:3\n%D/small.lzma:3\n",
       "%D/dict64.xz"},
      {"above the dictionary", {"--memory-limit=128M", "%D/dict64.xz"}, 0, "3\n", ""},
      {"the default holds a 64 MiB dictionary", {"%D/dict64.tar.xz"}, 0, "3\n", ""},
      {"the default refuses a 512 MiB dictionary", {"%D/huge.lzma"}, 2, "", "%D/huge.lzma"},
      {"a 512 MiB dictionary within 1 GiB", {"--memory-limit=1G", "%D/huge.lzma"}, 0, "3\n", ""},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    // These cases do not pass through ExpectRun, so "%D" is replaced here.
    for (const std::string& arg : c.args) args.push_back(InFolder(arg, Folder()));
    const ProcessResult run = RunCounter(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, InFolder(c.out, Folder()));
    // Nothing was to be refused, so standard error must be empty and the checks on the message
    // below do not apply.
    if (c.refused.empty()) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    const std::string refusal = "quorvale-count: " + InFolder(c.refused, Folder()) + ": ";
    // The message must begin with the refused file's name. The next two checks look for the fixed
    // words around the amount, leaving the format's name and the number open.
    EXPECT_EQ(run.err.rfind(refusal, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" data that needs "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of memory\n"), std::string::npos) << run.err;
  }
}

}  // namespace
