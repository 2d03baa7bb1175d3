// SPDX-License-Identifier: MIT
// AfterStop: shows, without timing anything, that threads told to stop start
// nothing more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quorvale::test {

/// Watches what the helper threads of a runner do around a stop the test
/// decides. Before the stop, an act may be parked until the stop comes, so
/// that the test knows what is in flight then. After the stop, each thread
/// may act once more (it may have taken its work just as the stop came); such
/// a late act waits until one of the threads has ended, which shows that the
/// runner saw the stop, or until every thread waits so and the thread that
/// made this (and stops the runner) sleeps, waiting for them: then each goes
/// on, to be caught again, and a runner that never stops piles up late acts.
/// Only helper threads call Act. Linux only: it reads /proc.
class AfterStop {
 public:
  /// `threads` is how many helper threads the runner has (0 when the caller
  /// does all the work itself).
  explicit AfterStop(unsigned threads);
  AfterStop(const AfterStop&) = delete;
  AfterStop& operator=(const AfterStop&) = delete;

  /// Called by a helper thread as it acts. Before the stop, returns at once
  /// when `goesBeforeStop`, else parks until the stop. After the stop, waits
  /// as the class says. Returns whether the act came after the stop.
  bool Act(bool goesBeforeStop);

  /// Waits until `count` acts are parked before the stop.
  void WaitUntilParked(unsigned count);

  /// The same, for at most `most`; whether they were.
  bool WaitUntilParked(unsigned count, std::chrono::milliseconds most);

  /// The stop: parked acts go on; acts from now on are late.
  void Stop();

  /// How many acts came after the stop.
  unsigned Late();

 private:
  // Called as a thread that has acted ends.
  void Ended();

  const unsigned threads_;
  // The thread that made this, which stops the runner.
  const int stopper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  unsigned parked_ = 0;
  unsigned late_ = 0;
  unsigned ended_ = 0;
  // Late acts waiting in the current round, and the round's number.
  unsigned held_ = 0;
  unsigned round_ = 0;
};

}  // namespace quorvale::test
