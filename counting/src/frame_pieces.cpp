// SPDX-License-Identifier: MIT
// The formats whose pieces each start a stream of their own, so that a
// decoder of the whole stream can start at any of them: zstd frames, lzip
// members and lz4 frames. Each is found without decoding: a zstd frame by
// walking its block headers (libzstd's ZSTD_findFrameCompressedSize), an lz4
// frame by walking its block sizes, an lzip member by its trailer, whose
// member size must reach the next member's header or the input's end.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_findFrameCompressedSize's error codes
#include <lz4frame.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decoder_makers.h"
#include "piece_formats.h"
#include "quorvale/errors.h"

namespace quorvale {
namespace {

using namespace std::string_view_literals;

// The most coded bytes held for a piece whose end has not been found: a
// larger one (a single frame of a whole file, written by a compressor on
// one thread) is decoded in order with what follows it.
constexpr std::size_t kLargestCodedPiece = std::size_t{16} << 20;

// The largest decoded size a frame may say it has and still be held as a
// piece: compressors on several threads cut their input into parts of a few
// MiB (pzstd's say no size), and a frame that says more goes to one decoder
// in order, which overlaps its reading, decoding and scanning.
constexpr std::uint64_t kLargestSaidPiece = std::uint64_t{8} << 20;

// The first room made for the coded bytes held: a piece of a compressor on
// several threads is about this size or less, and the buffer grows for a
// larger one.
constexpr std::size_t kFirstHeld = std::size_t{4} << 20;

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint64_t LittleEndian64(std::string_view bytes, std::size_t at) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Skippable frames, in zstd and lz4 alike, have the sixteen magics from this
// one up, then a 32-bit size of what they hold.
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;
constexpr std::uint32_t kSkippableMask = 0xFFFFFFF0;

// Where the next piece of the bytes held ends.
struct PieceEnd {
  enum Kind {
    // Not known yet: more bytes are needed.
    kNeedMore,
    // The first `size` bytes are a piece.
    kPiece,
    // The first `size` bytes hold nothing to decode (a skippable frame).
    kNothing,
    // The bytes must go to one decoder in order.
    kUnsure,
  };
  Kind kind = kNeedMore;
  std::size_t size = 0;
  // What the piece says it decodes to; 0 when it does not say.
  std::size_t decodedSize = 0;
};

// A format whose pieces each begin a stream: each is decoded by the
// format's decoder of the whole stream, on a piece's bytes alone, with
// every check that decoder makes.
class FramePieces : public PieceFormat {
 public:
  FramePieces(Packing packing, const DecoderLimits& limits)
      : packing_(packing), limits_(limits), threads_(std::max(1U, limits.threads)) {
    limits_.threads = 1;
    held_.reserve(kFirstHeld);
  }

  Cutting Cut(std::string_view coded, bool ended,
              std::vector<std::unique_ptr<CodedPiece>>& found) override {
    held_.append(coded);
    std::size_t start = 0;
    for (;;) {
      const std::string_view rest = std::string_view(held_).substr(start);
      if (rest.empty()) break;
      const PieceEnd end = EndOf(rest, ended);
      if (end.kind == PieceEnd::kPiece) {
        found.push_back(TakePiece(start, end.size));
        found.back()->decodedSize = std::min(end.decodedSize, kLargestDecodedPiece);
        searched_ = 0;
        first_ = false;
        continue;
      }
      if (end.kind == PieceEnd::kNothing) {
        start += end.size;
        searched_ = 0;
        first_ = false;
        continue;
      }
      if (end.kind == PieceEnd::kUnsure || ended || rest.size() > kLargestCodedPiece) {
        held_.erase(0, start);
        return Cutting::kStreamFromHere;
      }
      break;
    }
    held_.erase(0, start);
    return Cutting::kGoesOn;
  }

  std::string_view Unfinished() const override { return held_; }

  void Done(std::unique_ptr<CodedPiece> piece) override {
    if (spareCoded_.size() < threads_ * 2) {
      piece->bytes.clear();
      spareCoded_.push_back(std::move(piece->bytes));
    }
  }

