// SPDX-License-Identifier: MIT
// MarkedLineSink: what a MarkedLineCounter tells of the lines it counts, for
// work that needs more than their number (the Message-ID value each holds).
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvale {

/// Told by a MarkedLineCounter where each marked line begins (by the
/// counter's own rules) and given every byte of data the counter takes, both
/// in stream order. Offsets count from the counter's first run. The counter
/// tells of a marked line before it hands on the run that holds the byte
/// right after the marker (offset + 11), so that a sink always knows of a
/// line before it sees what follows the marker. The end of the data is the
/// owner's to tell; the counter never passes a 26 on.
class MarkedLineSink {
 public:
  virtual ~MarkedLineSink() = default;

  /// A marked line begins at `offset`; offsets come in rising order.
  virtual void MarkedLineAt(std::uint64_t offset) = 0;

  /// The next run of data, whose first byte is at `offset` (the end of the
  /// run before it).
  virtual void Take(std::string_view run, std::uint64_t offset) = 0;
};

}  // namespace quorvale
