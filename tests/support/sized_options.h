// SPDX-License-Identifier: MIT
// Reader options with chosen sizes, for cases that vary how a source is taken
// apart.
#pragma once

#include <cstddef>

#include "quorvale/reader_options.h"

namespace quorvale::test {

/// Options with the given block and system-read sizes, no mapping (every
/// byte comes from a system read) and no progress hook.
inline ReaderOptions SizedOptions(std::size_t blockSize, std::size_t systemReadSize,
                                  StandardInput standardInput = StandardInput::AsGiven) {
  ReaderOptions options;
  options.blockSize = blockSize;
  options.systemReadSize = systemReadSize;
  options.standardInput = standardInput;
  options.mapSize = 0;
  return options;
}

}  // namespace quorvale::test
