// SPDX-License-Identifier: MIT
// What the progress bar of a long count shows for how far its reading has
// come. No widgets.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvale {

/// The whole percent of `bytesToRead` that `bytesRead` makes, 0 to 100: bytes
/// read twice may pass the size, and a file may grow while it is counted, so
/// anything at or past the size shows 100. None for a source of unknown size
/// (`bytesToRead` 0), which shows a busy indicator instead.
std::optional<int> PercentRead(std::uint64_t bytesRead, std::uint64_t bytesToRead);

}  // namespace quorvale