  PieceOutcome Decode(const CodedPiece& piece, std::string& out, std::size_t cap,
                      const std::atomic<bool>& stop, std::exception_ptr& failure) const override {
    try {
      // A piece that does not say its size is taken to be as large as the
      // largest so far: a compressor on threads cuts its input in equal parts.
      out.reserve(std::min(piece.decodedSize != 0 ? piece.decodedSize : largestSoFar_.load(), cap));
      std::unique_ptr<StreamDecoder> decoder = TakeDecoder();
      std::string_view in = piece.bytes;
      // The piece's bytes are all the input there is: a decoder that stops
      // before its end meets damage, or the piece's end too soon.
      const auto decodeInto = [&](char* into, std::size_t room) -> std::size_t {
        for (;;) {
          const DecodeStep step = decoder->Decode(in, into, room, true);
          in.remove_prefix(step.taken);
          if (step.made != 0) return step.made;
          if (step.ended) return 0;
          if (step.taken != 0) continue;
          if (!in.empty()) RaiseCorrupt(packing_);
          RaiseTruncated(packing_);
        }
      };
      // Decoded into the buffer while it has room, so that a buffer made
      // the piece's size is never made larger; past that, a step at a time.
      constexpr std::size_t kStep = 64 * 1024;
      std::array<char, kStep> step{};
      for (;;) {
        if (stop) return PieceOutcome::kStopped;
        if (out.size() >= cap) return PieceOutcome::kTooLarge;
        const std::size_t filled = out.size();
        const std::size_t room = std::min(kStep, cap - filled);
        if (out.capacity() - filled >= room) {
          out.resize(filled + room);
          const std::size_t made = decodeInto(out.data() + filled, room);
          out.resize(filled + made);
          if (made == 0) return Decoded(out.size(), std::move(decoder));
        } else {
          const std::size_t made = decodeInto(step.data(), room);
          if (made == 0) return Decoded(out.size(), std::move(decoder));
          out.append(step.data(), made);
        }
      }
    } catch (...) {
      failure = std::current_exception();
      return PieceOutcome::kFailed;
    }
  }

  bool Restarts() const override { return true; }

 private:
  PieceOutcome Decoded(std::size_t size, std::unique_ptr<StreamDecoder> decoder) const {
    std::size_t largest = largestSoFar_.load();
    while (size > largest && !largestSoFar_.compare_exchange_weak(largest, size)) {
    }
    GiveBack(std::move(decoder));
    return PieceOutcome::kDecoded;
  }

  // The piece of `size` bytes at `start` in what is held; `start` moves to
  // the byte after it. A piece that is most of what is held takes its
  // buffer, and what follows it moves to another (a buffer of a piece handed
  // on, whose pages are already the process's): each coded byte is then
  // copied once, from the read into the buffer, and never again; a small
  // one is copied out.
  std::unique_ptr<CodedPiece> TakePiece(std::size_t& start, std::size_t size) {
    auto piece = std::make_unique<CodedPiece>();
    if (start != 0 || size * 2 < held_.size()) {
      piece->bytes.assign(held_, start, size);
      start += size;
      return piece;
    }
    std::string rest = SpareCoded();
    rest.assign(held_, size);
    piece->bytes = std::move(held_);
    piece->bytes.resize(size);
    held_ = std::move(rest);
    return piece;
  }

  std::string SpareCoded() {
    if (spareCoded_.empty()) {
      std::string fresh;
      fresh.reserve(kFirstHeld);
      return fresh;
    }
    std::string spare = std::move(spareCoded_.back());
    spareCoded_.pop_back();
    return spare;
  }

  // A decoder that has ended a piece whole takes the next as the next frame
  // or member of its stream, its window, dictionary and tables kept: made
  // anew for each piece, they cost more in fresh pages than the piece's
  // decoding on many threads. One that failed or stopped is not used again.
  std::unique_ptr<StreamDecoder> TakeDecoder() const {
    {
      const std::lock_guard<std::mutex> lock(decodersMutex_);
      if (!decoders_.empty()) {
        std::unique_ptr<StreamDecoder> decoder = std::move(decoders_.back());
        decoders_.pop_back();
        return decoder;
      }
    }
    return MakeStreamDecoder(packing_, limits_);
  }

  void GiveBack(std::unique_ptr<StreamDecoder> decoder) const {
    const std::lock_guard<std::mutex> lock(decodersMutex_);
    if (decoders_.size() < threads_) decoders_.push_back(std::move(decoder));
  }

 protected:
  /// Where the piece at the front of `held` ends; `ended` says no byte
  /// follows `held`.
  virtual PieceEnd EndOf(std::string_view held, bool ended) = 0;

