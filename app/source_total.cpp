// SPDX-License-Identifier: MIT
// The count of several sources at once, in walk order, summed.
#include "source_total.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "quorvale/counts_in_order.h"
#include "quorvale/errors.h"
#include "quorvale/folder_handle.h"
#include "quorvale/folder_walk.h"
#include "quorvale/system_calls.h"

namespace quorvale {

namespace {

WalkOptions RecursiveWalk() {
  WalkOptions walk;
  walk.folders = WalkOptions::Folders::kRecursive;
  return walk;
}

// A found file's size, 0 for anything but a regular file. A file below a
// folder is asked of the folder the walk holds open, by its name there: a
// stat by the whole path resolves every folder on it again, which took the
// walk for the share longer than the count of a spool of small files.
std::uint64_t SizeOf(const FoundSource& source) {
  struct stat info {};
  SystemCalls& calls = CurrentSystemCalls();
  const int result = source.folder != nullptr ? calls.StatAt(source.folder->Descriptor(),
                                                             source.path.c_str() + source.nameAt,
                                                             &info, AT_SYMLINK_NOFOLLOW)
                                              : calls.Stat(source.path.c_str(), &info);
  if (result != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// A FIFO, a terminal or a device among the operands may block its open or
// its reads for as long as its writer likes. Only the count's own thread
// can be woken out of that by Cancel (the threads a count starts block
// every signal), so such a run counts on that thread alone. Below a folder
// the walk passes them over.
bool MayBlock(const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  });
}

bool IsAbort(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::uint64_t SizeOfSources(const std::vector<std::string>& paths, const std::atomic<bool>& stop) {
  std::uint64_t size = 0;
  WalkOperands(paths, RecursiveWalk(), [&](FoundSource&& source) {
    if (source.kind == FoundSource::Kind::kFile) size += SizeOf(source);
    return !stop.load(std::memory_order_relaxed);
  });
  return size;
}

SourceTotal CountTotal(const std::vector<std::string>& paths, const ReaderOptions& options,
                       unsigned threads, std::atomic<std::uint64_t>& bytesDone) {
  SourceTotal result;
  bool aborted = false;
  const auto count = [&bytesDone](FoundSource&& source, LineReader& reader) {
    const std::uint64_t size = SizeOf(source);
    SourceResult counted = CountFoundSource(std::move(source), reader);
    bytesDone.fetch_add(size, std::memory_order_relaxed);
    return counted;
  };
  std::exception_ptr deliveryFailure;
  const auto take = [&](SourceResult&& counted) {
    if (counted.source.kind == FoundSource::Kind::kFolderMetAgain) return true;
    if (IsAbort(counted.error)) {
      aborted = true;
      return false;
    }
    if (counted.count) {
      result.total += static_cast<std::uint64_t>(*counted.count);
      ++result.counted;
    }
    if (counted.count && !counted.error) result.counts += counted.notes.counts;
    const bool failed = counted.source.kind == FoundSource::Kind::kFailure || counted.error;
    if (!failed) return true;
    ++result.failed;
    if (result.failures.size() < SourceTotal::kListedFailures) {
      result.failures.push_back(
          {std::move(counted.source.path), counted.error, counted.source.error});
    }
    return true;
  };
  // Delivery must raise nothing: a list that cannot grow stops the run.
  const auto deliver = [&](SourceResult&& counted) {
    try {
      return take(std::move(counted));
    } catch (...) {
      deliveryFailure = std::current_exception();
      return false;
    }
  };
  CountSourcesInOrder(
      [&paths](const std::function<bool(FoundSource &&)>& found) {
        WalkOperands(paths, RecursiveWalk(), found);
      },
      options, MayBlock(paths) ? 1 : threads, count, deliver);
  if (deliveryFailure) std::rethrow_exception(deliveryFailure);
  if (aborted) throw EAbort();
  return result;
}

}  // namespace quorvale
