// SPDX-License-Identifier: MIT
// A scratch folder that lives as long as the object and goes with its contents.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvale::test {

/// Creates a fresh, empty folder under the system's temporary folder, named
/// after `prefix`; removes it with everything in it on destruction. Throws
/// std::system_error when the folder cannot be created.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "quorvale-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder's absolute path.
  const std::filesystem::path& Path() const { return path_; }

  /// The path of `name` inside the folder, as a string; nothing is created.
  std::string File(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvale::test
