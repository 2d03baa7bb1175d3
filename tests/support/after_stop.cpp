// SPDX-License-Identifier: MIT
// AfterStop: a thread-local notice tells when a thread that acted ends.
#include "after_stop.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quorvale::test {

namespace {

// How often a held thread looks whether the stopping thread sleeps yet. Only
// how soon the test goes on depends on it.
constexpr std::chrono::milliseconds kLookEvery{1};

// Whether thread `tid` of this process sleeps in a wait: neither running nor
// waiting for a processor.
bool Asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the name, which is in parentheses and may hold any byte.
  const std::size_t nameEnd = text.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

// Tells its owner when the thread it belongs to ends.
struct EndNotice {
  ~EndNotice() {
    if (onEnd) onEnd();
  }
  std::function<void()> onEnd;
};

}  // namespace

AfterStop::AfterStop(unsigned threads) : threads_(threads), stopper_(gettid()) {}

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
    // Every thread is held and none has ended: the runner has not acted on
    // the stop yet, or never will. The thread that stopped it sleeps once it
    // waits for the threads, having told them to stop (or not): then they
    // go on.
    while (ended_ == 0 && !Asleep(stopper_)) changed_.wait_for(lock, kLookEvery);
    held_ = 0;
    ++round_;
    changed_.notify_all();
    return true;
  }
  changed_.wait(lock, [&] { return ended_ != 0 || round_ != round; });
  if (round_ == round) --held_;
  return true;
}

bool AfterStop::WaitUntilParked(unsigned count, std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, most, [&] { return parked_ >= count; });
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
