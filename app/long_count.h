// SPDX-License-Identifier: MIT
// A long count on a thread of its own, while the window's thread keeps its
// event loop: the busy cursor, repaints, the user's input and every way of
// ending the program go on, and the count can be cancelled.
#pragma once

#include <exception>
#include <functional>

#include "quorvale/reader_options.h"

class QEventLoop;

namespace quorvale {

class QuorvaleApplication;

/// One long count in progress. While it lives the busy cursor (an arrow with
/// a clock: the window still takes input) shows over the program's windows.
/// Run does the work on a thread of its own and runs the window's event loop
/// meanwhile, so that the window repaints, answers the window manager and
/// takes the user's input even while the work waits in open() or read() on a
/// FIFO, a pipe or a terminal; what the input may do meanwhile is the
/// window's to decide. When the program is asked to end (main window closed,
/// session end, SIGTERM, SIGHUP) or Cancel is called, the work is stopped
/// where it stands and waited for.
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

  /// Stops the work that Run runs, as the program's end does, and makes Run
  /// return EAbort, also when the work reached its end meanwhile: a cancelled
  /// count gives no result. Called from the window's events during Run; does
  /// nothing when Run is not running.
  void Cancel();

 private:
  QuorvaleApplication& application_;
  // The loop Run runs while the work goes on; null outside Run.
  QEventLoop* loop_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace quorvale
