// SPDX-License-Identifier: MIT
// Reader options with chosen sizes, for cases that vary how a source is taken
// apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorvale/reader_options.h"

namespace quorvale::test {

/// Options with the given system-read size, one thread (every source read in
/// one pass, in order) and no progress hook.
inline ReaderOptions SizedOptions(std::size_t systemReadSize,
                                  StandardInput standardInput = StandardInput::AsGiven) {
  ReaderOptions options;
  options.systemReadSize = systemReadSize;
  options.standardInput = standardInput;
  options.threads = 1;
  return options;
}

/// Options that split any regular file of at least `splitMinimum` bytes into
/// ranges of `rangeSize` bytes, counted on `threads` threads with system
/// reads of `systemReadSize` bytes.
inline ReaderOptions SplitOptions(unsigned threads, std::uint64_t rangeSize,
                                  std::size_t systemReadSize, std::uint64_t splitMinimum = 1) {
  ReaderOptions options;
  options.threads = threads;
  options.rangeSize = rangeSize;
  options.systemReadSize = systemReadSize;
  options.splitMinimum = splitMinimum;
  return options;
}

}  // namespace quorvale::test
