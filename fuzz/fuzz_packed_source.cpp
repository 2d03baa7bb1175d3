// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes counted through the public API once from a
// regular file and once from a pipe fed by a thread in uneven pieces, which
// must give the same count or the same error; and the recogniser's answer,
// once its head is long enough, the same for every longer head.
//
// The input is the source itself, so that a compressed file or an archive
// made by a tool is a seed as it stands. Its size picks the system read
// size and the size of the pipe's writes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "packing.h"
#include "quorvale/errors.h"
#include "quorvale/reader_options.h"
#include "quorvale/run_count.h"

namespace {

#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __VA_ARGS__;                                                                       \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// What a count came to: its number, or the error it raised.
struct Outcome {
  std::int64_t count = -1;
  std::string error;  // the class; empty for a count
  quorvale::IoCode code = 0;
  std::string detail;
  bool operator==(const Outcome&) const = default;
};

void Print(const char* what, const Outcome& outcome) {
  std::fprintf(stderr, "%s: count %lld, error '%s' code %d detail '%s'\n", what,
               static_cast<long long>(outcome.count), outcome.error.c_str(),
               static_cast<int>(outcome.code), outcome.detail.c_str());
}

std::string PathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Outcome CountPath(const std::string& path, const quorvale::ReaderOptions& options) {
  Outcome outcome;
  try {
    outcome.count = quorvale::RunCount(path, options);
  } catch (const quorvale::EInOutError& error) {
    outcome.error = "EInOutError";
    outcome.code = error.IoCode();
    outcome.detail = error.Detail();
  } catch (const quorvale::EOutOfMemory&) {
    outcome.error = "EOutOfMemory";
  } catch (const quorvale::EIntOverflow&) {
    outcome.error = "EIntOverflow";
  }
  return outcome;
}

bool WriteAll(int fd, std::string_view bytes, std::size_t piece) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), std::min(piece, bytes.size()));
    if (wrote < 0 && errno == EINTR) continue;
    // The reader stopped early, at an error: the rest is not wanted.
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The source as a regular file in memory.
Outcome CountFromFile(std::string_view source, const quorvale::ReaderOptions& options) {
  const int fd = memfd_create("fuzz-packed", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(WriteAll(fd, source, source.size() + 1));
  const Outcome outcome = CountPath(PathOf(fd), options);
  close(fd);
  return outcome;
}

// The source through a pipe, written by another thread `piece` bytes at a
// time, so that the reader sees short reads.
Outcome CountFromPipe(std::string_view source, const quorvale::ReaderOptions& options,
                      std::size_t piece) {
  int ends[2];
  FUZZ_CHECK(pipe2(ends, O_CLOEXEC) == 0);
  std::thread writer([&] {
    WriteAll(ends[1], source, piece);
    close(ends[1]);
  });
  const Outcome outcome = CountPath(PathOf(ends[0]), options);
  // The reader's own descriptor is closed: with this one the writer, if still
  // writing, fails with EPIPE and ends.
  close(ends[0]);
  writer.join();
  return outcome;
}

// Once PackingHeadNeeded says a head gathered `readSize` bytes at a time is
// enough, no longer head gives another answer.
void CheckTheAnswerHolds(std::string_view source, std::size_t readSize) {
  std::string_view head = source.substr(0, readSize);
  while (head.size() < quorvale::PackingHeadNeeded(head) && head.size() < source.size()) {
    head = source.substr(0, head.size() + readSize);
  }
  FUZZ_CHECK(quorvale::PackingHeadNeeded(head) <= quorvale::kLongestPackingHead);
  if (head.size() == source.size()) return;
  const quorvale::Packing packing = quorvale::PackingOf(head);
  FUZZ_CHECK(quorvale::PackingOf(source) == packing,
             std::fprintf(stderr, "head of %zu bytes: %s, all %zu: %s\n", head.size(),
                          quorvale::PackingName(packing), source.size(),
                          quorvale::PackingName(quorvale::PackingOf(source))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A reader that stops early closes the pipe under the writer.
  static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  FUZZ_CHECK(ignored);
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  for (const std::size_t readSize : {std::size_t{5}, std::size_t{509}, std::size_t{4096}}) {
    CheckTheAnswerHolds(source, readSize);
  }

  quorvale::ReaderOptions options;
  options.threads = 1;
  options.memoryLimit = std::uint64_t{64} << 20;
  options.systemReadSize = 512 + size * 7919 % 8192;
  const Outcome fromFile = CountFromFile(source, options);
  const Outcome fromPipe = CountFromPipe(source, options, 1 + size * 31 % 613);
  // A zip read in order knows its links only as files; one that can move
  // reads its central directory instead: the two may differ. A 7z can only
  // be read from a file.
  const std::string_view head = source.substr(0, quorvale::kLongestPackingHead);
  const quorvale::Packing packing = quorvale::PackingOf(head);
  if (packing == quorvale::Packing::kZip || packing == quorvale::Packing::k7z) return 0;
  // The archives libarchive moves in when they are a file of their own are
  // read in another order from a pipe, so the same damage may be met in
  // another place and told in other words: only the count or the error is
  // held to be the same.
  using quorvale::Packing;
  if (packing == Packing::kIso9660 || packing == Packing::kXar || packing == Packing::kCab ||
      packing == Packing::kRar || packing == Packing::kRar5) {
    FUZZ_CHECK(fromFile.count == fromPipe.count && fromFile.code == fromPipe.code,
               Print("file", fromFile), Print("pipe", fromPipe));
    return 0;
  }
  FUZZ_CHECK(fromFile == fromPipe, Print("file", fromFile), Print("pipe", fromPipe));
  return 0;
}
