// SPDX-License-Identifier: MIT
// What a line reader is set up with: its block size, the size of its system
// reads, and what standard input means to it.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvale {

/// The largest block a reader takes, in bytes: the block of its data model.
inline constexpr std::size_t kMaxBlockSize = 128;

/// Called while a source is read, so that a long or stalled read can let a
/// window repaint and a request to end the program through. It may raise (an
/// EAbort, say): the error goes on to the reader's caller unchanged.
using ProgressHook = std::function<void()>;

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

/// How a reader takes its source apart; lines never show either size.
struct ReaderOptions {
  /// Bytes the reader takes per block, 1 to kMaxBlockSize.
  std::size_t blockSize = kMaxBlockSize;
  /// Bytes the file layer asks the system for in one read (1 byte to 1 GiB);
  /// blocks are served from that.
  std::size_t systemReadSize = 128 * 1024;
  /// What an empty path opens.
  StandardInput standardInput = StandardInput::AsGiven;
  /// Bytes of a file that the count maps into memory at a time and reads in
  /// place, where the copy of a system read would cost as much as the count
  /// itself. Only a regular file (by path or as standard input), and only
  /// while this much of it is left; the rest is read. 0: never map. At most
  /// 1 GiB.
  std::size_t mapSize = 4 * 1024 * 1024;
  /// Called before every system read and every mapping, after an open or a
  /// read that a signal interrupted (EINTR) before the call is made again,
  /// and at least every 100 ms while a non-blocking source has nothing to
  /// read yet (EAGAIN).
  /// A signal handler installed without SA_RESTART thus ends a blocked read
  /// or open when the hook raises. A close is never retried. Empty: none.
  ProgressHook onProgress;
};

}  // namespace quorvale
