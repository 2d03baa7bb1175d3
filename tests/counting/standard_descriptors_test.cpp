// SPDX-License-Identifier: MIT
// The standard descriptors held by /dev/null while closed, through the seam.
#include "quorvale/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvale/system_calls.h"

namespace quorvale {
namespace {

// Descriptors as the system keeps them: an open takes the lowest free number
// (or `openGives`, when set), and every call is noted.
class Descriptors : public SystemCalls {
 public:
  explicit Descriptors(std::set<int> open) : open_(std::move(open)) {}

  int openGives = -1;
  std::vector<std::string> calls;

  // Answers from the set alone and is not noted in `calls`, which is why the "all open" case can
  // expect an empty list.
  int DescriptorFlags(int fd) override {
    if (open_.count(fd) != 0) return FD_CLOEXEC;
    errno = EBADF;
    return -1;
  }
  int Open(const char* path, int flags) override {
    int fd = openGives;
    // A negative `openGives` means a search upwards from 0: with {0, 2} open, 0 is taken and the
    // loop stops at 1.
    if (fd < 0) {
      for (fd = 0; open_.count(fd) != 0;) ++fd;
    }
    open_.insert(fd);
    // O_RDONLY is zero on Linux, so the access mode is masked out and compared, not tested as a
    // bit. O_RDWR would be noted as "read".
    const char* mode = (flags & O_ACCMODE) == O_WRONLY ? "write" : "read";
    calls.push_back(std::string("open ") + path + " " + mode + " " + std::to_string(fd) +
                    ((flags & O_CLOEXEC) != 0 ? " cloexec" : ""));
    return fd;
  }
  // `from` stays open, as with dup2, so the moved descriptor needs a close of its own: 7 onto 1
  // leaves both in the set until "close 7".
  int Duplicate(int from, int to) override {
    open_.insert(to);
    calls.push_back("dup " + std::to_string(from) + " " + std::to_string(to));
    return to;
  }
  int Close(int fd) override {
    open_.erase(fd);
    calls.push_back("close " + std::to_string(fd));
    return 0;
  }

  const std::set<int>& Open() const { return open_; }

 private:
  std::set<int> open_;
};

TEST(StandardDescriptorsTest, EachClosedOneIsHeldByDevNullTheOpenOnesAreLeftAlone) {
  const struct {
    const char* name;
    std::set<int> open;
    int openGives;
    std::vector<std::string> calls;
  } cases[] = {
      {"all open", {0, 1, 2, 5}, -1, {}},
      {"input closed: write-only, so that reads fail",
       {1, 2},
       -1,
       {"open /dev/null write 0 cloexec"}},
      {"output closed", {0, 2}, -1, {"open /dev/null read 1 cloexec"}},
      {"all three closed",
       {},
       -1,
       {"open /dev/null write 0 cloexec", "open /dev/null read 1 cloexec",
        "open /dev/null read 2 cloexec"}},
      {"the open gives another number: moved onto the closed one",
       {0, 2},
       7,
       {"open /dev/null read 7 cloexec", "dup 7 1", "close 7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptors descriptors(c.open);
    descriptors.openGives = c.openGives;
    {
      const ScopedSystemCalls scoped(descriptors);
      ReserveStandardDescriptors();
    }
    // Compares the whole list, so an extra call, a missing one or a changed order fails, such as
    // closing 7 before it is duplicated.
    EXPECT_EQ(descriptors.calls, c.calls);
    // Looks at the end state, whichever way a descriptor was filled.
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(descriptors.Open().count(fd), 1u) << fd;
  }
}

}  // namespace
}  // namespace quorvale
