// SPDX-License-Identifier: MIT
// LineReader: lines cut from the bytes of one system read at a time.
#include "quorvale/line_reader.h"

#include <algorithm>
#include <new>

#include "quorvale/byte_rules.h"
#include "reader_state.h"

namespace quorvale {

namespace {

// The most the file layer asks for in one read.
constexpr std::size_t kMaxSystemRead = std::size_t{1} << 30;

// The code Close leaves on a reader that is not open.
constexpr IoCode kFileNotOpen = 103;

ReaderOptions InRange(ReaderOptions options) {
  options.systemReadSize = std::clamp<std::size_t>(options.systemReadSize, 1, kMaxSystemRead);
  // A range's first positions look at the two bytes before it, which must
  // lie in the part of the file being counted.
  options.rangeSize = std::max<std::uint64_t>(options.rangeSize, kMarkerContext);
  if (options.threads == 0) options.threads = DefaultThreadCount();
  return options;
}

// The first line end or 26 in [from, end), or end.
const char* NextMark(const char* from, const char* end, bool unixLineEnds) noexcept {
  if (unixLineEnds) {
    return std::find_if(from, end,
                        [](char byte) { return IsLineEnd(byte, true) || IsEndMark(byte); });
  }
  return std::find_if(from, end, [](char byte) { return IsLineEnd(byte) || IsEndMark(byte); });
}

}  // namespace

LineReader::State::State(const ReaderOptions& readerOptions) : options(InRange(readerOptions)) {}

bool LineReader::State::Fill() {
  if (atEndOfData) return false;
  const FileSource::ReadResult read = source->Read(buffer.get(), options.systemReadSize);
  pos = size = 0;
  if (read.failure.code != 0) {
    LeaveIoCode(read.failure.code, read.failure.error);
    return false;
  }
  if (read.size == 0) {
    atEndOfData = true;
    return false;
  }
  size = read.size;
  ++reads;
  return true;
}

LineReader::LineReader() : LineReader(ReaderOptions{}) {}

LineReader::LineReader(const ReaderOptions& options) : state_(std::make_unique<State>(options)) {}

LineReader::~LineReader() = default;

void LineReader::Open(std::string_view path) {
  OpenWith([&](IoFailure& failure) {
    const State& state = *state_;
    return FileSource::Open(path, state.options.standardInput, state.options.onProgress, failure);
  });
}

void LineReader::OpenIn(const FolderHandle& folder, const char* name, std::string_view path) {
  OpenWith([&](IoFailure& failure) {
    return FileSource::OpenIn(folder.Descriptor(), name, path, state_->options.onProgress, failure);
  });
}

template <typename OpenSource>
void LineReader::OpenWith(const OpenSource& open) {
  State& state = *state_;
  state.source.reset();
  state.pos = state.size = 0;
  state.reads = 0;
  state.atEndOfData = false;
  IoFailure failure;
  try {
    if (!state.buffer) state.buffer = ReadBuffer(state.options.systemReadSize);
    state.source = open(failure);
    if (state.source) state.source->TellProgressTo(state.options.progress);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  LeaveIoCode(failure.code, failure.error);
}

bool LineReader::AtEnd() {
  State& state = *state_;
  if (!state.source) {
    LeaveIoCode(kNotOpenForInput);
    return true;
  }
  if (!state.HasByte()) return true;
  // A 26 is never consumed, so the reader stays at the end without a flag.
  return IsEndMark(*state.Rest());
}

std::string LineReader::ReadLine() {
  State& state = *state_;
  if (!state.source) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  std::string line;
  try {
    for (;;) {
      if (!state.HasByte()) break;
      const char* const end = state.buffer.get() + state.size;
      const char* const mark = NextMark(state.Rest(), end, state.options.rules.unixLineEnds);
      line.append(state.Rest(), mark);
      state.pos = static_cast<std::size_t>(mark - state.buffer.get());
      if (mark != end) break;
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  // Past the CR that ended the line, and past an LF right after it; either
  // may be the first byte of the next read. After a failed read the line end
  // is looked for with one more read, whose failure is the one left. An LF
  // that ended the line by the Unix rule is the whole line end.
  if (!state.HasByte() || !IsLineEnd(*state.Rest(), state.options.rules.unixLineEnds)) return line;
  const bool afterCr = *state.Rest() == kCr;
  ++state.pos;
  if (!afterCr || !state.HasByte()) return line;
  if (ExtendsLineEnd(*state.Rest())) ++state.pos;
  return line;
}

void LineReader::Close() {
  State& state = *state_;
  if (!state.source) {
    LeaveIoCode(kFileNotOpen);
    return;
  }
  // Closed first, so the reader is closed even when the system refuses.
  const std::unique_ptr<FileSource> source = std::move(state.source);
  state.pos = state.size = 0;
  state.atEndOfData = false;
  const IoFailure closed = source->Close();
  LeaveIoCode(closed.code, closed.error);
}

bool LineReader::IsOpen() const noexcept { return state_->source != nullptr; }

}  // namespace quorvale
