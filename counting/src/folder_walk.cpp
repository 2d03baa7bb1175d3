// SPDX-License-Identifier: MIT
// The walk: operands as given, folders through their descriptors, entries
// sorted by their names' bytes, a folder at a time, depth first.
#include "quorvale/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvale/system_calls.h"
#include "retried_while_interrupted.h"

namespace quorvale {

namespace {

// Folder handles open in the process now.
std::atomic<int> foldersHeld{0};

// The most folder handles open at once for which the walk still hands a file
// its folder: past them a file is opened by its path. Each file waiting in a
// count's window may hold one, so that without a bound a tree of one file to
// a folder would hold hundreds of descriptors.
constexpr int kMostFoldersHeld = 64;

bool Matches(const std::string& pattern, const char* name) {
  return fnmatch(pattern.c_str(), name, 0) == 0;
}

// gnulib's exclude without EXCLUDE_ANCHORED, as grep matches an operand:
// the whole name or any part of it after a "/" that begins with no "/".
bool MatchesSomeSuffix(const std::string& pattern, const std::string& name) {
  if (Matches(pattern, name.c_str())) return true;
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    if (slash + 1 < name.size() && name[slash + 1] != '/' &&
        Matches(pattern, name.c_str() + slash + 1)) {
      return true;
    }
  }
  return false;
}

bool GlobMatches(const std::string& pattern, const std::string& name, bool onCommandLine) {
  return onCommandLine ? MatchesSomeSuffix(pattern, name) : Matches(pattern, name.c_str());
}

// A folder as the system knows it, whatever path led to it.
using FolderKey = std::pair<dev_t, ino_t>;

enum class EntryType { kFile, kFolder, kLink, kOther, kUnknown };

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kFile;
  if (S_ISDIR(mode)) return EntryType::kFolder;
  if (S_ISLNK(mode)) return EntryType::kLink;
  return EntryType::kOther;
}

EntryType TypeOfEntry(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::kFile;
    case DT_DIR:
      return EntryType::kFolder;
    case DT_LNK:
      return EntryType::kLink;
    case DT_UNKNOWN:
      return EntryType::kUnknown;
    default:
      return EntryType::kOther;
  }
}

FoundSource Found(FoundSource::Kind kind, std::string path, int error = 0) {
  FoundSource found;
  found.kind = kind;
  found.path = std::move(path);
  found.error = error;
  return found;
}

struct Entry {
  std::string name;
  EntryType type;
};