  // How far the search for the current piece's end has looked, for a
  // format that searches (lzip); 0 when a new piece starts.
  std::size_t searched_ = 0;
  // Nothing has been cut yet: the first frame is the stream's first bytes.
  // A stream that begins with a frame that says no size is most likely a
  // whole file's one frame, written by a compressor on one thread or from a
  // pipe: it goes to one decoder in order at once, rather than be held
  // whole first (compressors on several threads say the sizes, pzstd in a
  // skippable frame before each).
  bool first_ = true;

 private:
  const Packing packing_;
  DecoderLimits limits_;
  const unsigned threads_;
  // Decoders that ended their last piece whole, for the next.
  mutable std::mutex decodersMutex_;
  mutable std::vector<std::unique_ptr<StreamDecoder>> decoders_;
  // The coded bytes taken since the last piece's end.
  std::string held_;
  // The buffers of pieces handed on, for the bytes to come.
  std::vector<std::string> spareCoded_;
  // The largest piece decoded so far, by any thread.
  mutable std::atomic<std::size_t> largestSoFar_{0};
};

// A skippable frame at the front of `held`, or nothing known yet.
PieceEnd SkippableEnd(std::string_view held) {
  if (held.size() < 8) return {PieceEnd::kNeedMore, 0};
  const std::uint64_t size = std::uint64_t{8} + LittleEndian32(held, 4);
  if (size > kLargestCodedPiece) return {PieceEnd::kUnsure, 0};
  if (held.size() < size) return {PieceEnd::kNeedMore, 0};
  return {PieceEnd::kNothing, static_cast<std::size_t>(size)};
}

class ZstdPieces final : public FramePieces {
 public:
  explicit ZstdPieces(const DecoderLimits& limits) : FramePieces(Packing::kZstd, limits) {}

 private:
  PieceEnd EndOf(std::string_view held, bool ended) override {
    static_cast<void>(ended);
    if (held.size() < 4) return {PieceEnd::kNeedMore, 0};
    const std::uint32_t magic = LittleEndian32(held, 0);
    if ((magic & kSkippableMask) == kSkippableMagic) return SkippableEnd(held);
    if (magic != ZSTD_MAGICNUMBER) return {PieceEnd::kUnsure, 0};
    if (held.size() < ZSTD_FRAMEHEADERSIZE_PREFIX(ZSTD_f_zstd1)) return {PieceEnd::kNeedMore, 0};
    const std::size_t header = ZSTD_frameHeaderSize(held.data(), held.size());
    if (ZSTD_isError(header) != 0) return {PieceEnd::kUnsure, 0};
    if (held.size() < header) return {PieceEnd::kNeedMore, 0};
    const unsigned long long content = ZSTD_getFrameContentSize(held.data(), held.size());
    if (content == ZSTD_CONTENTSIZE_ERROR) return {PieceEnd::kUnsure, 0};
    // A frame that says it is large is most likely a whole file's, written
    // on one thread or by zstd -T: decoded in order at once, it is not held.
    if (content != ZSTD_CONTENTSIZE_UNKNOWN && content > kLargestSaidPiece) {
      return {PieceEnd::kUnsure, 0};
    }
    if (first_ && content == ZSTD_CONTENTSIZE_UNKNOWN) return {PieceEnd::kUnsure, 0};
    const std::size_t size = ZSTD_findFrameCompressedSize(held.data(), held.size());
    if (ZSTD_isError(size) == 0) {
      return {PieceEnd::kPiece, size,
              content == ZSTD_CONTENTSIZE_UNKNOWN ? 0 : static_cast<std::size_t>(content)};
    }
    if (ZSTD_getErrorCode(size) == ZSTD_error_srcSize_wrong) return {PieceEnd::kNeedMore, 0};
    return {PieceEnd::kUnsure, 0};
  }
};

// An lzip member: "LZIP", version 1, the coded dictionary size, the LZMA
// data, then a trailer of the data's CRC-32, its size and the member's size
// (8 bytes each, little-endian, last).
class LzipPieces final : public FramePieces {
 public:
  explicit LzipPieces(const DecoderLimits& limits) : FramePieces(Packing::kLzip, limits) {}

 private:
  static constexpr std::string_view kHeader = "LZIP\x01"sv;
  // The header, the least LZMA data of a member and the trailer.
  static constexpr std::size_t kSmallestMember = 6 + 5 + 20;

