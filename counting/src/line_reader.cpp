// SPDX-License-Identifier: MIT
// LineReader: blocks, line ends and the end mark.
#include "quorvale/line_reader.h"

#include <algorithm>
#include <new>

#include "bus_error_guard.h"
#include "file_source.h"
#include "line_end.h"
#include "read_buffer.h"
#include "read_cursor.h"

namespace quorvale {

namespace {

// The most the file layer asks for in one read: the buffer and its bitmap
// stay well within what their sizes can count.
constexpr std::size_t kMaxSystemRead = std::size_t{1} << 30;

// Codes the reader leaves on misuse.
constexpr IoCode kNotOpenForInput = 104;
constexpr IoCode kFileNotOpen = 103;

ReaderOptions InRange(ReaderOptions options) {
  options.blockSize = std::clamp<std::size_t>(options.blockSize, 1, LineReader::kBlockSize);
  options.systemReadSize = std::clamp<std::size_t>(options.systemReadSize, 1, kMaxSystemRead);
  options.mapSize = std::min(options.mapSize, kMaxSystemRead);
  return options;
}

}  // namespace

// Everything a reader holds, open or closed.
struct LineReader::State {
  explicit State(const ReaderOptions& readerOptions)
      : options(InRange(readerOptions)), at(options.blockSize) {
    head.reserve(kBlockSize);
  }

  bool AtEnd() {
    if (!at.BlockUsedUp()) return IsEndMark(at.Byte());
    return AtEndOfBlock();
  }
  bool AtEndOfBlock();
  // Reads the next block; false at the end of the data or on a failed read.
  bool NextBlock();
  // Gathers the bytes of the line at the read position (up to its CR, a 26
  // or the end of the data), handing each run of them to take; calls
  // beforeSystemRead before any system read that could overwrite them.
  template <typename Take, typename BeforeSystemRead>
  void GatherLine(Take&& take, BeforeSystemRead&& beforeSystemRead);
  // Consumes a CR ending the line just gathered, and an LF right after it.
  void SkipLineEnd();
  // With a block at hand: when no CR and no 26 lie ahead in the system read,
  // the line takes all its remaining bytes, so they are passed at once and
  // returned. Otherwise nothing moves and the view is empty.
  std::string_view PassRestOfRead() noexcept;
  std::string_view ReadLineHeadSlow(std::size_t limit);

