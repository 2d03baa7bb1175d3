// SPDX-License-Identifier: MIT
// The Message-ID value of each marked line, found across the runs of a
// stream by a state machine over the bytes of each field alone.
#include "message_id_values.h"

#include <xxhash.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

#include "quorvale/errors.h"

namespace quorvale {

namespace {

// The index in `run` from `at` of the first `wanted` byte or line end by
// `unixLineEnds`, or run.size(). A value is mostly tens of bytes, so 16 are
// tested at once where the processor can.
std::size_t FindInLine(std::string_view run, std::size_t at, char wanted,
                       bool unixLineEnds) noexcept {
  const char* const data = run.data();
  const std::size_t size = run.size();
#if defined(__SSE2__)
  const __m128i wantedBytes = _mm_set1_epi8(wanted);
  const __m128i crs = _mm_set1_epi8(kCr);
  // Without Unix line ends a second CR test stands for the LF one.
  const __m128i lfs = _mm_set1_epi8(unixLineEnds ? kLf : kCr);
  for (; at < size && size - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i found =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, wantedBytes),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (at < size) {
    const char byte = data[at];
    if (byte == wanted || IsLineEnd(byte, unixLineEnds)) return at;
    ++at;
  }
  return size;
}

bool ContinuesField(char firstOfLine) noexcept { return firstOfLine == ' ' || firstOfLine == '\t'; }

XXH3_state_s* NewState() {
  XXH3_state_s* state = XXH3_createState();
  if (state == nullptr) throw EOutOfMemory();
  return state;
}

void FreeState(XXH3_state_s* state) { XXH3_freeState(state); }

}  // namespace

IdHasher::IdHasher() : state_(NewState(), FreeState) {}

IdHasher::~IdHasher() = default;

void IdHasher::Append(std::string_view bytes) noexcept {
  if (streaming_ || bytes.size() > kHeld - held_) {
    Stream(bytes);
    return;
  }
  std::memcpy(held_bytes_ + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
}

void IdHasher::Stream(std::string_view bytes) noexcept {
  if (!streaming_) {
    XXH3_128bits_reset(state_.get());
    XXH3_128bits_update(state_.get(), held_bytes_, held_);
    held_ = 0;
    streaming_ = true;
  }
  XXH3_128bits_update(state_.get(), bytes.data(), bytes.size());
}

IdHash IdHasher::Finish() noexcept {
  if (!streaming_) return HashOfId({held_bytes_, held_});
  const XXH128_hash_t hash = XXH3_128bits_digest(state_.get());
  return {hash.high64, hash.low64};
}

void MessageIdValues::MarkedLineAt(std::uint64_t offset) {
  // Told fields that are done are dropped before the list grows.
  if (next_ == starts_.size()) {
    starts_.clear();
    next_ = 0;
  }
  try {
    starts_.push_back(offset + MessageIdPrefix.size());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

void MessageIdValues::Take(std::string_view run, std::uint64_t offset) {
  takenTo_ = offset + run.size();
  std::size_t at = 0;
  for (;;) {
    if (phase_ == Phase::kIdle) {
      if (next_ == starts_.size() || starts_[next_] >= offset + run.size()) return;
      // A field ends by the line its successor's marker begins, so the
      // next one begins at or after where the last one stopped.
      at = static_cast<std::size_t>(starts_[next_++] - offset);
      phase_ = Phase::kBeforeValue;
      line_ = Line::kInLine;
    }
    at = Walk(run, at);
    if (at == run.size()) return;
  }
}

std::size_t MessageIdValues::Walk(std::string_view run, std::size_t at) {
  const bool unixLineEnds = rules_.unixLineEnds;
  while (at < run.size()) {
    switch (line_) {
      case Line::kAfterCr:
        line_ = Line::kAtStart;
        if (ExtendsLineEnd(run[at])) ++at;
        break;
      case Line::kAtStart:
        if (!ContinuesField(run[at])) {
          EndWithoutValue();
          return at;
        }
        // The space or tab belongs to the line, and to a value it is in.
        line_ = Line::kInLine;
        break;
      case Line::kInLine: {
        const bool inValue = phase_ == Phase::kInValue;
        const std::size_t found = FindInLine(run, at, inValue ? '>' : '<', unixLineEnds);
        if (inValue) hasher_.Append(run.substr(at, found - at));
        if (found == run.size()) return found;
        const char byte = run[found];
        at = found + 1;
        if (byte == '<' && !inValue) {
          // Mostly the value ends on its line within the run: hashed where
          // it lies, with nothing copied.
          const std::size_t close = FindInLine(run, at, '>', unixLineEnds);
          if (close < run.size() && run[close] == '>') {
            ids_.Add(HashOfId(run.substr(found, close + 1 - found)));
            phase_ = Phase::kIdle;
            return close + 1;
          }
          hasher_.Begin();
          hasher_.Append(run.substr(found, close - found));
          phase_ = Phase::kInValue;
          at = close;
        } else if (byte == '>' && inValue) {
          hasher_.Append(run.substr(found, 1));
          ids_.Add(hasher_.Finish());
          phase_ = Phase::kIdle;
          return at;
        } else {
          line_ = byte == kCr ? Line::kAfterCr : Line::kAtStart;
        }
        break;
      }
    }
  }
  return at;
}

void MessageIdValues::EndWithoutValue() {
  ids_.AddWithoutValue();
  phase_ = Phase::kIdle;
}

void MessageIdValues::EndOfData() {
  if (phase_ != Phase::kIdle) EndWithoutValue();
  ids_.AddWithoutValue(starts_.size() - next_);
  starts_.clear();
  next_ = 0;
}

ReadOn ReadOnUntilFieldsEnd(const FileSource& source, std::uint64_t offset, char* buffer,
                            std::size_t size, MessageIdValues& values) {
  constexpr std::size_t kFirstRead = 4096;
  std::size_t want = std::min(size, kFirstRead);
  ReadOn result;
  while (values.Waiting()) {
    const FileSource::ReadResult read = source.ReadAt(buffer, want, offset);
    const std::string_view bytes(buffer, read.size);
    const std::size_t endMark = bytes.find(kEndMark);
    values.Take(bytes.substr(0, endMark), values.TakenTo());
    if (endMark != std::string_view::npos) break;
    if (read.failure.code != 0) {
      result = {read.failure, offset + read.size};
      break;
    }
    if (read.size == 0) break;
    offset += read.size;
    want = size;
  }
  values.EndOfData();
  return result;
}

}  // namespace quorvale
