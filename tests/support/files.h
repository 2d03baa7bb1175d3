// SPDX-License-Identifier: MIT
// Writing and reading whole files byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::test {

/// Creates or truncates the file at `path` and writes `bytes` to it exactly,
/// with no line-end translation; false when any part of it failed (the
/// folder is missing, the disk is full, the close reported an error).
[[nodiscard]] bool WriteFile(const std::string& path, std::string_view bytes);

/// The whole content of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

/// `text` with every "%D" replaced by `folder`: expected output and
/// arguments written once for a test's own temporary folder.
std::string InFolder(std::string_view text, const std::string& folder);

}  // namespace quorvale::test
