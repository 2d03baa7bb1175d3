// SPDX-License-Identifier: MIT
// The walk of the operands: what it finds, in which order, which links it
// follows, what it skips, the folders it cannot read and the globs.
#include "quorvale/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "gtest/gtest.h"
#include "quorvale/system_calls.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Folders = WalkOptions::Folders;

// What a walk found, a line each: "file PATH", "input -", "fail PATH: ERRNO",
// "loop PATH" or "again PATH = FIRST". A file found below a folder is
// marked with "+".
std::vector<std::string> Walked(const std::vector<std::string>& operands,
                                const WalkOptions& options, std::size_t stopAfter = 0) {
  // The callback below fills this list by reference, so the list must outlive the walk. It is
  // returned only once WalkOperands has come back.
  std::vector<std::string> lines;
  WalkOperands(operands, options, [&](FoundSource&& found) {
    switch (found.kind) {
      case FoundSource::Kind::kFile:
        lines.push_back((found.inFolder ? "file+ " : "file ") + found.path);
        break;
      case FoundSource::Kind::kStandardInput:
        lines.push_back("input " + found.path);
        break;
      case FoundSource::Kind::kFailure:
        // The text comes from strerror, whose wording belongs to the system. The tests build their
        // expected lines with strerror too, rather than spelling the text out.
        lines.push_back("fail " + found.path + ": " + std::strerror(found.error));
        break;
      case FoundSource::Kind::kFolderMetAgain:
        lines.push_back(found.isLoop ? "loop " + found.path
                                     : "again " + found.path + " = " + found.firstPath);
        break;
    }
    // False asks the walk to stop, and a limit of 0 means there is none. With stopAfter 2, the
    // first find gives 1 < 2 and goes on, and the second gives 2 < 2 and ends the walk.
    return stopAfter == 0 || lines.size() < stopAfter;
  });
  return lines;
}

WalkOptions Walk(Folders folders) {
  WalkOptions options;
  options.folders = folders;
  return options;
}

// Each test builds a small tree under a folder of its own, walks it with Walked and compares the
// lines. Paths given to File, Folder, Link and At are relative to that folder, and Relative turns
// the walk's full paths back into the same short form.
class FolderWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test::TempFolder>("quorvale-walk-test");
    top_ = temp_->Path().string();
  }

  // ASSERT_TRUE returns from the function it stands in, so this helper has to be void. A failed
  // write ends the helper alone, not the test that called it.
  void File(const std::string& path) {
    fs::create_directories(fs::path(top_ + "/" + path).parent_path());
    ASSERT_TRUE(test::WriteFile(top_ + "/" + path, "Message-ID: x\r\n"));
  }
  void Folder(const std::string& path) { fs::create_directories(top_ + "/" + path); }
  // The target is stored as written, without top_ in front. The system resolves a relative one
  // from the folder that holds the link, so "../real" at spool/linked leads to real beside spool.
  void Link(const std::string& target, const std::string& path) {
    fs::create_directory_symlink(target, top_ + "/" + path);
  }
  std::string At(const std::string& path) const { return top_ + "/" + path; }
  // Each line with the top folder's path taken out.
  std::vector<std::string> Relative(std::vector<std::string> lines) const {
    for (std::string& line : lines) {
      // A line can hold the prefix twice, as "again PATH = FIRST" does, so the search repeats
      // until none is left. Each pass erases the folder and its slash, which shortens the line, so
      // the loop ends.
      for (std::size_t at = line.find(top_ + "/"); at != std::string::npos;
           at = line.find(top_ + "/")) {
        line.erase(at, top_.size() + 1);
      }
    }
    return lines;
  }

  std::unique_ptr<test::TempFolder> temp_;
  std::string top_;
};

