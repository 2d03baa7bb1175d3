// SPDX-License-Identifier: MIT
// AfterStop: a thread-local notice tells when a thread that acted ends.
#include "after_stop.h"

namespace quorvale::test {

namespace {

// Tells its owner when the thread it belongs to ends.
struct EndNotice {
  ~EndNotice() {
    if (onEnd) onEnd();
  }
  std::function<void()> onEnd;
};

}  // namespace

bool AfterStop::Act(bool goesBeforeStop) {
  thread_local EndNotice notice;
  notice.onEnd = [this] { Ended(); };
  std::unique_lock lock(mutex_);
  if (!stopped_) {
    if (goesBeforeStop) return false;
    ++parked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_; });
    return false;
  }
  ++late_;
  const unsigned round = round_;
  if (++held_ >= threads_) {
    held_ = 0;
    ++round_;
    changed_.notify_all();
    return true;
  }
  changed_.wait(lock, [&] { return ended_ != 0 || round_ != round; });
  if (round_ == round) --held_;
  return true;
}

void AfterStop::WaitUntilParked(unsigned count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return parked_ >= count; });
}

void AfterStop::Stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

unsigned AfterStop::Late() {
  const std::lock_guard lock(mutex_);
  return late_;
}

void AfterStop::Ended() {
  const std::lock_guard lock(mutex_);
  ++ended_;
  changed_.notify_all();
}

}  // namespace quorvale::test
