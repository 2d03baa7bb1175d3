// SPDX-License-Identifier: MIT
// The formats of liblzma: xz streams, an lzma alone stream, lzip members.
#include <lzma.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kXzMagic =
    "\xfd"
    "7zXZ\0"sv;
constexpr std::string_view kLzipMagic = "LZIP"sv;

// One of liblzma's decoders, which checks each block's or member's check,
// and each xz stream's index, and refuses data that needs more memory than
// the limit before it allocates it. liblzma decodes one stream or member at
// a time; what follows each is read here a byte at a time, so that bytes
// after the last that are too few for a header are refused as soon as
// liblzma would have refused more of them (its concatenated decoders wait
// for a whole header, and lzip's passes over up to three bytes of a magic).
class LzmaDecoder final : public StreamDecoder {
 public:
  LzmaDecoder(Packing packing, std::uint64_t memoryLimit, unsigned threads = 1)
      : packing_(packing),
        memoryLimit_(memoryLimit),
        threads_(threads),
        magic_(packing == Packing::kXz ? kXzMagic : kLzipMagic) {
    Start();
  }
  ~LzmaDecoder() override { lzma_end(&stream_); }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    for (;;) {
      if (between_) {
        const std::size_t taken = TakeBetween(in);
        step.taken += taken;
        in.remove_prefix(taken);
        if (between_) {
          step.ended = inputEnded && in.empty() && EndsWhole();
          return step;
        }
      }
      stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
      stream_.avail_in = in.size();
      stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
      stream_.avail_out = outSize;
      const lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
      const std::size_t taken = in.size() - stream_.avail_in;
      step.taken += taken;
      step.made = outSize - stream_.avail_out;
      in.remove_prefix(taken);
      switch (result) {
        case LZMA_OK:
        case LZMA_BUF_ERROR:  // no progress: the caller tells why
          return step;
        case LZMA_STREAM_END:
          // One stream's end is not the source's: what follows it comes
          // next, at once when the end made nothing.
          between_ = true;
          zeros_ = 0;
          magicSize_ = 0;
          if (step.made != 0) return step;
          continue;
        case LZMA_UNSUPPORTED_CHECK:
          RaiseCorrupt(packing_);
        case LZMA_MEMLIMIT_ERROR:
          RaiseNeedsMemory(packing_, lzma_memusage(&stream_));
        case LZMA_MEM_ERROR:
          throw EOutOfMemory();
        default:
          RaiseCorrupt(packing_);
      }
    }
  }

 private:
  void Start() {
    lzma_ret result = LZMA_PROG_ERROR;
    switch (packing_) {
      case Packing::kXz:
        // A check of a type liblzma does not know would not be made at all.
        if (threads_ > 1) {
          // Blocks whose headers give their sizes (as compressors on several
          // threads write them) are decoded side by side, within the
          // limit: liblzma takes fewer threads where they would pass it, and
          // refuses only what one thread could not decode within it.
          lzma_mt options{};
          options.flags = LZMA_TELL_UNSUPPORTED_CHECK;
          options.threads = threads_;
          options.memlimit_threading = memoryLimit_;
          options.memlimit_stop = memoryLimit_;
          result = lzma_stream_decoder_mt(&stream_, &options);
        } else {
          result = lzma_stream_decoder(&stream_, memoryLimit_, LZMA_TELL_UNSUPPORTED_CHECK);
        }
        break;
      case Packing::kLzma:
        result = lzma_alone_decoder(&stream_, memoryLimit_);
        break;
      case Packing::kLzip:
        result = lzma_lzip_decoder(&stream_, memoryLimit_, 0);
        break;
      default:
        break;
    }
    if (result != LZMA_OK) throw EOutOfMemory();
  }

  // Takes what follows a stream from `in`: xz's stream padding, zeros in
  // fours, then the next stream's magic; once the magic is whole, a new
  // stream is started with it. Nothing may follow lzma alone.
  std::size_t TakeBetween(std::string_view in) {
    std::size_t taken = 0;
    for (const char byte : in) {
      if (packing_ == Packing::kLzma) RaiseCorrupt(packing_);
      if (packing_ == Packing::kXz && magicSize_ == 0 && byte == '\0') {
        ++zeros_;
        ++taken;
        continue;
      }
      if (zeros_ % 4 != 0 || byte != magic_[magicSize_]) RaiseCorrupt(packing_);
      ++magicSize_;
      ++taken;
      if (magicSize_ < magic_.size()) continue;
      Start();
      stream_.next_in = reinterpret_cast<const std::uint8_t*>(magic_.data());
      stream_.avail_in = magic_.size();
      stream_.next_out = nullptr;
      stream_.avail_out = 0;
      if (lzma_code(&stream_, LZMA_RUN) != LZMA_OK || stream_.avail_in != 0) {
        RaiseCorrupt(packing_);
      }
      between_ = false;
      break;
    }
    return taken;
  }

  // Whether the source may end here, between streams: after whole padding
  // and no part of a magic. Padding not in fours is corrupt.
  bool EndsWhole() const {
    if (zeros_ % 4 != 0) RaiseCorrupt(packing_);
    return magicSize_ == 0;
  }

  Packing packing_;
  std::uint64_t memoryLimit_;
  unsigned threads_;
  std::string_view magic_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  // After a stream: the zeros of padding and the bytes of the next magic so far.
  bool between_ = false;
  std::uint64_t zeros_ = 0;
  std::size_t magicSize_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeXzDecoder(const DecoderLimits& limits) {
  return std::make_unique<LzmaDecoder>(Packing::kXz, limits.memoryLimit, limits.threads);
}

std::unique_ptr<StreamDecoder> MakeLzmaAloneDecoder(const DecoderLimits& limits) {
  return std::make_unique<LzmaDecoder>(Packing::kLzma, limits.memoryLimit);
}

std::unique_ptr<StreamDecoder> MakeLzipDecoder(const DecoderLimits& limits) {
  return std::make_unique<LzmaDecoder>(Packing::kLzip, limits.memoryLimit);
}

}  // namespace quorvale
