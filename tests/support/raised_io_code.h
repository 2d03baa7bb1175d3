// SPDX-License-Identifier: MIT
// The I/O error code that a piece of test code raises, for tests that care
// only which code came out.
#pragma once

#include <optional>
#include <utility>

#include "quorvale/errors.h"

namespace quorvale::test {

/// The code of the EInOutError that `action` raises, or nullopt when it
/// raises none. Anything else it raises goes on.
template <typename Action>
std::optional<IoCode> RaisedIoCode(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const EInOutError& error) {
    return error.IoCode();
  }
  return std::nullopt;
}

}  // namespace quorvale::test
