// LineReader: blocks, line ends and the end mark.
#include "quorvale/line_reader.h"

#include <algorithm>
#include <new>

#include "file_source.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvale {

namespace {

// Clears the bits of the bytes past a block of `size` bytes.
void ClearPastBlock(std::size_t size, std::uint64_t& low, std::uint64_t& high) noexcept {
  if (size < 64) {
    low &= (std::uint64_t{1} << size) - 1;
    high = 0;
  } else if (size < 128) {
    high &= (std::uint64_t{1} << (size - 64)) - 1;
  }
}

// Each FindMarks sets bit i of `marks` for each CR or 26 among p[0, size).
// The SIMD forms read a full 128 bytes from p (the file layer pads every
// chunk for this).
[[maybe_unused]] void FindMarksPlain(const char* p, std::size_t size,
                                     std::uint64_t marks[2]) noexcept {
  std::uint64_t words[2] = {0, 0};
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] == 13 || p[i] == 26) words[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  marks[0] = words[0];
  marks[1] = words[1];
}

#if defined(__x86_64__)
void FindMarksSse2(const char* p, std::size_t size, std::uint64_t marks[2]) noexcept {
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i endMark = _mm_set1_epi8(26);
  const auto sixteen = [&](int i) -> std::uint64_t {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, endMark));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
  };
  std::uint64_t low = sixteen(0) | sixteen(1) << 16 | sixteen(2) << 32 | sixteen(3) << 48;
  std::uint64_t high = sixteen(4) | sixteen(5) << 16 | sixteen(6) << 32 | sixteen(7) << 48;
  ClearPastBlock(size, low, high);
  marks[0] = low;
  marks[1] = high;
}

__attribute__((target("avx2"))) void FindMarksAvx2(const char* p, std::size_t size,
                                                   std::uint64_t marks[2]) noexcept {
  const __m256i cr = _mm256_set1_epi8(13);
  const __m256i endMark = _mm256_set1_epi8(26);
  const auto thirtyTwo = [&](int i) __attribute__((target("avx2")))->std::uint64_t {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i hits =
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, endMark));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
  };
  std::uint64_t low = thirtyTwo(0) | thirtyTwo(1) << 32;
  std::uint64_t high = thirtyTwo(2) | thirtyTwo(3) << 32;
  ClearPastBlock(size, low, high);
  marks[0] = low;
  marks[1] = high;
}
#endif

detail::FindMarksFunction ChooseFindMarks() noexcept {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return FindMarksAvx2;
  return FindMarksSse2;
#else
  return FindMarksPlain;
#endif
}

// Codes the reader leaves on misuse.
constexpr IoCode kNotOpenForInput = 104;
constexpr IoCode kFileNotOpen = 103;

}  // namespace

LineReader::LineReader() : LineReader(ReaderOptions{}) {}

LineReader::LineReader(const ReaderOptions& options)
    : options_(options), findMarks_(ChooseFindMarks()) {
  options_.blockSize = std::clamp<std::size_t>(options_.blockSize, 1, kBlockSize);
  head_.reserve(kBlockSize);
}

LineReader::~LineReader() = default;

void LineReader::Open(std::string_view path) {
  source_.reset();
  chunkNext_ = chunkEnd_ = nullptr;
  block_ = nullptr;
  pos_ = fill_ = 0;
  marks_ = laterMarks_ = 0;
  marksBase_ = 0;
  atEndOfData_ = false;
  IoCode code = 0;
  try {
    source_ = FileSource::Open(path, options_, code);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  LeaveIoCode(code);
}

bool LineReader::NextBlock() {
  if (atEndOfData_) return false;
  if (chunkNext_ == chunkEnd_) {
    const FileSource::Chunk chunk = source_->Read();
    if (chunk.code != 0) {
      LeaveIoCode(chunk.code);
      return false;
    }
    if (chunk.size == 0) {
      atEndOfData_ = true;
      return false;
    }
    chunkNext_ = chunk.data;
    chunkEnd_ = chunk.data + chunk.size;
  }
  TakeBlock();
  return true;
}

bool LineReader::AtEndOfBlock() {
  if (!source_) {
    LeaveIoCode(kNotOpenForInput);
    return true;
  }
  if (!NextBlock()) return true;
  // A 26 is never consumed, so the reader stays at the end without a flag.
  return block_[pos_] == kEndMark;
}

void LineReader::SkipLineEnd() {
  if (pos_ >= fill_ && !NextBlock()) return;
  if (block_[pos_] != kCr) return;
  DropMark();
  ++pos_;
  if (pos_ >= fill_ && !NextBlock()) return;
  if (block_[pos_] == kLf) ++pos_;
}

std::string LineReader::ReadLine() {
  if (!source_) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  std::string line;
  try {
    for (;;) {
      if (pos_ >= fill_ && !NextBlock()) break;
      const std::size_t end = NextMark();
      line.append(block_ + pos_, end - pos_);
      pos_ = end;
      if (end < fill_) break;
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  SkipLineEnd();
  return line;
}

std::string_view LineReader::ReadLineHeadSlow(std::size_t limit, const char* const start) {
  if (!source_) {
    LeaveIoCode(kNotOpenForInput);
    return {};
  }
  limit = std::min(limit, kBlockSize);
  // While no system read intervenes, the blocks of a line lie back to back in
  // the layer's buffer, so the head is a view from `start`. Before a system
  // read could overwrite it, it moves to head_.
  bool copied = false;
  const auto keepHead = [&] {
    if (copied) return;
    head_.assign(start, std::min(static_cast<std::size_t>(block_ + pos_ - start), limit));
    copied = true;
  };
  for (;;) {
    if (pos_ >= fill_) {
      if (chunkNext_ == chunkEnd_) keepHead();
      if (!NextBlock()) break;
    }
    const std::size_t end = NextMark();
    if (copied && head_.size() < limit) {
      head_.append(block_ + pos_, std::min(end - pos_, limit - head_.size()));
    }
    pos_ = end;
    if (end < fill_) break;
  }
  // Moving past a CR at a block's end, or after a failed read, may read again.
  if (pos_ + 1 >= fill_ && chunkNext_ == chunkEnd_) keepHead();
  const std::string_view head =
      copied ? std::string_view(head_)
             : std::string_view(start,
                                std::min(static_cast<std::size_t>(block_ + pos_ - start), limit));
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
  chunkNext_ = chunkEnd_ = nullptr;
  block_ = nullptr;
  pos_ = fill_ = 0;
  marks_ = laterMarks_ = 0;
  marksBase_ = 0;
  atEndOfData_ = false;
  LeaveIoCode(source->Close());
}

}  // namespace quorvale
