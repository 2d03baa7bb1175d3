// SPDX-License-Identifier: MIT
// LineReader: one pass over one text source, one line at a time, by fixed
// byte rules (CR ends a line, an LF right after a CR belongs to the line end,
// byte 26 ends the data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quorvale/function_ref.h"
#include "quorvale/io_check.h"
#include "quorvale/reader_options.h"

namespace quorvale {

/// Reads one text source from its first byte to the end of its data.
///
/// Each operation leaves an IoCode through LeaveIoCode when it fails and
/// raises nothing for a failed file operation: call CheckIo right after each.
/// Rules the caller can rely on:
///  - An empty source has no lines: the first AtEnd answers true.
///  - CR LF and a lone CR each end one line; a lone LF is an ordinary byte, so
///    a file with LF line ends is one line. LF CR is an LF ending its line and
///    then a CR line end. A CR at a block's end with an LF at the next block's
///    start is one line end.
///  - Byte 26 (Ctrl+Z) ends the data: it and everything after it are never
///    delivered. Bytes 0 and 128-255 are ordinary.
///  - A line end at the very end of the data adds no empty line; a last line
///    without a line end is a line.
///  - Misuse: AtEnd on a closed reader answers true and leaves 104, ReadLine
///    returns "" and leaves 104, Close leaves 103.
class LineReader {
 public:
  /// The largest block, and the longest line head, the reader gives.
  static constexpr std::size_t kBlockSize = kMaxBlockSize;

  /// A closed reader with the default options.
  LineReader();
  /// A closed reader; a block or system-read size out of range is brought to
  /// the nearest one in range.
  explicit LineReader(const ReaderOptions& options);
  /// Closes a source still open, leaving no code behind.
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Opens a path, or standard input when the path is empty, for reading from
  /// its first byte; reads nothing yet. The path ends at its first zero byte.
  /// A folder is refused with 5, a missing file with 2, a missing folder on
  /// the path with 3; a path longer than the system allows is refused with 3,
  /// never cut. On failure the reader stays closed. A reader still open is
  /// closed first.
  void Open(std::string_view path);

  /// True when no byte of the data remains. Consumes nothing; reads the next
  /// block when the current one is used up. A failed read answers true and
  /// leaves its code without marking the end.
  bool AtEnd();

  /// The bytes up to the next line end, without it, moving past that line end.
  /// At the end of the data: an empty line, nothing consumed, no failure. A
  /// line is gathered whole, so it is as long as memory allows; when memory
  /// runs out this raises EOutOfMemory.
  std::string ReadLine();

  /// Moves past the next line exactly as ReadLine does, but keeps only the
  /// line's first `limit` bytes (at most kBlockSize), so a line of any length
  /// costs no memory. The view is valid until the next call on the reader.
  std::string_view ReadLineHead(std::size_t limit);

  /// ReadLineHead for every line from here on that needs no system read: calls
  /// visit(head) for each, in order, and returns how many it passed. It stops
  /// before a line that reaches past the bytes already read, or at byte 26.
  /// As nothing is read, no code can be left, so no CheckIo is due between
  /// the lines. When visit raises, the reader stands past the line it was
  /// given, as after a ReadLineHead.
  std::size_t ReadLineHeadsWithoutReading(std::size_t limit,
                                          FunctionRef<void(std::string_view)> visit);

  /// Closes the source; the reader is closed afterwards even when the system
  /// refuses, which leaves its code. Standard input itself stays open.
  void Close();

  /// Whether a source is open: after a successful Open, until Close.
  bool IsOpen() const noexcept;

 private:
  // The count looks for its marker in whole system reads and mapped parts of
  // the file instead of line by line, which lets it run as fast as reading.
  friend std::int32_t CountMessageIds(LineReader& reader);
  // Hands `visit` the raw bytes of the source from the read position on: the
  // rest of the current system read, then each mapping or system read whole,
  // in order.
  // visit answers false once it met a 26 (the end of the data), and no more
  // is read. Afterwards the reader stands at the end of the data. A failed
  // read stops it and leaves its code; visit never sees that read.
  // A run may be mapped from the file rather than read (ReaderOptions::
  // mapSize). When such a run faults while visit reads it (the file was cut
  // short, or its disk failed), visit is left at once and then handed what
  // reading from the run's start finds. So visit reads all of a run before
  // it changes what it keeps, and holds nothing that needs destroying.
  void PassRestOfData(FunctionRef<bool(std::string_view)> visit);

  struct State;
  // Never null.
  std::unique_ptr<State> state_;
};

}  // namespace quorvale
