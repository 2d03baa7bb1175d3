// SPDX-License-Identifier: MIT
// The formats of liblzma: xz streams, an lzma alone stream, lzip members.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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

// The headers of an xz stream's blocks, read as the bytes go by, for the
// decoder on threads: liblzma lets its threads use no more memory than the
// limit at which it refuses data, so that decoder is given the limit of all
// its threads, and each block's own need is checked here against the limit
// of one, as the decoder on one thread checks it. Its words are that
// decoder's own: the stream's header and the block's are given to one,
// which says what it needs.
class XzBlockWatch {
 public:
  explicit XzBlockWatch(std::uint64_t memoryLimit) : memoryLimit_(memoryLimit) {}

  /// A new stream starts with the next byte.
  void StartStream() {
    state_ = State::kStreamHeader;
    held_.clear();
  }

  /// Reads the next bytes of the stream, in order; raises the memory words
  /// for a block that needs more than the limit.
  void Take(std::string_view bytes) {
    while (!bytes.empty() && state_ != State::kLost) {
      if (state_ == State::kSkip) {
        const std::uint64_t skipped = std::min<std::uint64_t>(skip_, bytes.size());
        skip_ -= skipped;
        bytes.remove_prefix(static_cast<std::size_t>(skipped));
        if (skip_ == 0) state_ = State::kBlockHeader;
        continue;
      }
      const std::size_t wanted = Wanted();
      const std::size_t more = std::min(wanted - held_.size(), bytes.size());
      held_.append(bytes.substr(0, more));
      bytes.remove_prefix(more);
      if (held_.size() == wanted) Read();
    }
  }

 private:
  enum class State { kStreamHeader, kBlockHeader, kSkip, kLost };

  std::size_t Wanted() const noexcept {
    if (state_ == State::kStreamHeader) return LZMA_STREAM_HEADER_SIZE;
    // A block header's first byte gives its size; 0 begins the index.
    if (held_.empty()) return 1;
    return lzma_block_header_size_decode(static_cast<std::uint8_t>(held_[0]));
  }

  void Read() {
    const auto* data = reinterpret_cast<const std::uint8_t*>(held_.data());
    if (state_ == State::kStreamHeader) {
      // liblzma refuses what cannot be read, in its own words.
      state_ =
          lzma_stream_header_decode(&flags_, data) == LZMA_OK ? State::kBlockHeader : State::kLost;
      streamHeader_ = held_;
      held_.clear();
      return;
    }
    if (held_.size() == 1) {
      // The index: the stream's blocks have all gone by.
      if (held_[0] == '\0') state_ = State::kLost;
      return;
    }
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = flags_.check;
    block.header_size = static_cast<std::uint32_t>(held_.size());
    block.filters = filters;
    if (lzma_block_header_decode(&block, nullptr, data) != LZMA_OK) {
      state_ = State::kLost;
      return;
    }
    for (lzma_filter* filter = filters; filter->id != LZMA_VLI_UNKNOWN; ++filter) {
      free(filter->options);  // NOLINT: liblzma allocates them with malloc
    }
    CheckNeed();
    if (block.compressed_size == LZMA_VLI_UNKNOWN) {
      // Its end is found only by decoding it: liblzma decodes it on one
      // thread, and the blocks after it go unwatched.
      state_ = State::kLost;
      return;
    }
    skip_ = (block.compressed_size + 3) / 4 * 4 + lzma_check_size(flags_.check);
    state_ = skip_ == 0 ? State::kBlockHeader : State::kSkip;
    held_.clear();
  }

  // Gives the stream's header and this block's to a decoder on one thread
  // within the limit; raises what it needs when it refuses them.
  void CheckNeed() const {
    lzma_stream probe = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&probe, memoryLimit_, LZMA_TELL_UNSUPPORTED_CHECK) != LZMA_OK) {
      throw EOutOfMemory();
    }
    const std::string headers = streamHeader_ + held_;
    probe.next_in = reinterpret_cast<const std::uint8_t*>(headers.data());
    probe.avail_in = headers.size();
    std::uint8_t none = 0;
    probe.next_out = &none;
    probe.avail_out = 0;
    const lzma_ret result = lzma_code(&probe, LZMA_RUN);
    const std::uint64_t need = lzma_memusage(&probe);
    lzma_end(&probe);
    if (result == LZMA_MEMLIMIT_ERROR) RaiseNeedsMemory(Packing::kXz, need);
  }

  const std::uint64_t memoryLimit_;
  State state_ = State::kStreamHeader;
  std::string held_;
  std::string streamHeader_;
  lzma_stream_flags flags_{};
  std::uint64_t skip_ = 0;
};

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
      // Before liblzma's own answer: a block's need is worded as on one
      // thread.
      if (watch_) watch_->Take(in.substr(0, taken));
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
          // threads write them) are decoded side by side, each thread
          // within the limit (liblzma takes fewer threads where they would
          // pass the limit of all of them); what one thread could not decode
          // within its limit is refused by the watch of the block headers.
          lzma_mt options{};
          options.flags = LZMA_TELL_UNSUPPORTED_CHECK;
          options.threads = threads_;
          const std::uint64_t all =
              memoryLimit_ > UINT64_MAX / threads_ ? UINT64_MAX : memoryLimit_ * threads_;
          options.memlimit_threading = all;
          options.memlimit_stop = all;
          result = lzma_stream_decoder_mt(&stream_, &options);
          if (!watch_) watch_.emplace(memoryLimit_);
          watch_->StartStream();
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
      if (watch_) watch_->Take(magic_);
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
  std::optional<XzBlockWatch> watch_;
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
