// SPDX-License-Identifier: MIT
// A file the walk finds below a folder comes with that folder held open, and
// its count opens it by its name there: the same counts and the same
// failures as by its path, every folder closed once its files are let go,
// and no more than a bounded number held open however many files wait.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_source.h"
#include "files.h"
#include "gtest/gtest.h"
#include "quorvale/counts_in_order.h"
#include "quorvale/errors.h"
#include "quorvale/folder_walk.h"
#include "quorvale/system_calls.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// The real calls; records the names opened through a folder and the paths
// opened whole, and counts the folders closed.
class RecordedCalls : public SystemCalls {
 public:
  std::vector<std::string> openedIn;
  std::vector<std::string> openedWhole;
  int foldersClosed = 0;

  int Open(const char* path, int flags) override {
    openedWhole.emplace_back(path);
    return SystemCalls::Open(path, flags);
  }
  int OpenAt(int folder, const char* name, int flags) override {
    // The walk opens folders with O_DIRECTORY; the count opens files.
    if ((flags & O_DIRECTORY) == 0) openedIn.emplace_back(name);
    return SystemCalls::OpenAt(folder, name, flags);
  }
  int CloseFolder(DIR* folder) override {
    ++foldersClosed;
    return SystemCalls::CloseFolder(folder);
  }
};

std::vector<FoundSource> WalkedInto(const std::string& operand) {
  std::vector<FoundSource> found;
  WalkOptions options;
  options.folders = WalkOptions::Folders::kRecursive;
  WalkOperands({operand}, options, [&](FoundSource&& source) {
    found.push_back(std::move(source));
    return true;
  });
  return found;
}

class FoundInFolderTest : public testing::Test {
 protected:
  void File(const std::string& path, const std::string& bytes = "Message-ID: x\r\n") {
    fs::create_directories(fs::path(At(path)).parent_path());
    ASSERT_TRUE(test::WriteFile(At(path), bytes));
  }
  std::string At(const std::string& path) const { return (temp_.Path() / path).string(); }

  test::TempFolder temp_{"quorvale-found-in-folder-test"};
};

TEST_F(FoundInFolderTest, AFileComesWithItsFolderOpenAndItsNameAtTheEndOfItsPath) {
  File("spool/a/10");
  File("spool/b/2");
  const std::vector<FoundSource> found = WalkedInto(At("spool"));
  ASSERT_EQ(found.size(), 2u);
  for (const FoundSource& source : found) {
    SCOPED_TRACE(source.path);
    ASSERT_NE(source.folder, nullptr);
    const std::string name = source.path.substr(source.nameAt);
    EXPECT_EQ(name, fs::path(source.path).filename().string());
    // The descriptor held is the file's own folder, and the name opens it.
    struct stat held {};
    struct stat named {};
    ASSERT_EQ(::fstat(source.folder->Descriptor(), &held), 0);
    ASSERT_EQ(::stat(fs::path(source.path).parent_path().c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    EXPECT_EQ(held.st_dev, named.st_dev);
  }
  // An operand is opened by its path: it has no folder of the walk's.
  File("single");
  const std::vector<FoundSource> operand = WalkedInto(At("single"));
  ASSERT_EQ(operand.size(), 1u);
  EXPECT_EQ(operand.front().folder, nullptr);
}

TEST_F(FoundInFolderTest, AFolderIsClosedOnceTheLastOfItsFilesIsLetGo) {
  File("spool/a/1");
  File("spool/a/2");
  File("spool/b/1");
  RecordedCalls calls;
  const ScopedSystemCalls scoped(calls);
  std::vector<FoundSource> found = WalkedInto(At("spool"));
  ASSERT_EQ(found.size(), 3u);
  // The walk has left spool itself, which no file holds; a and b are held.
  EXPECT_EQ(calls.foldersClosed, 1);
  found.erase(found.begin());
  EXPECT_EQ(calls.foldersClosed, 1) << "a's second file still holds it";
  found.erase(found.begin());
  EXPECT_EQ(calls.foldersClosed, 2);
  found.clear();
  EXPECT_EQ(calls.foldersClosed, 3);
  EXPECT_EQ(FolderHandle::HeldNow(), 0);
}

TEST_F(FoundInFolderTest, PastTheFoldersHeldOpenAFileComesWithItsPathAlone) {
  // One file to a folder, all kept: each would hold its folder open.
  constexpr int kFolders = 200;
  for (int i = 0; i < kFolders; ++i) File("spool/" + std::to_string(1000 + i) + "/1");
  const std::vector<FoundSource> found = WalkedInto(At("spool"));
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kFolders));
  EXPECT_NE(found.front().folder, nullptr);
  EXPECT_EQ(found.back().folder, nullptr);
  // The walk's own folder besides those its files hold.
  EXPECT_LE(FolderHandle::HeldNow(), 64 + 1);
  EXPECT_GE(FolderHandle::HeldNow(), 32);
}

TEST_F(FoundInFolderTest, TheCountOpensTheNameInTheFolderAndNamesThePathInItsErrors) {
  File("spool/a/1", "Message-ID: 1\r\nMessage-ID: 2\r\n");
  File("spool/b/gone");
  File("spool/c/lost");
  File("spool/d/1", "Message-ID: 1\r\n");
  fs::create_directory(At("spool/e"));
  RecordedCalls calls;
  const ScopedSystemCalls scoped(calls);
  std::vector<FoundSource> found = WalkedInto(At("spool"));
  ASSERT_EQ(found.size(), 4u);
  // Gone after the walk: the file alone, and the folder with its file.
  fs::remove(At("spool/b/gone"));
  fs::remove_all(At("spool/c"));
  // A folder where the file was: refused as a folder named by its path is.
  fs::remove(At("spool/d/1"));
  fs::create_directory(At("spool/d/1"));
  struct Row {
    int errorNumber;
    IoCode code;
  };
  const Row rows[] = {{0, 0}, {ENOENT, 2}, {ENOENT, 3}, {EISDIR, 5}};
  LineReader reader;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string path = found[i].path;
    SCOPED_TRACE(path);
    const SourceResult result = CountFoundSource(std::move(found[i]), reader);
    EXPECT_EQ(result.source.path, path);
    EXPECT_EQ(result.source.folder, nullptr) << "let go once counted";
    if (rows[i].code == 0) {
      EXPECT_EQ(result.count, 2);
      EXPECT_FALSE(result.error);
      continue;
    }
    ASSERT_TRUE(result.error);
    try {
      std::rethrow_exception(result.error);
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.IoCode(), rows[i].code);
      EXPECT_EQ(error.SystemError(), rows[i].errorNumber);
    }
  }
  EXPECT_EQ(calls.openedIn, (std::vector<std::string>{"1", "gone", "lost", "1"}));
  EXPECT_TRUE(calls.openedWhole.empty());
}

TEST(FoundInFolderPathTest, APathTooLongForTheSystemIsRefusedAsByItsPath) {
  // The name alone would open, but the file's path is past what the system
  // takes: refused all the same, never opened, so that both ways agree.
  RecordedCalls calls;
  const ScopedSystemCalls scoped(calls);
  const std::string path = std::string(PATH_MAX, 'd') + "/name";
  IoFailure failure;
  EXPECT_EQ(FileSource::OpenIn(AT_FDCWD, "name", path, {}, failure), nullptr);
  EXPECT_EQ(failure.code, 3);
  EXPECT_EQ(failure.error, ENAMETOOLONG);
  EXPECT_TRUE(calls.openedIn.empty());
}

}  // namespace
}  // namespace quorvale
