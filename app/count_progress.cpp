// SPDX-License-Identifier: MIT
// The share of a source read, in whole percent.
#include "count_progress.h"

namespace quorvale {

std::optional<int> PercentRead(std::uint64_t bytesRead, std::uint64_t bytesToRead) {
  if (bytesToRead == 0) return std::nullopt;
  if (bytesRead >= bytesToRead) return 100;
  // bytesRead * 100 may pass 64 bits.
  __extension__ using Wide = unsigned __int128;
  return static_cast<int>(Wide{bytesRead} * 100 / bytesToRead);
}

}  // namespace quorvale
