// SPDX-License-Identifier: MIT
// What both programs print besides a count: the version, a usage error, and
// output that notices a failed write.
#pragma once

#include <string>
#include <string_view>

namespace quorvale {

/// The version of Quorvale: "1.1.0.0".
std::string_view Version() noexcept;

/// What --version prints: "PROGRAM (Quorvale) VERSION", the copyright and
/// the licence, each line ended by LF.
std::string VersionText(std::string_view program);

/// A usage error as GNU tools write it: "PROGRAM: ERROR" and a line that
/// points at "PROGRAM --help".
std::string UsageErrorText(std::string_view program, std::string_view error);

/// Writes to a descriptor straight away, through the system-call seam, so
/// that each piece is out before the next step and a failed write is seen
/// where it happens rather than at exit. A write cut short goes on with the
/// rest; EINTR is tried again. After the first failure nothing more is
/// written.
class DescriptorOutput {
 public:
  explicit DescriptorOutput(int fd) noexcept : fd_(fd) {}

  /// Whether all of `bytes`, and everything before, was written.
  bool Write(std::string_view bytes) noexcept;

  /// The errno that stopped the output (EIO for a write that wrote nothing
  /// and said no error); 0 while none has.
  int Error() const noexcept { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

/// The line that reports failed output: "PROGRAM: write error: " and the
/// system's words for `error`.
std::string WriteErrorText(std::string_view program, int error);

}  // namespace quorvale
