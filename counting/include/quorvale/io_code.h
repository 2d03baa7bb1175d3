// SPDX-License-Identifier: MIT
// The code that a failed reader operation leaves behind.
#pragma once

#include <cstdint>

namespace quorvale {

/// The result of one reader operation: 0 for success, otherwise a Windows
/// error code (2 file not found, 5 access denied ...) or the reader's own 103
/// and 104, which only misuse produces.
using IoCode = std::int32_t;

/// The code of a compressed file or an archive that is corrupt, cut short or
/// encrypted: Windows' data error.
inline constexpr IoCode kDataError = 23;

}  // namespace quorvale
