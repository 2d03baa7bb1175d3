// LineReader: one pass over one text source, one line at a time, by fixed
// byte rules (CR ends a line, an LF right after a CR belongs to the line end,
// byte 26 ends the data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quorvale/io_check.h"

namespace quorvale {

class FileSource;

namespace detail {
// Sets bit i of marks for each CR or 26 among block[0, size).
using FindMarksFunction = void (*)(const char* block, std::size_t size, std::uint64_t marks[2]);
}  // namespace detail

/// What an empty path (standard input) means to the reader.
enum class StandardInput {
  /// Standard input is read as given: a terminal, a pipe, a file.
  AsGiven,
  /// As a windowed program sees it: a terminal or a closed standard input is
  /// a null handle, so Open succeeds and the first read leaves IoCode 6. A
  /// pipe, a file or /dev/null is read as given. The window never blocks on a
  /// terminal this way.
  WindowedProgram,
};

struct ReaderOptions {
  /// Bytes the reader takes per block, 1 to 128. Lines never show it.
  std::size_t blockSize = 128;
  /// Bytes the file layer asks the system for in one read; blocks are served
  /// from that. Lines never show it either.
  std::size_t systemReadSize = 128 * 1024;
  StandardInput standardInput = StandardInput::AsGiven;
};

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
  static constexpr std::size_t kBlockSize = 128;

  LineReader();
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
  bool AtEnd() {
    if (pos_ < fill_) return block_[pos_] == kEndMark;
    return AtEndOfBlock();
  }

  /// The bytes up to the next line end, without it, moving past that line end.
  /// At the end of the data: an empty line, nothing consumed, no failure. A
  /// line is gathered whole, so it is as long as memory allows; when memory
  /// runs out this raises EOutOfMemory.
  std::string ReadLine();

  /// Moves past the next line exactly as ReadLine does, but keeps only the
  /// line's first `limit` bytes (at most kBlockSize), so a line of any length
  /// costs no memory. The view is valid until the next call on the reader.
  std::string_view ReadLineHead(std::size_t limit) {
    std::size_t end = NextMark();
    // Fast path: the line ends with a CR inside the block and a byte follows.
    if (end + 1 < fill_ && block_[end] == kCr) return TakeHead(block_ + pos_, end, limit);
    // Next fastest: the line runs on into the next block, which comes from
    // the same system read and so lies right behind this one in memory.
    if (end == fill_ && chunkNext_ != chunkEnd_ && pos_ < fill_) {
      const char* const start = block_ + pos_;
      TakeBlock();
      end = NextMark();
      if (end + 1 < fill_ && block_[end] == kCr) return TakeHead(start, end, limit);
      return ReadLineHeadSlow(limit, start);
    }
    return ReadLineHeadSlow(limit, block_ + pos_);
  }

  /// Closes the source; the reader is closed afterwards even when the system
  /// refuses, which leaves its code. Standard input itself stays open.
  void Close();

  bool IsOpen() const noexcept { return source_ != nullptr; }

 private:
  static constexpr char kCr = 13;
  static constexpr char kLf = 10;
  static constexpr char kEndMark = 26;

  bool AtEndOfBlock();
  // Goes on with a line that began at `start`, in view in the layer's buffer
  // and ending at pos_ so far.
  std::string_view ReadLineHeadSlow(std::size_t limit, const char* start);
  // The head of the line from `start` to the CR at block_[end], which is not
  // the block's last byte; moves past the CR and an LF after it.
  std::string_view TakeHead(const char* start, std::size_t end, std::size_t limit) noexcept {
    const auto length = static_cast<std::size_t>(block_ + end - start);
    DropMark();
    pos_ = end + 1;
    if (block_[pos_] == kLf) ++pos_;
    return {start, length < limit ? length : limit};
  }
  // Takes the next block from the bytes of the last system read; there must be some.
  void TakeBlock() noexcept {
    const auto available = static_cast<std::size_t>(chunkEnd_ - chunkNext_);
    block_ = chunkNext_;
    fill_ = options_.blockSize < available ? options_.blockSize : available;
    pos_ = 0;
    chunkNext_ += fill_;
    std::uint64_t marks[2];
    findMarks_(block_, fill_, marks);
    marks_ = marks[0];
    laterMarks_ = marks[1];
    marksBase_ = 0;
  }
  // Reads the next block; false at the end of the data or on a failed read.
  bool NextBlock();
  // Consumes a CR ending the line just gathered, and an LF right after it.
  void SkipLineEnd();
  // Index of the next CR or 26 in the block, or fill_ when there is none.
  std::size_t NextMark() noexcept {
    if (marks_ == 0) {
      if (laterMarks_ == 0) return fill_;
      marks_ = laterMarks_;
      laterMarks_ = 0;
      marksBase_ = 64;
    }
    return marksBase_ + static_cast<std::size_t>(__builtin_ctzll(marks_));
  }
  // Forgets the next mark: the CR at it has just been consumed.
  void DropMark() noexcept { marks_ &= marks_ - 1; }

  ReaderOptions options_;
  // Null while the reader is closed.
  std::unique_ptr<FileSource> source_;
  // The bytes of the last system read not yet taken as blocks:
  // [chunkNext_, chunkEnd_). Blocks are carved from it without a copy.
  const char* chunkNext_ = nullptr;
  const char* chunkEnd_ = nullptr;
  // The block last read: a view of fill_ bytes into the file layer's buffer,
  // valid until the next system read. pos_ <= fill_ always.
  const char* block_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  // The CRs and 26s of the block at or after pos_, one bit per byte: bit i of
  // marks_ stands for block_[marksBase_ + i], and laterMarks_ holds the second
  // 64 bytes while marksBase_ is 0. Marks of consumed CRs are dropped; bytes
  // past fill_ have none. So each line end is found without looking at a
  // byte twice.
  std::uint64_t marks_ = 0;
  std::uint64_t laterMarks_ = 0;
  std::size_t marksBase_ = 0;
  // The widest way this processor has to fill marks_ for a block.
  detail::FindMarksFunction findMarks_;
  // Set once the end of the data has been met; never cleared while open.
  bool atEndOfData_ = false;
  // Holds a line head across a system read.
  std::string head_;
};

}  // namespace quorvale
