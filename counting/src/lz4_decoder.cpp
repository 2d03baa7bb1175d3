// SPDX-License-Identifier: MIT
// Lz4 frames, skippable frames and legacy frames (lz4 -l), decoded with
// liblz4 in whatever order they follow one another.
#define LZ4F_STATIC_LINKING_ONLY  // LZ4F_getErrorCode
#include <lz4.h>
#include <lz4frame.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

constexpr std::uint32_t kFrameMagic = 0x184D2204;
constexpr std::uint32_t kLegacyMagic = 0x184C2102;
// Skippable frames have the sixteen magics from this one up.
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;
constexpr std::uint32_t kSkippableMask = 0xFFFFFFF0;

// Every block of a legacy frame decodes to at most this.
constexpr std::size_t kLegacyBlockSize = 8 << 20;

// A frame's header up to its block descriptor: the magic, FLG and BD.
constexpr std::size_t kThroughDescriptor = 6;

std::uint32_t LittleEndian32(const std::array<char, 4>& bytes) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool IsMagic(std::uint32_t word) noexcept {
  return word == kFrameMagic || word == kLegacyMagic || (word & kSkippableMask) == kSkippableMagic;
}

struct FreeContext {
  void operator()(LZ4F_dctx* context) const noexcept { LZ4F_freeDecompressionContext(context); }
};

