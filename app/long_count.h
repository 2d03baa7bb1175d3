// SPDX-License-Identifier: MIT
// A long count on a thread of its own, while the window's thread keeps its
// event loop: the busy cursor, repaints and every way of ending the program
// go on, the user's input is held off.
#pragma once

#include <exception>
#include <functional>

#include "quorvale/reader_options.h"

namespace quorvale {

class QuorvaleApplication;

/// One long count in progress. While it lives the busy cursor shows over the
/// program's windows and the application drops the user's input. Run does the
/// work on a thread of its own and runs the window's event loop meanwhile, so
/// that the window repaints and answers the window manager even while the
/// work waits in open() or read() on a FIFO, a pipe or a terminal. When the
/// program is asked to end (main window closed, session end, SIGTERM,
/// SIGHUP), the work is stopped where it stands and waited for.
class LongCount {
 public:
  /// The work: counts with `hook` as its reader's progress hook. The hook
  /// raises EAbort once the work is to stop.
  using Work = std::function<void(const ProgressHook& hook)>;

  explicit LongCount(QuorvaleApplication& application);
  ~LongCount();
  LongCount(const LongCount&) = delete;
  LongCount& operator=(const LongCount&) = delete;

  /// Runs `work` on its own thread until it ends, letting the window's events
  /// through; returns what it raised (null when it raised nothing). Returns
  /// EAbort without starting it when the program was asked to end before.
  /// Once the program is asked to end, stops the work (its blocked system
  /// call is interrupted, its hook raises EAbort) and waits for it, so that
  /// nothing of it outlives the call.
  std::exception_ptr Run(const Work& work);

 private:
  QuorvaleApplication& application_;
};

}  // namespace quorvale