  ReaderOptions options;
  // Null while the reader is closed.
  std::unique_ptr<FileSource> source;
  // Made by the first Open and kept for the reader's life.
  std::unique_ptr<ReadBuffer> buffer;
  ReadCursor at;
  // Set once the end of the data has been met; never cleared while open.
  bool atEndOfData = false;
  // Holds a line head across a system read.
  std::string head;
};

LineReader::LineReader() : LineReader(ReaderOptions{}) {}

LineReader::LineReader(const ReaderOptions& options) : state_(std::make_unique<State>(options)) {}

LineReader::~LineReader() = default;

void LineReader::Open(std::string_view path) {
  State& state = *state_;
  state.source.reset();
  state.at.Clear();
  state.atEndOfData = false;
  IoFailure failure;
  try {
    if (!state.buffer) state.buffer = std::make_unique<ReadBuffer>(state.options.systemReadSize);
    state.source =
        FileSource::Open(path, state.options.standardInput, state.options.onProgress, failure);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  LeaveIoCode(failure.code, failure.error);
}

bool LineReader::State::NextBlock() {
  if (atEndOfData) return false;
  if (at.ReadUsedUp()) {
    const FileSource::ReadResult read = source->Read(*buffer);
    if (read.failure.code != 0) {
      LeaveIoCode(read.failure.code, read.failure.error);
      return false;
    }
    if (read.size == 0) {
      atEndOfData = true;
      return false;
    }
    buffer->Map();
    at.Start(*buffer);
  }
  at.TakeBlock();
  return true;
}

bool LineReader::AtEnd() { return state_->AtEnd(); }

bool LineReader::State::AtEndOfBlock() {
  if (!source) {
    LeaveIoCode(kNotOpenForInput);
    return true;
  }
  if (!NextBlock()) return true;
  // A 26 is never consumed, so the reader stays at the end without a flag.
  return IsEndMark(at.Byte());
}

void LineReader::State::SkipLineEnd() {
  if (at.BlockUsedUp() && !NextBlock()) return;
  if (!IsLineEnd(at.Byte())) return;
  at.Advance();
  // After a CR that was its block's last byte, an LF may begin the next.
  if (at.BlockUsedUp() && !NextBlock()) return;
  if (ExtendsLineEnd(at.Byte())) at.Advance();
}

std::string_view LineReader::State::PassRestOfRead() noexcept {
  const std::size_t pos = at.Offset();
  const std::size_t size = at.Size();
  if (at.EndMark() != size || at.WalkCrsFrom(pos).Next() != kNoOffset) return {};
  at.MoveTo(size);
  return {at.Data() + pos, size - pos};
}

template <typename Take, typename BeforeSystemRead>
void LineReader::State::GatherLine(Take&& take, BeforeSystemRead&& beforeSystemRead) {
  for (;;) {
    if (at.BlockUsedUp()) {
      if (at.ReadUsedUp()) beforeSystemRead();
      if (!NextBlock()) break;
    }
    const std::string_view rest = PassRestOfRead();
    if (!rest.empty()) {
      take(rest);
      continue;
    }
    const std::size_t end = at.NextMark();
    take(at.BlockUpTo(end));
    at.MoveInBlockTo(end);
    if (at.InBlock(end)) break;
  }
  // Moving past a CR at a block's end, or after a failed read, may read again.
  if (at.AtLastByteOfBlock() && at.ReadUsedUp()) beforeSystemRead();
}

std::string LineReader::ReadLine() {
  State& state = *state_;
  if (!state.source) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  std::string line;
  try {
    state.GatherLine([&line](std::string_view bytes) { line.append(bytes); }, [] {});
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  state.SkipLineEnd();
  return line;
}

std::string_view LineReader::ReadLineHead(std::size_t limit) {
  State& state = *state_;
  limit = std::min(limit, kBlockSize);
  ReadCursor& at = state.at;
  if (at.HasRead()) {
    const std::size_t pos = at.Offset();
    const std::size_t end = at.LineEndInRead(pos);
    if (end != kNoOffset) {
      at.MoveTo(at.PastLineEnd(end));
      return {at.Data() + pos, std::min(end - pos, limit)};
    }
  }
  return state.ReadLineHeadSlow(limit);
}

std::string_view LineReader::State::ReadLineHeadSlow(std::size_t limit) {
  if (!source) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  // While no system read intervenes, the blocks of a line lie back to back in
  // the buffer, so the head is a view from `start`. Before a system read could
  // overwrite it, it moves to `head`.
  const char* const start = at.Data() + at.Offset();
  bool copied = false;
  const auto gathered = [&] {
    return std::min(static_cast<std::size_t>(at.Data() + at.Offset() - start), limit);
  };
  GatherLine(
      [&](std::string_view bytes) {
        if (copied && head.size() < limit) head.append(bytes.substr(0, limit - head.size()));
      },
      [&] {
        if (copied) return;
        head.assign(start, gathered());
        copied = true;
      });
  const std::string_view view =
      copied ? std::string_view(head) : std::string_view(start, gathered());
  SkipLineEnd();
  return view;
}

std::size_t LineReader::ReadLineHeadsWithoutReading(std::size_t limit,
                                                    FunctionRef<void(std::string_view)> visit) {
  return state_->at.VisitLineHeads(std::min(limit, kBlockSize), visit);
}

void LineReader::PassRestOfData(FunctionRef<bool(std::string_view)> visit) {
  State& state = *state_;
  if (!state.source) {
    LeaveIoCode(kNotOpenForInput);
    return;
  }
  if (state.atEndOfData) return;
  ReadCursor& at = state.at;
  if (at.HasRead()) {
    // What the line operations left of the current system read, up to its 26.
    const std::size_t from = at.Offset();
    const std::size_t end = at.EndMark();
    const bool endMarkMet = end < at.Size();
    at.Clear();
    const bool goOn = visit({state.buffer->Data() + from, end - from});
    if (endMarkMet || !goOn) {
      state.atEndOfData = true;
      return;
    }
  }
  // While a whole mapping's worth of a regular file is left, it is read in
  // place; what remains is read.
  for (;;) {
    const std::uint64_t start = state.source->Position();
    const FileMapping mapping = state.source->MapNext(state.options.mapSize);
    if (!mapping) break;
    const std::string_view bytes = mapping.Bytes();
    bool goOn = true;
    if (!RunCatchingBusErrors(bytes.data(), bytes.size(), [&] { goOn = visit(bytes); })) {
      // The file was cut short under the mapping, or its disk failed: reading
      // again from the mapping's start finds the new end or the error.
      state.source->ReturnTo(start);
      break;
    }
    if (!goOn) {
      state.atEndOfData = true;
      return;
    }
  }
  for (;;) {
    const FileSource::ReadResult read = state.source->Read(*state.buffer);
    if (read.failure.code != 0) {
      LeaveIoCode(read.failure.code, read.failure.error);
      return;
    }
    if (read.size == 0 || !visit({state.buffer->Data(), read.size})) break;
  }
  state.atEndOfData = true;
}

void LineReader::Close() {
  State& state = *state_;
  if (!state.source) {
    LeaveIoCode(kFileNotOpen);
    return;
  }
  // Closed first, so the reader is closed even when the system refuses.
  const std::unique_ptr<FileSource> source = std::move(state.source);
  state.at.Clear();
  state.atEndOfData = false;
  const IoFailure closed = source->Close();
  LeaveIoCode(closed.code, closed.error);
}

bool LineReader::IsOpen() const noexcept { return state_->source != nullptr; }

}  // namespace quorvale
