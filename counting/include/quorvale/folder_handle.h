// SPDX-License-Identifier: MIT
// A folder the walk has open, shared by the walk and the counts of the files
// found in it, so that each file is opened by its name in that folder
// (openat) rather than by its whole path, which the system would look up
// again from the start for every file.
#pragma once

#include <dirent.h>

namespace quorvale {

/// An open folder's entry stream and descriptor, closed (closedir through
/// the seam) when the handle goes; whoever holds a std::shared_ptr to it
/// keeps it open. Made by the walk only.
class FolderHandle {
 public:
  /// Takes `folder`, never null.
  explicit FolderHandle(DIR* folder) noexcept;
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  /// The folder's descriptor, for openat.
  int Descriptor() const noexcept { return fd_; }
  /// The entry stream, for the walk's readdir.
  DIR* Entries() const noexcept { return folder_; }

  /// How many handles are open in the process now: the walk hands a file a
  /// handle only while few are, so that the descriptors held stay bounded.
  static int HeldNow() noexcept;

 private:
  DIR* folder_;
  int fd_;
};

}  // namespace quorvale
