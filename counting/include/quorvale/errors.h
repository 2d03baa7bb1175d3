// SPDX-License-Identifier: MIT
// The error objects that every failure of the program travels as.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "quorvale/io_code.h"

namespace quorvale {

/// Base of every error the program raises. ErrorText is the message the user
/// sees; it may be empty and never changes after construction.
class Exception : public std::exception {
 public:
  explicit Exception(std::string errorText) : errorText_(std::move(errorText)) {}

  const std::string& ErrorText() const noexcept { return errorText_; }
  const char* what() const noexcept override { return errorText_.c_str(); }

  /// The class name shown by the last-resort start-up error box.
  virtual std::string_view ClassName() const noexcept { return "Exception"; }

 private:
  std::string errorText_;
};

/// A failed file operation, raised by CheckIo, or by the count for a
/// compressed file or an archive that is corrupt, cut short or encrypted.
/// IoCode is the code; ErrorText comes from the message table by that code
/// alone.
class EInOutError final : public Exception {
 public:
  explicit EInOutError(quorvale::IoCode code, int systemError = 0, std::string detail = {});

  quorvale::IoCode IoCode() const noexcept { return ioCode_; }
  /// The errno behind the failure, for a report in the system's own words;
  /// 0 when it has none (the reader's misuse codes 103 and 104, a windowed
  /// program's null standard input).
  int SystemError() const noexcept { return systemError_; }
  /// What is wrong, in plain words, when no errno says it ("truncated xz
  /// data"); empty otherwise.
  const std::string& Detail() const noexcept { return detail_; }
  std::string_view ClassName() const noexcept override { return "EInOutError"; }

 private:
  quorvale::IoCode ioCode_;
  int systemError_;
  std::string detail_;
};

/// Memory ran out, for instance while a very long line was gathered.
class EOutOfMemory final : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  std::string_view ClassName() const noexcept override { return "EOutOfMemory"; }
};

/// A 32-bit count would have gone past 2,147,483,647; raised instead of
/// showing a wrapped, wrong number.
class EIntOverflow final : public Exception {
 public:
  EIntOverflow() : Exception("Integer overflow") {}
  std::string_view ClassName() const noexcept override { return "EIntOverflow"; }
};

/// An error that is never shown to the user. The program raises none itself.
class EAbort : public Exception {
 public:
  explicit EAbort(std::string errorText = "Operation aborted") : Exception(std::move(errorText)) {}
  std::string_view ClassName() const noexcept override { return "EAbort"; }
};

/// The text as an error box shows it: a "." is appended when the text is not
/// empty and its last byte is above "." (0x2E). So "File not found" gains one,
/// "Done." "Stop!" "(x)" and "" gain nothing, and "Why?" becomes "Why?.".
std::string WithFullStop(std::string_view text);

}  // namespace quorvale