using SharedFolder = std::shared_ptr<const FolderHandle>;

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<bool(FoundSource&&)>& found)
      : options_(options),
        found_(found),
        followAll_(options.folders == WalkOptions::Folders::kFollowAllLinks),
        calls_(CurrentSystemCalls()) {}

  bool Stopped() const noexcept { return stopped_; }

  void Operand(const std::string& operand) {
    entered_.clear();
    if (operand == "-") {
      Hand(Found(FoundSource::Kind::kStandardInput, operand));
      return;
    }
    if (operand.empty()) {
      Hand(Found(FoundSource::Kind::kFailure, operand, ENOENT));
      return;
    }
    if (options_.folders == WalkOptions::Folders::kAsFiles) {
      if (!IsLeftOut(operand, false, true, options_))
        Hand(Found(FoundSource::Kind::kFile, operand));
      return;
    }
    // O_DIRECTORY fails on anything else before it is opened, so that a
    // FIFO named here does not block; the count then reads it as a file.
    const int fd = RetriedWhileInterrupted([&] {
      return calls_.OpenAt(AT_FDCWD, operand.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
    if (fd < 0) {
      // Not a folder, or not there: the count's open says which in its words.
      if (!IsLeftOut(operand, false, true, options_))
        Hand(Found(FoundSource::Kind::kFile, operand));
      return;
    }
    if (IsLeftOut(operand, true, true, options_)) {
      calls_.Close(fd);
      return;
    }
    Folder(fd, operand, operand);
  }

  // The working folder, its files named without "./".
  void WorkingFolder() {
    entered_.clear();
    const int fd = RetriedWhileInterrupted([&] {
      return calls_.OpenAt(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    });
    if (fd < 0) {
      Hand(Found(FoundSource::Kind::kFailure, ".", errno));
      return;
    }
    Folder(fd, ".", "");
  }

 private:
  bool Hand(FoundSource&& source) {
    if (!stopped_ && !found_(std::move(source))) stopped_ = true;
    return !stopped_;
  }

  static std::string Below(const std::string& prefix, const std::string& name) {
    if (prefix.empty()) return name;
    // Made for every file found: one allocation, not a copy of the prefix,
    // another as the name is appended and a copy of the whole.
    std::string path;
    path.reserve(prefix.size() + 1 + name.size());
    path.append(prefix);
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
  }

  // Walks the open folder `fd` (closed here), called `path`, whose entries
  // are named `prefix`/NAME.
  void Folder(int fd, const std::string& path, const std::string& prefix) {
    struct stat info {};
    if (calls_.Fstat(fd, &info) != 0) {
      Hand(Found(FoundSource::Kind::kFailure, path, errno));
      calls_.Close(fd);
      return;
    }
    const FolderKey key{info.st_dev, info.st_ino};
    if (MetAgain(key, path)) {
      calls_.Close(fd);
      return;
    }
    DIR* const stream = calls_.OpenFolder(fd);
    if (stream == nullptr) {
      Hand(Found(FoundSource::Kind::kFailure, path, errno));
      calls_.Close(fd);
      return;
    }
    SharedFolder folder;
    try {
      folder = std::make_shared<const FolderHandle>(stream);
    } catch (...) {
      calls_.CloseFolder(stream);
      throw;
    }
    int readError = 0;
    std::vector<Entry> entries = Entries(stream, readError);
    if (readError != 0 && !Hand(Found(FoundSource::Kind::kFailure, path, readError))) return;
    ancestors_.insert(key);
    for (Entry& entry : entries) {
      if (stopped_) break;
      Visit(folder, entry, prefix);
    }
    ancestors_.erase(key);
  }

  // Whether the folder `key` was entered before; says so once if it was.
  bool MetAgain(const FolderKey& key, const std::string& path) {
    // Without links followed below, only a loop of mounts can lead back.
    if (!followAll_) {
      if (ancestors_.count(key) == 0) return false;
      FoundSource again = Found(FoundSource::Kind::kFolderMetAgain, path);
      again.isLoop = true;
      Hand(std::move(again));
      return true;
    }
    const auto [place, fresh] = entered_.try_emplace(key, path);
    if (fresh) return false;
    FoundSource again = Found(FoundSource::Kind::kFolderMetAgain, path);
    again.firstPath = place->second;
    again.isLoop = ancestors_.count(key) != 0;
    Hand(std::move(again));
    return true;
  }

  std::vector<Entry> Entries(DIR* folder, int& readError) {
    std::vector<Entry> entries;
    for (;;) {
      errno = 0;
      const struct dirent* entry = calls_.ReadFolder(folder);
      if (entry == nullptr) {
        readError = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), TypeOfEntry(entry->d_type)});
    }
    // std::string compares bytes as unsigned char, as memcmp does.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  void Visit(const SharedFolder& handle, const Entry& entry, const std::string& prefix) {
    const int folder = handle->Descriptor();
    EntryType type = entry.type;
    if (type == EntryType::kUnknown || (type == EntryType::kLink && followAll_)) {
      struct stat info {};
      if (calls_.StatAt(folder, entry.name.c_str(), &info, followAll_ ? 0 : AT_SYMLINK_NOFOLLOW) !=
          0) {
        const int error = errno;
        // A link to nothing is a file whose open fails, as with grep -R.
        if (error == ENOENT && type == EntryType::kLink) {
          type = EntryType::kFile;
          if (IsLeftOut(entry.name, false, false, options_)) return;
        } else {
          Hand(Found(FoundSource::Kind::kFailure, Below(prefix, entry.name), error));
          return;
        }
      } else {
        type = TypeOfMode(info.st_mode);
      }
    }
    if (type == EntryType::kFile) {
      if (!IsLeftOut(entry.name, false, false, options_)) {
        FoundSource file = Found(FoundSource::Kind::kFile, Below(prefix, entry.name));
        file.inFolder = true;
        if (FolderHandle::HeldNow() <= kMostFoldersHeld) {
          file.folder = handle;
          file.nameAt = file.path.size() - entry.name.size();
        }
        Hand(std::move(file));
      }
      return;
    }
    if (type != EntryType::kFolder || IsLeftOut(entry.name, true, false, options_)) return;
    const std::string path = Below(prefix, entry.name);
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (followAll_ ? 0 : O_NOFOLLOW);
    const int fd =
        RetriedWhileInterrupted([&] { return calls_.OpenAt(folder, entry.name.c_str(), flags); });
    if (fd < 0) {
      Hand(Found(FoundSource::Kind::kFailure, path, errno));
      return;
    }
    Folder(fd, path, path);
  }

  const WalkOptions& options_;
  const std::function<bool(FoundSource&&)>& found_;
  const bool followAll_;
  SystemCalls& calls_;
  bool stopped_ = false;
  // The folders entered during this operand, each with the path it was
  // first met by; kept only when links are followed below.
  std::map<FolderKey, std::string> entered_;
  // The folders from the operand down to the one being walked.
  std::set<FolderKey> ancestors_;
};

}  // namespace

FolderHandle::FolderHandle(DIR* folder) noexcept : folder_(folder), fd_(dirfd(folder)) {
  foldersHeld.fetch_add(1, std::memory_order_relaxed);
}

FolderHandle::~FolderHandle() {
  CurrentSystemCalls().CloseFolder(folder_);
  foldersHeld.fetch_sub(1, std::memory_order_relaxed);
}

int FolderHandle::HeldNow() noexcept { return foldersHeld.load(std::memory_order_relaxed); }

bool IsLeftOut(std::string_view name, bool isFolder, bool onCommandLine,
               const WalkOptions& options) {
  // Asked of every file a walk finds: no copy of its name without a glob.
  if (isFolder ? options.folderGlobs.empty() : options.fileGlobs.empty()) return false;
  const std::string text(name);
  if (isFolder) {
    return std::any_of(
        options.folderGlobs.begin(), options.folderGlobs.end(),
        [&](const std::string& glob) { return GlobMatches(glob, text, onCommandLine); });
  }
  const auto& globs = options.fileGlobs;
  for (auto glob = globs.rbegin(); glob != globs.rend(); ++glob) {
    if (GlobMatches(glob->pattern, text, onCommandLine)) {
      return glob->kind == WalkOptions::Glob::Kind::kExclude;
    }
  }
  return globs.front().kind == WalkOptions::Glob::Kind::kInclude;
}

void WalkOperands(const std::vector<std::string>& operands, const WalkOptions& options,
                  const std::function<bool(FoundSource&&)>& found) {
  Walker walker(options, found);
  if (operands.empty()) {
    if (options.folders == WalkOptions::Folders::kAsFiles) {
      walker.Operand("-");
    } else {
      walker.WorkingFolder();
    }
    return;
  }
  for (const std::string& operand : operands) {
    if (walker.Stopped()) return;
    walker.Operand(operand);
  }
}

}  // namespace quorvale
