// SPDX-License-Identifier: MIT
// Bzip2 streams one after another, decoded with libbz2.
#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

constexpr std::size_t kMaxBzipSize = std::numeric_limits<unsigned>::max();

// "BZh" and the block size in hundreds of kB, '1' to '9'.
constexpr std::size_t kHeaderSize = 4;

// What libbz2 allocates to decode blocks of `level` hundreds of kB: a
// 32-bit word for each byte of a block, and about 100 kB besides.
std::uint64_t MemoryForLevel(unsigned level) noexcept {
  return std::uint64_t{400000} * level + 100000;
}

// Whether the header's first `size` bytes can begin a bzip2 stream.
bool BeginsHeader(const std::array<char, kHeaderSize>& header, std::size_t size) noexcept {
  static constexpr std::string_view kMagic = "BZh";
  for (std::size_t i = 0; i < size && i < kMagic.size(); ++i) {
    if (header[i] != kMagic[i]) return false;
  }
  return size < kHeaderSize || (header[3] >= '1' && header[3] <= '9');
}

// The streams of a source, each checked by libbz2 against its blocks' and
// its own CRC. Each stream's header is read here first, so that a block size
// over the limit is refused before libbz2 allocates for it.
class Bzip2Decoder final : public StreamDecoder {
 public:
  explicit Bzip2Decoder(std::uint64_t memoryLimit) : memoryLimit_(memoryLimit) {}
  ~Bzip2Decoder() override { EndStream(); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    if (!streaming_) {
      if (in.empty()) {
        step.ended = inputEnded && streams_ != 0 && headerSize_ == 0;
        return step;
      }
      step.taken = TakeHeader(in);
      in.remove_prefix(step.taken);
      if (!streaming_) return step;
    }
    stream_.next_in = const_cast<char*>(in.data());
    stream_.avail_in = static_cast<unsigned>(std::min(in.size(), kMaxBzipSize));
    stream_.next_out = out;
    stream_.avail_out = static_cast<unsigned>(std::min(outSize, kMaxBzipSize));
    const unsigned given = stream_.avail_in;
    const int result = BZ2_bzDecompress(&stream_);
    step.taken += given - stream_.avail_in;
    step.made = static_cast<std::size_t>(stream_.next_out - out);
    switch (result) {
      case BZ_OK:
        return step;
      case BZ_STREAM_END:
        // What follows must be another stream; its header is read as this
        // one's was, at once when the end took and made nothing.
        EndStream();
        if (step.taken == 0 && step.made == 0) return Decode(in, out, outSize, inputEnded);
        return step;
      case BZ_MEM_ERROR:
        throw EOutOfMemory();
      default:
        RaiseCorrupt(Packing::kBzip2);
    }
  }

 private:
  // Takes the bytes of a stream's header from `in` until it is whole, then
  // checks the limit and hands the header to a new libbz2 stream.
  std::size_t TakeHeader(std::string_view in) {
    const std::size_t taken = std::min(in.size(), kHeaderSize - headerSize_);
    std::copy_n(in.data(), taken, header_.data() + headerSize_);
    headerSize_ += taken;
    if (!BeginsHeader(header_, headerSize_)) RaiseCorrupt(Packing::kBzip2);
    if (headerSize_ < kHeaderSize) return taken;
    const std::uint64_t needed = MemoryForLevel(static_cast<unsigned>(header_[3] - '0'));
    if (needed > memoryLimit_) RaiseNeedsMemory(Packing::kBzip2, needed);
    stream_ = bz_stream{};
    const int init = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (init == BZ_MEM_ERROR) throw EOutOfMemory();
    if (init != BZ_OK) RaiseCorrupt(Packing::kBzip2);
    streaming_ = true;
    headerSize_ = 0;
    ++streams_;
    // The header alone makes no output, so the room for it is not needed.
    char none = 0;
    stream_.next_in = header_.data();
    stream_.avail_in = kHeaderSize;
    stream_.next_out = &none;
    stream_.avail_out = 1;
    const int result = BZ2_bzDecompress(&stream_);
    if (result == BZ_MEM_ERROR) throw EOutOfMemory();
    if (result != BZ_OK || stream_.avail_in != 0) RaiseCorrupt(Packing::kBzip2);
    return taken;
  }

  void EndStream() noexcept {
    if (!streaming_) return;
    BZ2_bzDecompressEnd(&stream_);
    streaming_ = false;
  }

  std::uint64_t memoryLimit_;
  bz_stream stream_{};
  bool streaming_ = false;
  // The header of the next stream, its first headerSize_ bytes so far.
  std::array<char, kHeaderSize> header_{};
  std::size_t headerSize_ = 0;
  std::size_t streams_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeBzip2Decoder(const DecoderLimits& limits) {
  return std::make_unique<Bzip2Decoder>(limits.memoryLimit);
}

}  // namespace quorvale
