// SPDX-License-Identifier: MIT
// The version and usage texts both programs print, and the output that
// notices a failed write.
#include "quorvale/program_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "quorvale/system_calls.h"

namespace quorvale {
namespace {

TEST(ProgramOutputTest, VersionTextNamesTheProgramAndTheVersion) {
  EXPECT_TRUE(std::regex_match(std::string(Version()), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
      << Version();
  const std::string text = VersionText("quorvale");
  EXPECT_EQ(text.rfind("quorvale (Quorvale) " + std::string(Version()) + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nLicense MIT: "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST(ProgramOutputTest, UsageErrorPointsAtHelp) {
  EXPECT_EQ(UsageErrorText("quorvale", "unrecognized option '--frob'"),
            "quorvale: unrecognized option '--frob'\n"
            "Try 'quorvale --help' for more information.\n");
}

TEST(ProgramOutputTest, WriteErrorInTheSystemsWords) {
  EXPECT_EQ(WriteErrorText("quorvale", ENOSPC), "quorvale: write error: No space left on device\n");
}

// Writes that follow a script: each entry is what one call returns (bytes
// written, capped by what was asked) or, when negative, the errno it fails
// with. Past the script every call writes all it is given.
class ScriptedWrites : public SystemCalls {
 public:
  explicit ScriptedWrites(std::vector<int> script) : script_(std::move(script)) {}

  ssize_t Write(int, const void* buffer, std::size_t size) override {
    const int step = calls_ < script_.size() ? script_[calls_] : static_cast<int>(size);
    ++calls_;
    if (step < 0) {
      errno = -step;
      return -1;
    }
    const std::size_t taken = std::min(size, static_cast<std::size_t>(step));
    written.append(static_cast<const char*>(buffer), taken);
    return static_cast<ssize_t>(taken);
  }

  std::string written;

 private:
  std::vector<int> script_;
  std::size_t calls_ = 0;
};

TEST(ProgramOutputTest, DescriptorOutputWritesAllOrKeepsTheFirstError) {
  const struct {
    const char* name;
    std::vector<int> script;
    std::string written;
    int error;
  } cases[] = {
      {"at once", {}, "abcdef", 0},
      {"cut short, then the rest", {2, 1}, "abcdef", 0},
      {"interrupted, then again", {-EINTR, 3, -EINTR}, "abcdef", 0},
      {"full device", {-ENOSPC}, "", ENOSPC},
      {"full after a part", {2, -ENOSPC}, "ab", ENOSPC},
      {"nothing written and no error", {0}, "", EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWrites calls(c.script);
    const ScopedSystemCalls scoped(calls);
    DescriptorOutput output(1);
    EXPECT_EQ(output.Write("abc") && output.Write("def"), c.error == 0);
    EXPECT_EQ(output.Error(), c.error);
    EXPECT_EQ(calls.written, c.written);
    // Nothing more goes out after a failure, not even what would fit now.
    EXPECT_EQ(output.Write("g"), c.error == 0);
  }
}

}  // namespace
}  // namespace quorvale
