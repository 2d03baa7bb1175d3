// SPDX-License-Identifier: MIT
// Descriptor counts read from /proc/self/fd.
#include "descriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace quorvale::test {

// Lists /proc/self/fd and compares where each entry's link points with the canonical form of
// `path`, or counts the entries unread when `path` is empty.
int OpenDescriptors(const std::string& path) {
  // /proc names the file behind a descriptor by its canonical path.
  std::string wanted = path;
  if (!path.empty()) {
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    // On an error the canonical path comes back empty, and the path is compared as given.
    if (!canonical.empty()) wanted = canonical.string();
  }
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  const int own = dirfd(folder);
  int count = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = std::atoi(entry->d_name);
    // The open listing holds a descriptor that shows up in the listing itself.
    if (fd == own) continue;
    if (wanted.empty()) {
      ++count;
      continue;
    }
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::string(name);
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminating zero, so the length bounds the text; a failed read (-1) counts
    // nothing.
    if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
      ++count;
    }
  }
  closedir(folder);
  return count;
}

}  // namespace quorvale::test
