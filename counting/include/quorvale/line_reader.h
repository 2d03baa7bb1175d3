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

#include "quorvale/folder_handle.h"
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
/// Lines are cut from the bytes of one system read at a time, so neither the
/// size of the system reads nor how a pipe delivers its bytes ever shows.
class LineReader {
 public:
  /// A closed reader with the default options.
  LineReader();
  /// A closed reader; a system-read or range size out of range is brought to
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

  /// Opens the file `name` (zero-terminated, no "/") in the open `folder`,
  /// as Open opens `path`, the same file's whole path, which decides the
  /// same failures: a missing file (2) is told from a missing folder (3) by
  /// it, and a `path` longer than the system allows is refused with 3 all
  /// the same. The system then looks up only the name.
  void OpenIn(const FolderHandle& folder, const char* name, std::string_view path);

  /// True when no byte of the data remains. Consumes nothing; reads the next
  /// bytes when those of the last system read are used up. A failed read answers true and
  /// leaves its code without marking the end.
  bool AtEnd();

  /// The bytes up to the next line end, without it, moving past that line end.
  /// At the end of the data: an empty line, nothing consumed, no failure. A
  /// line is gathered whole, so it is as long as memory allows; when memory
  /// runs out this raises EOutOfMemory.
  std::string ReadLine();

  /// Closes the source; the reader is closed afterwards even when the system
  /// refuses, which leaves its code. Standard input itself stays open.
  void Close();

  /// Whether a source is open: after a successful Open, until Close.
  bool IsOpen() const noexcept;

  /// What the reader holds; known only inside the counting library.
  struct State;

 private:
  // The count takes the bytes that the line operations left of the last
  // system read and reads the rest of the source itself, splitting a large
  // regular file across threads.
  friend std::int32_t CountMessageIds(LineReader& reader, struct CountNotes& notes);

  // Open's steps around `open`, which opens the source and says how it failed.
  template <typename OpenSource>
  void OpenWith(const OpenSource& open);

  // Never null.
  std::unique_ptr<State> state_;
};

}  // namespace quorvale
