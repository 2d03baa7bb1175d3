// SPDX-License-Identifier: MIT
// A shell command run in a test's folder, for the tests that make their
// files with the real tools.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "files.h"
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

/// Writes `original` as the file `in` of `folder`, runs `command` there
/// with sh (`out` removed first), and gives the `out` it makes; fails the
/// calling test, going on, when the command does.
inline std::string MadeFrom(const TempFolder& folder, const std::string& command,
                            const std::string& original) {
  EXPECT_TRUE(WriteFile(folder.File("in"), original));
  const ProcessResult result = RunProcess("/bin/sh", {"-c", "rm -f out && " + command},
                                          {.workingFolder = folder.Path().string()});
  EXPECT_EQ(result.status, 0) << command << ": " << result.err << result.failure;
  return ReadFile(folder.File("out")).value_or("");
}

}  // namespace quorvale::test