TEST_F(FolderWalkTest, OperandsAreHandedOnAsGivenWithoutRecursion) {
  File("spool/a");
  // In this mode a folder and a missing path both come out as plain files, since the walk does not
  // look at what they are. Only the empty operand fails here, and its empty path is why that line
  // reads "fail :".
  EXPECT_EQ(Relative(Walked({At("spool"), "-", "", At("spool/a"), At("missing")},
                            Walk(Folders::kAsFiles))),
            (std::vector<std::string>{"file spool", "input -",
                                      std::string("fail : ") + std::strerror(ENOENT),
                                      "file spool/a", "file missing"}));
  // With no operands and no recursion, standard input is the one source, under the name "-".
  EXPECT_EQ(Walked({}, Walk(Folders::kAsFiles)), std::vector<std::string>{"input -"});
}

TEST_F(FolderWalkTest, EntriesComeInByteOrderFolderByFolder) {
  // '.' (0x2e) sorts before '0', upper case before lower, 0xff after all.
  for (const char* name :
       {"b", "a0", "a.txt", "B", "\xff", "a/z", "a/y/1", "a/x", "Maildir/cur/1234.M5P6.host:2,S",
        "Maildir/new/12 35.host:2,", "Maildir/new/line\nbreak", "Maildir/tmp/.hidden"}) {
    File(name);
  }
  // A folder without files leaves no line at all, so "empty" does not appear in the expected list.
  Folder("empty");
  // Names are compared within one folder, not as whole paths. The folder "a" is a prefix of
  // "a.txt", so all its files come first. Compared as paths, "a.txt" would precede "a/x", because
  // '.' (0x2e) is below '/' (0x2f). The bytes must also compare as unsigned, as a signed 0xff is
  // -1 and would sort first.
  EXPECT_EQ(
      Relative(Walked({top_}, Walk(Folders::kRecursive))),
      (std::vector<std::string>{"file+ B", "file+ Maildir/cur/1234.M5P6.host:2,S",
                                "file+ Maildir/new/12 35.host:2,", "file+ Maildir/new/line\nbreak",
                                "file+ Maildir/tmp/.hidden", "file+ a/x", "file+ a/y/1",
                                "file+ a/z", "file+ a.txt", "file+ a0", "file+ b", "file+ \xff"}));
}

TEST_F(FolderWalkTest, AFolderOperandWithATrailingSlashGetsNoSecondOne) {
  File("spool/a");
  // Joining with a slash regardless would give "spool//a", which Relative would leave as it is and
  // the comparison would catch.
  EXPECT_EQ(Relative(Walked({At("spool/")}, Walk(Folders::kRecursive))),
            std::vector<std::string>{"file+ spool/a"});
}

