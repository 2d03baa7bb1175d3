// SPDX-License-Identifier: MIT
// Zstd frames and skippable frames, decoded with libzstd.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader and its header's fields
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

// The least window log that holds `bytes`, within what libzstd takes.
int WindowLogFor(std::uint64_t bytes) noexcept {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < ZSTD_WINDOWLOG_MAX && (std::uint64_t{1} << log) < bytes) ++log;
  return log;
}

// The frames of a source one after another, skippable ones passed over, each
// frame's checksum checked by libzstd. Each frame's header is read here as
// well, so that a window over the limit is refused with its own size before
// libzstd allocates it.
class ZstdDecoder final : public StreamDecoder {
 public:
  explicit ZstdDecoder(std::uint64_t memoryLimit)
      : memoryLimit_(memoryLimit), context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw EOutOfMemory();
    // The window log above the limit, a bound behind the exact check here.
    const std::size_t result =
        ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, WindowLogFor(memoryLimit));
    if (ZSTD_isError(result) != 0) throw EOutOfMemory();
  }

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    if (in.empty() && inputEnded && frameEnded_) return DecodeStep{0, 0, true};
    if (inHeader_) CheckHeader(in);
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const std::size_t result = ZSTD_decompressStream(context_.get(), &output, &input);
    if (ZSTD_isError(result) != 0) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_memory_allocation:
          throw EOutOfMemory();
        case ZSTD_error_frameParameter_windowTooLarge:
          RaiseNeedsMemory(Packing::kZstd, window_);
        default:
          RaiseCorrupt(Packing::kZstd);
      }
    }
    if (inHeader_) KeepHeader(in.substr(0, input.pos));
    // 0: a frame has ended and all it decoded has been given.
    frameEnded_ = result == 0;
    if (frameEnded_) {
      inHeader_ = true;
      headerSize_ = 0;
      // A frame's end is not the source's: the next frame comes at once when
      // the end took and made nothing.
      if (input.pos == 0 && output.pos == 0 && !in.empty()) {
        return Decode(in, out, outSize, inputEnded);
      }
    }
    return DecodeStep{input.pos, output.pos, false};
  }

 private:
  // Reads the frame's header from what is kept of it and `in`; once it is
  // whole, refuses a window over the limit.
  void CheckHeader(std::string_view in) {
    std::array<char, ZSTD_FRAMEHEADERSIZE_MAX> head = header_;
    const std::size_t more = std::min(in.size(), head.size() - headerSize_);
    std::copy_n(in.data(), more, head.data() + headerSize_);
    ZSTD_frameHeader frame{};
    const std::size_t result = ZSTD_getFrameHeader(&frame, head.data(), headerSize_ + more);
    // An error is libzstd's to tell; a need for more waits for it.
    if (result != 0) return;
    inHeader_ = false;
    if (frame.frameType != ZSTD_frame) return;
    window_ = frame.windowSize;
    if (window_ > memoryLimit_) RaiseNeedsMemory(Packing::kZstd, window_);
  }

  void KeepHeader(std::string_view taken) noexcept {
    const std::size_t kept = std::min(taken.size(), header_.size() - headerSize_);
    std::copy_n(taken.data(), kept, header_.data() + headerSize_);
    headerSize_ += kept;
  }

  struct FreeContext {
    void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
  };

  std::uint64_t memoryLimit_;
  std::unique_ptr<ZSTD_DCtx, FreeContext> context_;
  // The first bytes of the frame being started, while its header is not whole.
  std::array<char, ZSTD_FRAMEHEADERSIZE_MAX> header_{};
  std::size_t headerSize_ = 0;
  bool inHeader_ = true;
  // The window of the frame being decoded, as its header gives it.
  std::uint64_t window_ = 0;
  bool frameEnded_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeZstdDecoder(const DecoderLimits& limits) {
  return std::make_unique<ZstdDecoder>(limits.memoryLimit);
}

}  // namespace quorvale
