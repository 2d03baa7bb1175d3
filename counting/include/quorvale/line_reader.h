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
  /// Bytes the file layer asks the system for in one read (1 byte to 1 GiB);
  /// blocks are served from that. Lines never show it either.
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
    if (at_.pos < at_.fill) return at_.block[at_.pos] == kEndMark;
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
    limit = limit < kBlockSize ? limit : kBlockSize;
    if (at_.chunkData != nullptr) {
      const std::size_t pos = ChunkOffset();
      const std::size_t end = LineEndInChunk(pos);
      if (end != kNoLine) {
        EnterChunkAt(PastLineEnd(end));
        return {at_.chunkData + pos, end - pos < limit ? end - pos : limit};
      }
    }
    return ReadLineHeadSlow(limit);
  }

  /// ReadLineHead for every line from here on that needs no system read: calls
  /// visit(head) for each, in order, and returns how many it passed. It stops
  /// before a line that reaches past the bytes already read, or at byte 26.
  /// As nothing is read, no code can be left, so no CheckIo is due between
  /// the lines. When visit raises, the reader stands past the line it was
  /// given, as after a ReadLineHead.
  template <typename Visit>
  std::size_t ReadLineHeadsWithoutReading(std::size_t limit, Visit&& visit) {
    if (at_.chunkData == nullptr) return 0;
    limit = limit < kBlockSize ? limit : kBlockSize;
    const char* const data = at_.chunkData;
    std::size_t pos = ChunkOffset();
    CrWalk crs = WalkCrsFrom(pos);
    std::size_t lines = 0;
    try {
      for (;;) {
        const std::size_t end = crs.Next();
        if (!EndsLineInChunk(end)) break;
        crs.Drop();
        const std::string_view head(data + pos, end - pos < limit ? end - pos : limit);
        pos = PastLineEnd(end);
        ++lines;
        visit(head);
      }
    } catch (...) {
      EnterChunkAt(pos);
      throw;
    }
    if (lines != 0) EnterChunkAt(pos);
    return lines;
  }

  /// Closes the source; the reader is closed afterwards even when the system
  /// refuses, which leaves its code. Standard input itself stays open.
  void Close();

  bool IsOpen() const noexcept { return source_ != nullptr; }

 private:
  static constexpr char kCr = 13;
  static constexpr char kLf = 10;
  static constexpr char kEndMark = 26;
  static constexpr std::size_t kNoLine = ~std::size_t{0};

  // Where the reader stands. Blocks are carved, without a copy, from the bytes
  // of the last system read; a block and everything read before it in that
  // read stay valid until the next system read.
  struct ReadState {
    // The bytes of the last system read, with a bit for each of its CRs
    // before its first 26, and where that 26 is (or its size).
    const char* chunkData = nullptr;
    const std::uint64_t* chunkCrs = nullptr;
    std::size_t chunkEndMark = 0;
    // Its bytes not yet taken as blocks.
    const char* chunkNext = nullptr;
    const char* chunkEnd = nullptr;
    // The block last taken: fill bytes; pos <= fill is the read position.
    const char* block = nullptr;
    std::size_t fill = 0;
    std::size_t pos = 0;
  };

  bool AtEndOfBlock();
  std::string_view ReadLineHeadSlow(std::size_t limit);
  // Reads the next block; false at the end of the data or on a failed read.
  bool NextBlock();
  // Gathers the bytes of the line at the read position (up to its CR, a 26
  // or the end of the data), handing each run of them to take; calls
  // beforeSystemRead before any system read that could overwrite them.
  template <typename Take, typename BeforeSystemRead>
  void GatherLine(Take&& take, BeforeSystemRead&& beforeSystemRead);
  // Consumes a CR ending the line just gathered, and an LF right after it.
  void SkipLineEnd();
  // With a block at hand: when no CR and no 26 lie ahead in the last system
  // read, the line takes all its remaining bytes, so they are passed at once
  // and returned. Otherwise nothing moves and the view is empty.
  std::string_view PassRestOfChunk() noexcept;

  // Takes the next block from the bytes of the last system read; there must be some.
  static void TakeBlock(ReadState& at, std::size_t blockSize) noexcept {
    const auto available = static_cast<std::size_t>(at.chunkEnd - at.chunkNext);
    at.block = at.chunkNext;
    at.fill = blockSize < available ? blockSize : available;
    at.pos = 0;
    at.chunkNext += at.fill;
  }

  // How many bytes the last system read delivered.
  std::size_t ChunkSize() const noexcept {
    return static_cast<std::size_t>(at_.chunkEnd - at_.chunkData);
  }

  // The read position as an offset into the bytes of the last system read.
  std::size_t ChunkOffset() const noexcept {
    return static_cast<std::size_t>(at_.block + at_.pos - at_.chunkData);
  }

  // Walks the CRs of the last system read in order, from an offset on.
  struct CrWalk {
    const std::uint64_t* crs;
    std::size_t lastWord;
    std::size_t word;
    std::uint64_t bits;

    // Chunk offset of the next CR, or kNoLine.
    std::size_t Next() noexcept {
      while (bits == 0) {
        if (word >= lastWord) return kNoLine;
        bits = crs[++word];
      }
      return word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    }
    // Passes the CR that Next gave.
    void Drop() noexcept { bits &= bits - 1; }
  };

  // The CRs from chunk offset `pos` on, looked for up to offset `end` (the
  // walk may still give one a little past it, never one before).
  CrWalk WalkCrsFrom(std::size_t pos, std::size_t end) const noexcept {
    return {at_.chunkCrs, (end - 1) / 64, pos / 64,
            at_.chunkCrs[pos / 64] & (~std::uint64_t{0} << (pos % 64))};
  }
  CrWalk WalkCrsFrom(std::size_t pos) const noexcept { return WalkCrsFrom(pos, ChunkSize()); }

  // Index in the block of the next CR or 26 from the read position, or fill
  // when the block has none.
  std::size_t NextMark() const noexcept {
    const auto blockStart = static_cast<std::size_t>(at_.block - at_.chunkData);
    std::size_t end = blockStart + at_.fill;
    // A 26 in the block is never behind the read position: it is not consumed.
    if (at_.chunkEndMark < end) end = at_.chunkEndMark;
    const std::size_t cr = WalkCrsFrom(blockStart + at_.pos, blockStart + at_.fill).Next();
    return (cr < end ? cr : end) - blockStart;
  }

  // Whether the CR at chunk offset `cr` (or kNoLine) ends a line that needs
  // no system read: a byte, maybe its LF, follows it in the chunk.
  bool EndsLineInChunk(std::size_t cr) const noexcept { return cr < ChunkSize() - 1; }

  // Offset of the CR that ends the line at chunk offset `pos` when that needs
  // no system read, else kNoLine.
  std::size_t LineEndInChunk(std::size_t pos) const noexcept {
    const std::size_t end = WalkCrsFrom(pos).Next();
    return EndsLineInChunk(end) ? end : kNoLine;
  }

  // The chunk offset past the CR at `end` and an LF right after it, which
  // the caller knows to lie in the chunk.
  std::size_t PastLineEnd(std::size_t end) const noexcept {
    return end + 1 + (at_.chunkData[end + 1] == kLf ? 1 : 0);
  }

  // Puts the reader at chunk offset `offset`, in the block that holds it, as
  // if it had taken the chunk's blocks one by one up to there. At the
  // chunk's end it stays in the last block, used up.
  void EnterChunkAt(std::size_t offset) noexcept {
    const std::size_t size = ChunkSize();
    const std::size_t blockSize = options_.blockSize;
    const std::size_t blockStart = (offset < size ? offset : size - 1) / blockSize * blockSize;
    at_.chunkNext = at_.chunkData + blockStart;
    TakeBlock(at_, blockSize);
    at_.pos = offset - blockStart;
  }

  ReaderOptions options_;
  // Null while the reader is closed.
  std::unique_ptr<FileSource> source_;
  ReadState at_;
  // Set once the end of the data has been met; never cleared while open.
  bool atEndOfData_ = false;
  // Holds a line head across a system read.
  std::string head_;
  // The CR bitmap of the last system read.
  std::unique_ptr<std::uint64_t[]> chunkCrs_;
};

}  // namespace quorvale
