// SPDX-License-Identifier: MIT
// The search for the marker after a lone LF, byte by byte across blocks.
#include "quorvale/line_end_hint.h"

namespace quorvale {

namespace {
constexpr std::string_view kMarker = "Message-ID:";
constexpr char kEndMark = 26;
}  // namespace

bool LoneLfMarkerSearch::Feed(std::string_view block) noexcept {
  for (const char byte : block) {
    if (found_ || ended_) break;
    if (byte == kEndMark) {
      ended_ = true;
      break;
    }
    if (matched_ != kNoCandidate) {
      matched_ = byte == kMarker[matched_] ? matched_ + 1 : kNoCandidate;
      if (matched_ == kMarker.size()) found_ = true;
    }
    // The marker holds no LF, so a candidate never starts inside another.
    if (byte == '\n' && previous_ != '\r') matched_ = 0;
    previous_ = byte;
  }
  return found_;
}

}  // namespace quorvale
