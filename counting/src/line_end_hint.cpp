// SPDX-License-Identifier: MIT
// The search for the marker after a lone LF, block by block: a substring
// search finds the rare candidates, and only their two bytes in front are
// looked at.
#include "quorvale/line_end_hint.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "quorvale/byte_rules.h"
#include "quorvale/system_calls.h"

namespace quorvale {

namespace {

// Whether the marker at `at` in `bytes` follows an LF that follows no CR.
// `fromStart` tells that bytes[0] is the first byte of the data; otherwise a
// marker with fewer than two bytes in front of it is left to the caller, who
// saw it with its bytes in front in an earlier piece.
bool AfterLoneLf(std::string_view bytes, std::size_t at, bool fromStart) noexcept {
  if (at == 0) return false;
  if (bytes[at - 1] != kLf) return false;
  if (at == 1) return fromStart;
  return !IsLineEnd(bytes[at - 2]);
}

bool MarkerAfterLoneLf(std::string_view bytes, bool fromStart) noexcept {
  for (std::size_t at = bytes.find(MessageIdPrefix); at != std::string_view::npos;
       at = bytes.find(MessageIdPrefix, at + 1)) {
    if (AfterLoneLf(bytes, at, fromStart)) return true;
  }
  return false;
}

}  // namespace

bool LoneLfMarkerSearch::Feed(std::string_view block) noexcept {
  if (found_ || ended_) return found_;
  const auto endMark = static_cast<const char*>(std::memchr(block.data(), kEndMark, block.size()));
  if (endMark != nullptr) {
    block = block.substr(0, static_cast<std::size_t>(endMark - block.data()));
    ended_ = true;
  }
  // A marker that starts in the window and ends in this block, or that
  // starts early in this block and needs the window's bytes in front of it.
  char joint[2 * kWindow];
  const std::size_t head = std::min(block.size(), kWindow);
  std::memcpy(joint, window_, windowSize_);
  std::memcpy(joint + windowSize_, block.data(), head);
  found_ = MarkerAfterLoneLf({joint, windowSize_ + head}, windowFromStart_) ||
           MarkerAfterLoneLf(block, windowSize_ == 0 && windowFromStart_);
  Remember(block);
  return found_;
}

void LoneLfMarkerSearch::Remember(std::string_view bytes) noexcept {
  if (bytes.size() >= kWindow) {
    std::memcpy(window_, bytes.data() + bytes.size() - kWindow, kWindow);
    windowFromStart_ = windowFromStart_ && windowSize_ == 0 && bytes.size() == kWindow;
    windowSize_ = kWindow;
    return;
  }
  const std::size_t keep = std::min(windowSize_, kWindow - bytes.size());
  if (keep < windowSize_) windowFromStart_ = false;
  std::memmove(window_, window_ + windowSize_ - keep, keep);
  std::memcpy(window_ + keep, bytes.data(), bytes.size());
  windowSize_ = keep + bytes.size();
}

namespace {

// Closes on every way out of the look.
struct LookDescriptor {
  int fd;
  ~LookDescriptor() {
    if (fd >= 0) CurrentSystemCalls().Close(fd);
  }
};

}  // namespace

bool HasMarkerAfterLoneLf(const std::string& path) {
  SystemCalls& calls = CurrentSystemCalls();
  // Non-blocking, so that a FIFO put in the file's place cannot stall the open.
  const LookDescriptor file{calls.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return false;
  struct stat info {};
  if (calls.Fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  constexpr std::size_t kBlockSize = 64 * 1024;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
  if (!block) return false;
  LoneLfMarkerSearch search;
  for (std::size_t looked = 0; looked < kLoneLfLookLimit;) {
    const ssize_t got = calls.Read(file.fd, block.get(), kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    looked += static_cast<std::size_t>(got);
    if (search.Feed({block.get(), static_cast<std::size_t>(got)})) return true;
    if (search.Ended()) return false;
  }
  return false;
}

}  // namespace quorvale
