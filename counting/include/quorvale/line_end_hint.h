// SPDX-License-Identifier: MIT
// Tells whether a source that counted no posts would have had some with Unix
// line ends: the marker right after an LF that no CR comes before.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale {

/// Looks for "Message-ID:" at the start of what a Unix tool takes for a line:
/// right after an LF that does not follow a CR. The marker at the start of
/// the data, after a CR or after CR LF starts a line of its own and is not
/// looked for: it counts. Nothing at or after the first byte 26 is looked at.
/// Fed block by block, in order; a marker or an LF CR pair split between
/// blocks is found as in one piece.
class LoneLfMarkerSearch {
 public:
  /// Looks through the next bytes of the source; true once the marker has
  /// been found, from then on without looking. Blocks may be of any size,
  /// empty ones included.
  bool Feed(std::string_view block) noexcept;

  /// Whether the marker was found after a lone LF.
  bool Found() const noexcept { return found_; }

  /// Whether a byte 26 ended the data, so that later blocks are not looked at.
  bool Ended() const noexcept { return ended_; }

 private:
  // The last bytes fed before this block, so that a marker split between
  // blocks, and the two bytes in front of a marker, are still seen.
  static constexpr std::size_t kWindow = 12;
  char window_[kWindow] = {};
  std::size_t windowSize_ = 0;
  // Whether the window holds every byte fed so far: its first byte is then
  // the start of the data, which follows no LF.
  bool windowFromStart_ = true;
  bool found_ = false;
  bool ended_ = false;

  void Remember(std::string_view bytes) noexcept;
};

/// Whether the regular file at `path` has "Message-ID:" right after a lone LF
/// before its first byte 26, i.e. posts that Unix line ends hide from the
/// count. Reads the file's first kLoneLfLookLimit bytes again, up to the
/// first such marker, so that a large file that counted 0 costs little more
/// than one read; false for anything but a regular file (a FIFO is never
/// opened for good, as its data would be taken from its reader) and for a
/// file that cannot be read.
bool HasMarkerAfterLoneLf(const std::string& path);

/// How much of a file HasMarkerAfterLoneLf looks at: 16 MiB.
inline constexpr std::size_t kLoneLfLookLimit = std::size_t{16} << 20;

}  // namespace quorvale
