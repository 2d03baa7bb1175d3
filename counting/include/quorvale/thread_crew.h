// SPDX-License-Identifier: MIT
// ThreadCrew: threads that help the thread that starts them, never take its
// signals, and are always waited for.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace quorvale {

/// Threads started with every signal blocked, so that a signal still goes to
/// the thread that started them (the window's, say), and joined when the crew
/// goes, on every way out. Whatever they use must outlive the crew: declare
/// it last among the members it serves, and tell its work to stop first.
///
/// Each thread starts on a processor of its own among those the process may
/// use, the one that started them last, and may then run on any of them
/// again: a scheduler that keeps new threads by their creator for a while
/// (measured on a VM whose kernel does, for tens of milliseconds) would
/// otherwise run a short count's threads in turn on one processor.
class ThreadCrew {
 public:
  ThreadCrew() = default;
  /// Waits for every thread of the crew.
  ~ThreadCrew();
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;

  /// Starts up to `count` threads, the ith running work(i); fewer when the
  /// system will not start more. Returns how many started. work must raise
  /// nothing. Called again, it adds threads numbered on from the last, each
  /// on the next processor in turn.
  unsigned Start(unsigned count, const std::function<void(unsigned)>& work);

  /// Sends `signal` to every thread of the crew; a thread that unblocked it
  /// is woken out of a blocked system call with EINTR (when the handler was
  /// installed without SA_RESTART). A thread that has ended ignores it.
  void Signal(int signal) noexcept;

  /// How many threads the crew has.
  unsigned Size() const noexcept { return static_cast<unsigned>(threads_.size()); }

 private:
  std::vector<std::thread> threads_;
};

namespace detail {
/// The processor the `index`th thread of a crew starts on: the `allowed`
/// ones (not empty) in turn from the one after `creator`, the processor of
/// the thread that starts the crew (from the first when it is not among them).
int ProcessorForThread(const std::vector<int>& allowed, int creator, unsigned index) noexcept;
}  // namespace detail

}  // namespace quorvale
