// SPDX-License-Identifier: MIT
// What a line reader and its count are set up with: the rules the user chose,
// the size of their system reads, what standard input means, how many threads
// a count may use, a hook for progress and where it tells how far it has come.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "quorvale/byte_rules.h"

namespace quorvale {

/// Called while a source is read, so that a long or stalled read can let a
/// window repaint and a request to end the program through. It may raise (an
/// EAbort, say): the error goes on to the reader's caller unchanged. Only the
/// thread that called the reader calls it.
using ProgressHook = std::function<void()>;

/// How far the reading of a source has come, for another thread to show while
/// it goes on: the reader's threads add to it, any thread may read it at any
/// time. It only grows while one source is open; Open sets it anew.
struct ReadProgress {
  /// Bytes the system reads of the source have delivered so far, on every
  /// thread of a count. Bytes read twice count twice (the few where the ranges
  /// of a split count meet, the directory of a zip archive), so it may pass
  /// bytesToRead a little.
  std::atomic<std::uint64_t> bytesRead{0};
  /// The bytes a count reads: a regular file's size, from where the source
  /// stood when it was opened, at the time it was opened; for a compressed
  /// file or an archive its compressed size. 0 for a source of unknown size:
  /// a pipe, a FIFO, a terminal, a device, a null handle.
  std::atomic<std::uint64_t> bytesToRead{0};
};

/// What an empty path (standard input) means to the reader.
enum class StandardInput {
  /// Standard input is read as given: a terminal, a pipe, a file.
  AsGiven,
  /// As a windowed program sees it: a terminal, a closed standard input and
  /// /dev/null (told by its device number) are a null handle, so Open
  /// succeeds and the first read leaves IoCode 6 with no errno. A pipe or a
  /// file is read as given. The window never blocks on a terminal this way.
  WindowedProgram,
};

/// The threads a count of one source uses when not told: the processors this
/// process may run on, at most 16, at least 1. A large file split, a
/// compressed file of many pieces and a zip's members gained with every
/// processor up to the 15 of the largest machine measured (on 15 against 8:
/// 0.64 to 0.74 of the time for a 1 to 4 GiB export in memory, 0.55 for
/// bzip2, 0.7 for xz and lzip); more than 16 is not measured.
unsigned DefaultThreadCount() noexcept;

/// The threads that count many files at once when not told (the files below
/// a folder, several FILEs): DefaultThreadCount(), at most 8. A spool of
/// 100,000 small files took 1.6 times as long on 15 threads as on 8: each
/// file is a few system calls, and more threads only wait on each other
/// in the kernel.
unsigned DefaultFileThreadCount() noexcept;

/// How a reader takes its source apart, which lines and counts never show,
/// and the rules the user chose, which they do.
struct ReaderOptions {
  /// Unix line ends and the marker in any case; both off by default.
  CountRules rules;
  /// Bytes asked of the system in one read (1 byte to 1 GiB). Each thread of
  /// a count holds one buffer of this size, small enough to stay in the
  /// processor's cache while it is scanned.
  std::size_t systemReadSize = 256 * 1024;
  /// What an empty path opens.
  StandardInput standardInput = StandardInput::AsGiven;
  /// Threads a count may read a large regular file with; 1 reads every
  /// source in one pass, in order; 0 takes DefaultThreadCount().
  unsigned threads = 0;
  /// A regular file with at least this many bytes left to count, all of them
  /// in the page cache, is split into ranges counted on several threads.
  /// Anything smaller, or not cached, is read in one pass.
  std::uint64_t splitMinimum = std::uint64_t{64} << 20;
  /// Bytes of one range of a split file (at least 2); each range goes to the
  /// next thread free. Tests make both sizes small to split small files.
  std::uint64_t rangeSize = std::uint64_t{8} << 20;
  /// Called before every system read of the reading thread, while it waits
  /// for the other threads of a count (at least every 10 ms), after an open
  /// or a read that a signal interrupted (EINTR) before the call is made
  /// again, and at least every 100 ms while a non-blocking source has
  /// nothing to read yet (EAGAIN). A signal handler installed without
  /// SA_RESTART thus ends a blocked read or open when the hook raises. A
  /// close is never retried. Empty: none.
  ProgressHook onProgress;
  /// Where the reader tells how far it has come; null: nowhere. It must
  /// outlive every reader and count made with these options.
  ReadProgress* progress = nullptr;
  /// Whether a count also collects the Message-ID value of each post it
  /// counts, into CountNotes::ids, for the number of distinct posts. Off:
  /// the count looks at no byte more than its marker scan does.
  bool collectMessageIds = false;
  /// Bytes of memory each decoder of a compressed file or archive may use;
  /// data that needs more is an error that says how much it needs.
  std::uint64_t memoryLimit = std::uint64_t{256} << 20;
  /// The most members of a zip in a regular file that one thread takes from
  /// its directory at once when a count of several threads counts them side
  /// by side (at least 1): small members go in batches of up to this many,
  /// or of up to 1 MiB of their data, so that the threads do not queue for
  /// the directory one member at a time. A zip whose members all come in
  /// the first batch is counted on the calling thread alone. Tests make it
  /// 1 to share small zips out.
  std::size_t zipMembersAtOnce = 64;
  /// A count of an archive also tells each member's name and count
  /// (CountNotes::members). Off: none is kept, and the count is the same.
  bool countEachMember = false;
};

}  // namespace quorvale