TEST_F(FolderWalkTest, LinksBelowAreFollowedOnlyWhenAllAre) {
  File("real/post");
  File("spool/own");
  Link("../real", "spool/linked");
  // This link leads to a file, the one above to a folder. Under kRecursive both are passed over,
  // so the walk of spool finds "own" alone.
  fs::create_symlink("../real/post", At("spool/post-link"));
  // When links are followed, a target that does not exist still gives a "file+" line and no "fail"
  // line. The error is left to whoever opens the file.
  fs::create_symlink("../nowhere", At("spool/dangling"));
  Link("real", "operand-link");
  struct Case {
    const char* name;
    std::vector<std::string> operands;
    Folders folders;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"-r follows no link below", {"spool"}, Folders::kRecursive, {"file+ spool/own"}},
      {"-r follows a link given as an operand",
       {"operand-link"},
       Folders::kRecursive,
       {"file+ operand-link/post"}},
      {"-R follows every link; one to nothing fails as a file",
       {"spool"},
       Folders::kFollowAllLinks,
       {"file+ spool/dangling", "file+ spool/linked/post", "file+ spool/own",
        "file+ spool/post-link"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> operands;
    for (const std::string& operand : c.operands) operands.push_back(At(operand));
    EXPECT_EQ(Relative(Walked(operands, Walk(c.folders))), c.found);
  }
}

TEST_F(FolderWalkTest, AFolderMetTwiceIsEnteredOnce) {
  File("spool/a/post");
  // From spool/a, ".." is spool. In a walk of spool, that folder is still being walked when the
  // link is met, so it counts as a loop. In a walk that starts at spool/a, spool is new and is
  // entered, and its entries a and b then both turn out to be the folder the walk began in.
  Link("..", "spool/a/up");
  // In byte order a comes before b, so the walk has already been through spool/a and left it when
  // it meets this link. That makes it "again", with the path first used, and not "loop".
  Link("a", "spool/b");
  EXPECT_EQ(Relative(Walked({At("spool")}, Walk(Folders::kFollowAllLinks))),
            (std::vector<std::string>{"file+ spool/a/post", "loop spool/a/up",
                                      "again spool/b = spool/a"}));
  // Without links followed, neither is met.
  EXPECT_EQ(Relative(Walked({At("spool")}, Walk(Folders::kRecursive))),
            std::vector<std::string>{"file+ spool/a/post"});
  // Each operand is a walk of its own, as the user asked for both; from
  // spool/a, both links lead back to it.
  EXPECT_EQ(
      Relative(Walked({At("spool/a"), At("spool/b")}, Walk(Folders::kFollowAllLinks))),
      (std::vector<std::string>{"file+ spool/a/post", "loop spool/a/up/a", "loop spool/a/up/b",
                                "file+ spool/b/post", "loop spool/b/up/a", "loop spool/b/up/b"}));
}

TEST_F(FolderWalkTest, FifosSocketsAndDevicesBelowAreSkippedButNotAsOperands) {
  File("spool/post");
  ASSERT_EQ(mkfifo(At("spool/fifo").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = At("spool/socket");
  // A socket address has room for a short path only, and the temporary folder may lie too deep. In
  // that case no socket is made and the test still covers the FIFO and the device. The strict
  // comparison keeps a byte for the final null, which the copy includes.
  if (socketPath.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // Closing the descriptor does not remove the name that bind created, so the walk still finds a
  // socket entry in the folder.
  close(sock);
  // The device is reached through a link, so the walk has to follow links to see its type. Without
  // following, the entry would be passed over as a link and would show nothing about devices.
  fs::create_symlink("/dev/null", At("spool/null"));
  EXPECT_EQ(Relative(Walked({At("spool")}, Walk(Folders::kFollowAllLinks))),
            std::vector<std::string>{"file+ spool/post"});
  // Named as an operand, a FIFO is read as a file; the walk does not open it.
  EXPECT_EQ(Relative(Walked({At("spool/fifo")}, Walk(Folders::kRecursive))),
            std::vector<std::string>{"file spool/fifo"});
}

TEST_F(FolderWalkTest, WithoutOperandsTheWorkingFolderIsNamedWithoutDotSlash) {
  File("spool/g1/1");
  File("top");
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is changed just around the walk and put
  // back before the check. The walk has to finish in between, as the paths it hands out are
  // relative to this folder.
  fs::current_path(top_);
  const std::vector<std::string> found = Walked({}, Walk(Folders::kRecursive));
  fs::current_path(before);
  EXPECT_EQ(found, (std::vector<std::string>{"file+ spool/g1/1", "file+ top"}));
}

TEST_F(FolderWalkTest, TheWalkStopsWhenTheFinderSaysSo) {
  for (const char* name : {"s/1", "s/2", "s/3", "t/1"}) File(name);
  // The limit is reached at s/2, so neither s/3 nor the second operand is handed on. A false from
  // the finder ends the whole walk, not just the folder at hand.
  EXPECT_EQ(Relative(Walked({At("s"), At("t")}, Walk(Folders::kRecursive), 2)),
            (std::vector<std::string>{"file+ s/1", "file+ s/2"}));
}

// The real calls, but a folder named "locked" cannot be opened, and the
// listing gives no types when `typeless`.
class LockedFolderCalls : public SystemCalls {
 public:
  // Has to be set before the walk starts, since ReadFolder looks at it for each entry.
  bool typeless = false;
  // Counts successful opens only, so that it can be compared with the number of folders closed.
  int opened = 0;
  int closed = 0;

  int OpenAt(int folder, const char* name, int flags) override {
    // The whole name has to be equal, so this catches an entry opened by name within its folder,
    // or an operand given as plain "locked". A longer path that ends in "locked" would go through
    // to the real call.
    if (std::strcmp(name, "locked") == 0) {
      errno = EACCES;
      return -1;
    }
    const int fd = SystemCalls::OpenAt(folder, name, flags);
    if (fd >= 0) ++opened;
    return fd;
  }
  struct dirent* ReadFolder(DIR* folder) override {
    struct dirent* entry = SystemCalls::ReadFolder(folder);
    // DT_UNKNOWN is what a file system may report when its listing holds no types. The walk then
    // has to ask the system what each entry is.
    if (entry != nullptr && typeless) entry->d_type = DT_UNKNOWN;
    return entry;
  }
  int CloseFolder(DIR* folder) override {
    ++closed;
    return SystemCalls::CloseFolder(folder);
  }
};

TEST_F(FolderWalkTest, AFolderThatCannotBeOpenedFailsAndTheRestIsWalked) {
  File("spool/a/1");
  File("spool/locked/1");
  File("spool/z");
  for (const bool typeless : {false, true}) {
    SCOPED_TRACE(typeless ? "types asked of the system" : "types from the listing");
    LockedFolderCalls calls;
    calls.typeless = typeless;
    // Declared after calls, so it is destroyed before the object it was given.
    const ScopedSystemCalls scoped(calls);
    EXPECT_EQ(Relative(Walked({At("spool")}, Walk(Folders::kRecursive))),
              (std::vector<std::string>{"file+ spool/a/1",
                                        std::string("fail spool/locked: ") + std::strerror(EACCES),
                                        "file+ spool/z"}));
    // Every folder opened is closed.
    EXPECT_EQ(calls.opened, 2);
    // The two are spool and spool/a. The refused folder adds to neither count.
    EXPECT_EQ(calls.closed, 2);
  }
}

TEST_F(FolderWalkTest, AFolderOperandThatCannotBeOpenedIsLeftToTheCount) {
  Folder("locked");
  LockedFolderCalls calls;
  const ScopedSystemCalls scoped(calls);
  // The operand must be the bare name "locked" for the replaced OpenAt to refuse it, so the walk
  // runs from the folder above it.
  fs::current_path(top_);
  const std::vector<std::string> found = Walked({"locked"}, Walk(Folders::kRecursive));
  fs::current_path("/");
  // Its open as a file then says what is wrong, in the count's words.
  EXPECT_EQ(found, std::vector<std::string>{"file locked"});
}

TEST_F(FolderWalkTest, GlobsChooseFilesAndFolders) {
  for (const char* name : {"s/a.txt", "s/b.eml", "s/old/c.txt", "s/cur/d.txt"}) File(name);
  const auto globs = [](std::vector<WalkOptions::Glob> files, std::vector<std::string> folders) {
    WalkOptions options = Walk(Folders::kRecursive);
    // The order of the globs is kept, as the result depends on it.
    options.fileGlobs = std::move(files);
    options.folderGlobs = std::move(folders);
    return options;
  };
  using Kind = WalkOptions::Glob::Kind;
  struct Case {
    const char* name;
    WalkOptions options;
    std::vector<std::string> found;
  };
  // For "last matching", a.txt matches "*" and then "a*", so it is kept, while b.eml matches "*"
  // alone and goes. With "*.eml" included first, a.txt and d.txt match nothing and are left out,
  // and c.txt falls to "c*". Had the first glob been an exclusion, names without a match would
  // stay, as b.eml does in the second case.
  const Case cases[] = {
      {"--include keeps only what matches",
       globs({{Kind::kInclude, "*.txt"}}, {}),
       {"file+ s/a.txt", "file+ s/cur/d.txt", "file+ s/old/c.txt"}},
      {"--exclude leaves out what matches",
       globs({{Kind::kExclude, "*.txt"}}, {}),
       {"file+ s/b.eml"}},
      {"the last matching glob decides",
       globs({{Kind::kExclude, "*"}, {Kind::kInclude, "a*"}}, {}),
       {"file+ s/a.txt"}},
      {"a name no glob matches is left out when the first is --include",
       globs({{Kind::kInclude, "*.eml"}, {Kind::kExclude, "c*"}}, {}),
       {"file+ s/b.eml"}},
      {"--exclude-dir leaves a folder out",
       globs({}, {"old"}),
       {"file+ s/a.txt", "file+ s/b.eml", "file+ s/cur/d.txt"}},
      {"--exclude-dir does not match files",
       globs({}, {"a.txt"}),
       {"file+ s/a.txt", "file+ s/b.eml", "file+ s/cur/d.txt", "file+ s/old/c.txt"}},
  };
  // Walking "s" from here gives short paths, so these lines need no Relative.
  fs::current_path(top_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walked({"s"}, c.options), c.found);
  }
  fs::current_path("/");
}

// IsLeftOut is asked directly about names and flags, so none of these paths has to exist.
TEST(FolderGlobTest, OperandsMatchByAnyNameSuffixFilesBelowByBaseName) {
  using Kind = WalkOptions::Glob::Kind;
  struct Case {
    const char* name;
    const char* path;
    bool isFolder;
    bool onCommandLine;
    std::vector<WalkOptions::Glob> files;
    std::vector<std::string> folders;
    bool leftOut;
  };
  // For the operand spool/g1/a the names tried are the whole path, "g1/a" and "a". The glob "g1"
  // equals none of them, as it stops before the end. For "spool//a" no name starts at the second
  // slash, so "/a" finds nothing. In "2,S" the star takes the 2 and the brackets take the comma.
  const Case cases[] = {
      {"no glob leaves nothing out", "a/b.txt", false, true, {}, {}, false},
      {"an operand by its base name",
       "spool/a.txt",
       false,
       true,
       {{Kind::kExclude, "*.txt"}},
       {},
       true},
      {"an operand by a suffix after a slash",
       "spool/g1/a",
       false,
       true,
       {{Kind::kExclude, "g1/a"}},
       {},
       true},
      {"a * of an operand's glob spans slashes",
       "spool/g1/a",
       false,
       true,
       {{Kind::kExclude, "s*a"}},
       {},
       true},
      {"not by a part that does not end the name",
       "spool/g1/a",
       false,
       true,
       {{Kind::kExclude, "g1"}},
       {},
       false},
      {"not by a part after a doubled slash",
       "spool//a",
       false,
       true,
       {{Kind::kExclude, "/a"}},
       {},
       false},
      {"a folder operand by --exclude-dir", "spool/old", true, true, {}, {"old"}, true},
      {"a folder is not left out by --exclude",
       "old",
       true,
       false,
       {{Kind::kExclude, "old"}},
       {},
       false},
      {"a file below by its base name only",
       "a.txt",
       false,
       false,
       {{Kind::kInclude, "a.*"}},
       {},
       false},
      {"a dot file is matched by *", ".hidden", false, false, {{Kind::kExclude, "*"}}, {}, true},
      {"bracket globs", "2,S", false, false, {{Kind::kExclude, "*[,:]S"}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkOptions options;
    options.fileGlobs = c.files;
    options.folderGlobs = c.folders;
    // The folder flag picks the list: a folder is held against folderGlobs and a file against
    // fileGlobs. That is why "old" as a file glob does not leave out the folder "old".
    EXPECT_EQ(IsLeftOut(c.path, c.isFolder, c.onCommandLine, options), c.leftOut);
  }
}

}  // namespace
}  // namespace quorvale
