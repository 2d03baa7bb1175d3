// SPDX-License-Identifier: MIT
// Standard input pointed somewhere else for a while, then given back.
#pragma once

#include <string>

namespace quorvale::test {

/// Puts something else on descriptor 0 for the life of the object and puts
/// the original back afterwards (closing 0 again when it was closed to begin
/// with). Ok() tells whether the redirect took place.
class RedirectedStandardInput {
 public:
  /// Descriptor 0 becomes a copy of `fd`; the caller keeps `fd`. A negative
  /// `fd` closes descriptor 0 instead.
  explicit RedirectedStandardInput(int fd);
  /// Descriptor 0 reads the file at `path`, e.g. "/dev/null".
  static RedirectedStandardInput FromFile(const std::string& path);
  /// Descriptor 0 is closed.
  static RedirectedStandardInput Closed() { return RedirectedStandardInput(-1); }

  ~RedirectedStandardInput();
  RedirectedStandardInput(RedirectedStandardInput&& other) noexcept;
  RedirectedStandardInput(const RedirectedStandardInput&) = delete;
  RedirectedStandardInput& operator=(const RedirectedStandardInput&) = delete;
  RedirectedStandardInput& operator=(RedirectedStandardInput&&) = delete;

  bool Ok() const { return ok_; }

 private:
  RedirectedStandardInput() = default;

  int saved_ = -1;  // a copy of the original descriptor 0; -1 when it was closed
  bool active_ = false;
  bool ok_ = false;
};

}  // namespace quorvale::test
