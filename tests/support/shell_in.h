// SPDX-License-Identifier: MIT
// A shell command run in a test's folder, for the tests that make their
// files with the real tools.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "process_runner.h"
#include "temp_folder.h"

namespace quorvale::test {

/// Runs `command` with sh in `folder`; fails the calling test, with the
/// command and what it wrote, when it does not exit 0.
inline void ShellIn(const TempFolder& folder, const std::string& command) {
  const ProcessResult result =
      RunProcess("/bin/sh", {"-c", command}, {.workingFolder = folder.Path().string()});
  ASSERT_EQ(result.status, 0) << command << "\n" << result.out << result.err << result.failure;
}

}  // namespace quorvale::test
