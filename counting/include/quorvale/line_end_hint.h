// SPDX-License-Identifier: MIT
// Tells whether a source that counted no posts would have had some with Unix
// line ends: the marker right after an LF that no CR comes before.
#pragma once

#include <cstddef>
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
  // The byte before the next block, 0 at the start of the data: an LF after
  // a CR ends a CR LF, and the data's first byte follows no LF.
  char previous_ = 0;
  // Bytes of the marker matched so far after a lone LF; kNoCandidate when
  // the bytes since the last lone LF are no prefix of the marker.
  std::size_t matched_ = kNoCandidate;
  bool found_ = false;
  bool ended_ = false;

  static constexpr std::size_t kNoCandidate = static_cast<std::size_t>(-1);
};

}  // namespace quorvale
