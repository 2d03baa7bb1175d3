// SPDX-License-Identifier: MIT
// The version, the usage error and the checked writes of both programs.
#include "quorvale/program_output.h"

#include <cerrno>
#include <cstring>

#include "quorvale/system_calls.h"
#include "retried_while_interrupted.h"

namespace quorvale {

// Builds the version and error texts as strings, and writes bytes to a descriptor until all are
// out or an error is met. The texts end in a newline and are returned, not printed, so the caller
// picks where they go.
std::string_view Version() noexcept { return QUORVALE_VERSION; }

std::string VersionText(std::string_view program) {
  std::string text(program);
  text.append(" (Quorvale) ")
      .append(Version())
      .append(
          "\n"
          "Copyright (C) 2026 The Quorvale authors.\n"
          "License MIT: <https://opensource.org/licenses/MIT>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n");
  return text;
}

std::string UsageErrorText(std::string_view program, std::string_view error) {
  std::string text(program);
  text.append(": ").append(error).append("\nTry '").append(program);
  text.append(" --help' for more information.\n");
  return text;
}

// Returns true once every byte is written. An error stays in error_, which nothing here clears, so
// later calls write nothing and return false, even for empty input.
bool DescriptorOutput::Write(std::string_view bytes) noexcept {
  while (error_ == 0 && !bytes.empty()) {
    const ssize_t written = RetriedWhileInterrupted(
        [&] { return CurrentSystemCalls().Write(fd_, bytes.data(), bytes.size()); });
    if (written < 0) {
      error_ = errno;
      continue;
    }
    // No progress and no errno: give up rather than spin.
    if (written == 0) error_ = EIO;
    // A write may accept only part: if 4 of 10 bytes went out, the next round offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return error_ == 0;
}

std::string WriteErrorText(std::string_view program, int error) {
  std::string text(program);
  text.append(": write error: ").append(std::strerror(error)).push_back('\n');
  return text;
}

}  // namespace quorvale
