// LineReader: blocks, line ends and the end mark.
#include "quorvale/line_reader.h"

#include <algorithm>
#include <new>

#include "byte_scan.h"
#include "file_source.h"

namespace quorvale {

namespace {

// The most the file layer asks for in one read: the buffer and its bitmap
// stay well within what their sizes can count.
constexpr std::size_t kMaxSystemRead = std::size_t{1} << 30;

// Codes the reader leaves on misuse.
constexpr IoCode kNotOpenForInput = 104;
constexpr IoCode kFileNotOpen = 103;

}  // namespace

LineReader::LineReader() : LineReader(ReaderOptions{}) {}

LineReader::LineReader(const ReaderOptions& options) : options_(options) {
  options_.blockSize = std::clamp<std::size_t>(options_.blockSize, 1, kBlockSize);
  options_.systemReadSize = std::clamp<std::size_t>(options_.systemReadSize, 1, kMaxSystemRead);
  head_.reserve(kBlockSize);
}

LineReader::~LineReader() = default;

void LineReader::Open(std::string_view path) {
  source_.reset();
  at_ = ReadState{};
  atEndOfData_ = false;
  IoCode code = 0;
  try {
    if (!chunkCrs_) chunkCrs_.reset(new std::uint64_t[ScanWords(options_.systemReadSize)]);
    source_ = FileSource::Open(path, options_, code);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  LeaveIoCode(code);
}

bool LineReader::NextBlock() {
  if (atEndOfData_) return false;
  if (at_.chunkNext == at_.chunkEnd) {
    const FileSource::Chunk chunk = source_->Read();
    if (chunk.code != 0) {
      LeaveIoCode(chunk.code);
      return false;
    }
    if (chunk.size == 0) {
      atEndOfData_ = true;
      return false;
    }
    at_.chunkData = at_.chunkNext = chunk.data;
    at_.chunkEnd = chunk.data + chunk.size;
    at_.chunkCrs = chunkCrs_.get();
    at_.chunkEndMark = ScanChunk(chunk.data, chunk.size, chunkCrs_.get());
  }
  TakeBlock(at_, options_.blockSize);
  return true;
}

bool LineReader::AtEndOfBlock() {
  if (!source_) {
    LeaveIoCode(kNotOpenForInput);
    return true;
  }
  if (!NextBlock()) return true;
  // A 26 is never consumed, so the reader stays at the end without a flag.
  return at_.block[at_.pos] == kEndMark;
}

void LineReader::SkipLineEnd() {
  if (at_.pos >= at_.fill && !NextBlock()) return;
  if (at_.block[at_.pos] != kCr) return;
  ++at_.pos;
  // After a CR that was its block's last byte, an LF may begin the next.
  if (at_.pos == at_.fill && !NextBlock()) return;
  if (at_.block[at_.pos] == kLf) ++at_.pos;
}

std::string_view LineReader::PassRestOfChunk() noexcept {
  const std::size_t pos = ChunkOffset();
  if (at_.chunkEndMark != ChunkSize() || WalkCrsFrom(pos).Next() != kNoLine) return {};
  EnterChunkAt(ChunkSize());
  return {at_.chunkData + pos, ChunkSize() - pos};
}

template <typename Take, typename BeforeSystemRead>
void LineReader::GatherLine(Take&& take, BeforeSystemRead&& beforeSystemRead) {
  for (;;) {
    if (at_.pos >= at_.fill) {
      if (at_.chunkNext == at_.chunkEnd) beforeSystemRead();
      if (!NextBlock()) break;
    }
    const std::string_view rest = PassRestOfChunk();
    if (!rest.empty()) {
      take(rest);
      continue;
    }
    const std::size_t end = NextMark();
    take(std::string_view(at_.block + at_.pos, end - at_.pos));
    at_.pos = end;
    if (end < at_.fill) break;
  }
  // Moving past a CR at a block's end, or after a failed read, may read again.
  if (at_.pos + 1 >= at_.fill && at_.chunkNext == at_.chunkEnd) beforeSystemRead();
}

std::string LineReader::ReadLine() {
  if (!source_) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  std::string line;
  try {
    GatherLine([&line](std::string_view bytes) { line.append(bytes); }, [] {});
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  SkipLineEnd();
  return line;
}

std::string_view LineReader::ReadLineHeadSlow(std::size_t limit) {
  if (!source_) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  limit = std::min(limit, kBlockSize);
  // While no system read intervenes, the blocks of a line lie back to back in
  // the layer's buffer, so the head is a view from `start`. Before a system
  // read could overwrite it, it moves to head_.
  const char* const start = at_.block + at_.pos;
  bool copied = false;
  const auto gathered = [&] {
    return std::min(static_cast<std::size_t>(at_.block + at_.pos - start), limit);
  };
  GatherLine(
      [&](std::string_view bytes) {
        if (copied && head_.size() < limit) head_.append(bytes.substr(0, limit - head_.size()));
      },
      [&] {
        if (copied) return;
        head_.assign(start, gathered());
        copied = true;
      });
  const std::string_view head =
      copied ? std::string_view(head_) : std::string_view(start, gathered());
  SkipLineEnd();
  return head;
}

void LineReader::Close() {
  if (!source_) {
    LeaveIoCode(kFileNotOpen);
    return;
  }
  // Closed first, so the reader is closed even when the system refuses.
  const std::unique_ptr<FileSource> source = std::move(source_);
  at_ = ReadState{};
  atEndOfData_ = false;
  LeaveIoCode(source->Close());
}

}  // namespace quorvale