  PieceEnd EndOf(std::string_view held, bool ended) override {
    if (held.size() < kHeader.size()) {
      return {held == kHeader.substr(0, held.size()) ? PieceEnd::kNeedMore : PieceEnd::kUnsure, 0};
    }
    if (held.substr(0, kHeader.size()) != kHeader) return {PieceEnd::kUnsure, 0};
    // Each next header found is a candidate end, taken when the trailer
    // before it gives the member's size as reaching it.
    std::size_t from = std::max(searched_, kSmallestMember);
    for (;;) {
      const std::size_t next = held.find(kHeader, from);
      if (next == std::string_view::npos) break;
      if (Reaches(held, next)) return {PieceEnd::kPiece, next, DataSize(held, next)};
      from = next + 1;
    }
    searched_ = held.size() < kHeader.size() ? 0 : held.size() - kHeader.size() + 1;
    if (ended && Reaches(held, held.size())) {
      return {PieceEnd::kPiece, held.size(), DataSize(held, held.size())};
    }
    return {PieceEnd::kNeedMore, 0};
  }

  static bool Reaches(std::string_view held, std::size_t end) noexcept {
    return end >= kSmallestMember && LittleEndian64(held, end - 8) == end;
  }

  // The decoded size the trailer of the member ending at `end` gives.
  static std::size_t DataSize(std::string_view held, std::size_t end) noexcept {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(LittleEndian64(held, end - 16), kLargestDecodedPiece));
  }
};

// An lz4 frame: its header (LZ4F_headerSize), blocks of a 32-bit size (its
// top bit set for a block stored as it is) each followed by its checksum
// when the header says so, an end mark of 0, and the content checksum when
// the header says so.
class Lz4Pieces final : public FramePieces {
 public:
  explicit Lz4Pieces(const DecoderLimits& limits) : FramePieces(Packing::kLz4, limits) {}

 private:
  static constexpr std::uint32_t kFrameMagic = 0x184D2204;

  PieceEnd EndOf(std::string_view held, bool ended) override {
    static_cast<void>(ended);
    if (held.size() < 4) return {PieceEnd::kNeedMore, 0};
    const std::uint32_t magic = LittleEndian32(held, 0);
    if ((magic & kSkippableMask) == kSkippableMagic) return SkippableEnd(held);
    if (magic != kFrameMagic) return {PieceEnd::kUnsure, 0};
    if (held.size() < LZ4F_MIN_SIZE_TO_KNOW_HEADER_LENGTH) return {PieceEnd::kNeedMore, 0};
    const std::size_t header = LZ4F_headerSize(held.data(), held.size());
    if (LZ4F_isError(header) != 0) return {PieceEnd::kUnsure, 0};
    if (held.size() < header) return {PieceEnd::kNeedMore, 0};
    const auto flags = static_cast<unsigned char>(held[4]);
    const bool blockChecksums = (flags & 0x10) != 0;
    const bool contentChecksum = (flags & 0x04) != 0;
    const bool contentSize = (flags & 0x08) != 0;
    const std::uint64_t content = contentSize ? LittleEndian64(held, 6) : 0;
    if (content > kLargestSaidPiece || (first_ && !contentSize)) return {PieceEnd::kUnsure, 0};
    std::size_t at = header;
    for (;;) {
      if (held.size() < at + 4) return {PieceEnd::kNeedMore, 0};
      const std::uint32_t block = LittleEndian32(held, at) & 0x7FFFFFFF;
      at += 4;
      if (block == 0) break;
      at += block + (blockChecksums ? 4 : 0);
      if (at > held.size()) return {PieceEnd::kNeedMore, 0};
    }
    if (contentChecksum) at += 4;
    if (at > held.size()) return {PieceEnd::kNeedMore, 0};
    return {PieceEnd::kPiece, at, static_cast<std::size_t>(content)};
  }
};

}  // namespace

std::unique_ptr<PieceFormat> MakeZstdPieceFormat(const DecoderLimits& limits) {
  return std::make_unique<ZstdPieces>(limits);
}

std::unique_ptr<PieceFormat> MakeLzipPieceFormat(const DecoderLimits& limits) {
  return std::make_unique<LzipPieces>(limits);
}

std::unique_ptr<PieceFormat> MakeLz4PieceFormat(const DecoderLimits& limits) {
  return std::make_unique<Lz4Pieces>(limits);
}

}  // namespace quorvale
