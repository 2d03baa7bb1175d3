// SPDX-License-Identifier: MIT
// Keeping the window alive while Run counts on its thread: the busy cursor,
// repaints and termination requests let through at intervals, user input held
// off.
#pragma once

#include <QElapsedTimer>
#include <chrono>

#include "quorvale/reader_options.h"

namespace quorvale {

class QuorvaleApplication;

/// Whether an event of this type comes from the user's keyboard, pointer,
/// touch or pen, or is a shortcut or a drop made with them.
bool IsUserInputEvent(int type) noexcept;

/// One long count in progress. While it lives the busy cursor shows over the
/// program's windows and the application drops user input that reaches it;
/// its Hook, given to the reader as its progress hook, lets the window repaint
/// and termination requests through at least every kEventInterval, and raises
/// EAbort once the program is asked to end (also when that was asked before
/// the count began). Input that comes before the first such pass stays
/// queued and is handled after the count; input during a pass is dropped.
class LongCount {
 public:
  /// How long a count may run without letting events through.
  static constexpr std::chrono::milliseconds kEventInterval{50};

  explicit LongCount(QuorvaleApplication& application);
  ~LongCount();
  LongCount(const LongCount&) = delete;
  LongCount& operator=(const LongCount&) = delete;

  /// The progress hook for the reader; valid while this object lives.
  ProgressHook Hook();

  /// Called on the window's thread by the reader before each of its system
  /// reads, while it waits for the other threads of a split count, and after
  /// an interrupted call: cheap unless an interval has passed or a
  /// termination signal is waiting. Raises EAbort once termination is asked.
  void Progress();

  /// How many times Progress has let events through.
  int EventPasses() const { return eventPasses_; }

 private:
  QuorvaleApplication& application_;
  QElapsedTimer sinceEvents_;
  int eventPasses_ = 0;
};

}  // namespace quorvale
