// SPDX-License-Identifier: MIT
// One count of the command-line counter, and the second look at a file that
// counted nothing.
#include "count_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "quorvale/errors.h"
#include "quorvale/line_end_hint.h"
#include "quorvale/run_count.h"

namespace quorvale::cli {

namespace {

// Closes on every way out of the look.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string InSystemWords(const Exception& error) {
  if (const auto* io = dynamic_cast<const EInOutError*>(&error)) {
    if (io->SystemError() != 0) return std::strerror(io->SystemError());
    return io->ErrorText();
  }
  if (dynamic_cast<const EOutOfMemory*>(&error) != nullptr) return std::strerror(ENOMEM);
  if (dynamic_cast<const EIntOverflow*>(&error) != nullptr) return std::strerror(EOVERFLOW);
  return error.ErrorText();
}

CountOutcome CountSource(std::string_view path, const ReaderOptions& options) {
  CountOutcome outcome;
  RunSteps steps;
  steps.counted = [&outcome](std::int32_t count) { outcome.count = count; };
  try {
    RunCount(path, options, steps);
  } catch (const Exception& error) {
    outcome.error = InSystemWords(error);
  } catch (const std::bad_alloc&) {
    outcome.error = std::strerror(ENOMEM);
  }
  return outcome;
}

bool HasMarkerAfterLoneLf(const std::string& path) {
  // Non-blocking, so that a FIFO put in the file's place cannot stall the open.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return false;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  constexpr std::size_t kBlockSize = 64 * 1024;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
  if (!block) return false;
  LoneLfMarkerSearch search;
  for (std::size_t looked = 0; looked < kLoneLfLookLimit;) {
    const ssize_t got = ::read(file.fd, block.get(), kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    looked += static_cast<std::size_t>(got);
    if (search.Feed({block.get(), static_cast<std::size_t>(got)})) return true;
    if (search.Ended()) return false;
  }
  return false;
}

}  // namespace quorvale::cli