// The frames of a source one after another. liblz4 decodes a frame or a
// skippable one as a whole, its checksums checked; the legacy frames,
// which liblz4 has no decoder of, are read here block by block. A frame's
// block size is read here before liblz4 allocates for it.
class Lz4Decoder final : public StreamDecoder {
 public:
  Lz4Decoder(Packing packing, std::uint64_t memoryLimit)
      : packing_(packing), memoryLimit_(memoryLimit) {
    LZ4F_dctx* context = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)) != 0) {
      throw EOutOfMemory();
    }
    context_.reset(context);
  }

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    for (;;) {
      switch (part_) {
        case Part::kMagic:
        case Part::kLegacySize: {
          if (in.empty()) {
            // A legacy frame has no end of its own but the input's.
            const bool atEnd = part_ == Part::kLegacySize || frames_ != 0;
            step.ended = inputEnded && fieldSize_ == 0 && atEnd;
            return step;
          }
          const std::size_t taken = TakeField(in);
          step.taken += taken;
          in.remove_prefix(taken);
          if (part_ == Part::kMagic && !BeginsMagic()) RaiseCorrupt(packing_);
          if (fieldSize_ < field_.size()) return step;
          fieldSize_ = 0;
          ReadField();
          continue;
        }
        case Part::kFrame: {
          const DecodeStep frame = DecodeFrame(in, out, outSize);
          step.taken += frame.taken;
          step.made = frame.made;
          in.remove_prefix(frame.taken);
          // A frame's end is not the source's: what follows comes next, at
          // once when the end made nothing.
          if (part_ == Part::kMagic && step.made == 0) continue;
          return step;
        }
        case Part::kLegacyBlock: {
          const std::size_t taken = std::min(in.size(), blockSize_ - block_.size());
          block_.insert(block_.end(), in.data(), in.data() + taken);
          step.taken += taken;
          in.remove_prefix(taken);
          if (block_.size() < blockSize_) return step;
          const int made =
              LZ4_decompress_safe(block_.data(), decoded_.data(), static_cast<int>(blockSize_),
                                  static_cast<int>(decoded_.size()));
          if (made < 0) RaiseCorrupt(packing_);
          decodedSize_ = static_cast<std::size_t>(made);
          decodedAt_ = 0;
          part_ = Part::kLegacyOutput;
          continue;
        }
        case Part::kLegacyOutput: {
          const std::size_t made = std::min(outSize, decodedSize_ - decodedAt_);
          std::memcpy(out, decoded_.data() + decodedAt_, made);
          decodedAt_ += made;
          if (decodedAt_ == decodedSize_) part_ = Part::kLegacySize;
          if (made == 0) continue;
          step.made = made;
          return step;
        }
      }
    }
  }

 private:
  // Where the decoder is: at the magic of the next frame, in a frame that
  // liblz4 decodes, or in a legacy frame: at a block's size (or a magic in
  // its place), in its data, or giving what it decoded to.
  enum class Part { kMagic, kFrame, kLegacySize, kLegacyBlock, kLegacyOutput };

  // Takes the bytes of a four-byte field from `in`, up to its end.
  std::size_t TakeField(std::string_view in) noexcept {
    const std::size_t taken = std::min(in.size(), field_.size() - fieldSize_);
    std::copy_n(in.data(), taken, field_.data() + fieldSize_);
    fieldSize_ += taken;
    return taken;
  }

  // Whether the field's bytes so far can begin a magic, so that what is not
  // a frame is refused as soon as it is seen.
  bool BeginsMagic() const noexcept {
    for (const std::uint32_t magic : {kFrameMagic, kLegacyMagic, kSkippableMagic}) {
      bool begins = true;
      for (std::size_t i = 0; i < fieldSize_; ++i) {
        const unsigned byte = static_cast<unsigned char>(field_[i]);
        // The skippable magics differ in their first byte's low four bits.
        const unsigned mask = magic == kSkippableMagic && i == 0 ? 0xf0 : 0xff;
        begins = begins && (byte & mask) == (magic >> (8 * i) & 0xff);
      }
      if (begins) return true;
    }
    return false;
  }

  // Acts on a whole field: a frame's magic, or a legacy block's size, which
  // a magic in its place ends the legacy frame with.
  void ReadField() {
    const std::uint32_t word = LittleEndian32(field_);
    if (part_ == Part::kLegacySize && !IsMagic(word)) {
      if (word == 0 || word > static_cast<std::uint32_t>(LZ4_compressBound(kLegacyBlockSize))) {
        RaiseCorrupt(packing_);
      }
      blockSize_ = word;
      block_.clear();
      part_ = Part::kLegacyBlock;
      return;
    }
    ++frames_;
    if (word == kLegacyMagic) {
      StartLegacyFrame();
      return;
    }
    if (word != kFrameMagic && (word & kSkippableMask) != kSkippableMagic) {
      RaiseCorrupt(packing_);
    }
    // liblz4 reads the frame from its magic on, so the magic is its first.
    std::copy_n(field_.data(), field_.size(), head_.data());
    headSize_ = field_.size();
    isFrame_ = word == kFrameMagic;
    part_ = Part::kFrame;
    std::size_t given = field_.size();
    std::size_t made = 0;
    const std::size_t result =
        LZ4F_decompress(context_.get(), nullptr, &made, field_.data(), &given, nullptr);
    CheckResult(result);
  }

  void StartLegacyFrame() {
    // A decoded block and the room for the largest compressed one.
    const std::uint64_t needed =
        kLegacyBlockSize + static_cast<std::uint64_t>(LZ4_compressBound(kLegacyBlockSize));
    if (memoryLimit_ < needed) RaiseNeedsMemory(packing_, needed);
    try {
      decoded_.resize(kLegacyBlockSize);
      block_.reserve(static_cast<std::size_t>(LZ4_compressBound(kLegacyBlockSize)));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    part_ = Part::kLegacySize;
  }

  DecodeStep DecodeFrame(std::string_view in, char* out, std::size_t outSize) {
    // Up to the block descriptor a byte at a time, so that a block size over
    // the limit is refused before liblz4 allocates for it.
    const bool inDescriptor = isFrame_ && headSize_ < kThroughDescriptor;
    std::size_t given =
        inDescriptor ? std::min(in.size(), kThroughDescriptor - headSize_) : in.size();
    std::size_t made = outSize;
    const std::size_t result =
        LZ4F_decompress(context_.get(), out, &made, in.data(), &given, nullptr);
    CheckResult(result);
    if (inDescriptor) {
      std::copy_n(in.data(), given, head_.data() + headSize_);
      headSize_ += given;
      if (headSize_ == kThroughDescriptor) CheckBlockSize();
    }
    if (result == 0) part_ = Part::kMagic;
    return DecodeStep{given, made, false};
  }

  // Refuses a frame whose blocks are larger than the limit. The sizes of
  // the block descriptor's ids 4 to 7: 64 KiB, 256 KiB, 1 MiB, 4 MiB; any
  // other is liblz4's to refuse.
  void CheckBlockSize() const {
    const unsigned id = static_cast<unsigned char>(head_[5]) >> 4 & 7;
    if (id < 4) return;
    const std::uint64_t blockSize = std::uint64_t{64 * 1024} << (2 * (id - 4));
    if (blockSize > memoryLimit_) RaiseNeedsMemory(packing_, blockSize);
  }

  void CheckResult(std::size_t result) const {
    if (LZ4F_isError(result) == 0) return;
    if (LZ4F_getErrorCode(result) == LZ4F_ERROR_allocation_failed) throw EOutOfMemory();
    RaiseCorrupt(packing_);
  }

  Packing packing_;
  std::uint64_t memoryLimit_;
  std::unique_ptr<LZ4F_dctx, FreeContext> context_;
  Part part_ = Part::kMagic;
  std::size_t frames_ = 0;
  // A magic or block size being read, its first fieldSize_ bytes so far.
  std::array<char, 4> field_{};
  std::size_t fieldSize_ = 0;
  // The first bytes of the frame liblz4 decodes, up to its block descriptor.
  std::array<char, kThroughDescriptor> head_{};
  std::size_t headSize_ = 0;
  bool isFrame_ = false;
  // The legacy block being read, and what it decoded to.
  std::vector<char> block_;
  std::size_t blockSize_ = 0;
  std::vector<char> decoded_;
  std::size_t decodedSize_ = 0;
  std::size_t decodedAt_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeLz4Decoder(Packing packing, const DecoderLimits& limits) {
  return std::make_unique<Lz4Decoder>(packing, limits.memoryLimit);
}

}  // namespace quorvale
