// SPDX-License-Identifier: MIT
// Gzip members, decoded with ISA-L's inflate where the build found it and
// with zlib's otherwise, and zip's raw deflate, decoded with zlib's.
#include <zlib.h>

#if defined(QUORVALE_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

// Where the decoder of gzip members is: between two members (or before the
// first), in a member's header or its deflate data and trailer, or in the
// zeros after the last member.
enum class GzipPart { kBetween, kHeader, kBody, kPadding };

// Takes the padding of zeros after the last member: all of `in`, or
// corrupt at its first byte that is not zero.
DecodeStep TakePadding(std::string_view in, bool inputEnded) {
  if (in.find_first_not_of('\0') != std::string_view::npos) RaiseCorrupt(Packing::kGzip);
  return DecodeStep{in.size(), 0, inputEnded};
}

constexpr std::size_t kMaxZlibSize = std::numeric_limits<uInt>::max();

// One step of zlib's inflate over `in` and `out`: what it took and made, and
// its result.
struct ZlibStep {
  DecodeStep step;
  int result = Z_OK;
};

ZlibStep InflateStep(z_stream& stream, std::string_view in, char* out, std::size_t outSize) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(std::min(in.size(), kMaxZlibSize));
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(std::min(outSize, kMaxZlibSize));
  const uInt given = stream.avail_in;
  ZlibStep done;
  done.result = inflate(&stream, Z_NO_FLUSH);
  done.step.taken = given - stream.avail_in;
  done.step.made = static_cast<std::size_t>(reinterpret_cast<char*>(stream.next_out) - out);
  if (done.result == Z_MEM_ERROR) throw EOutOfMemory();
  return done;
}

// A z_stream made ready for inflate with `windowBits`.
class ZlibInflater {
 public:
  explicit ZlibInflater(int windowBits) {
    if (inflateInit2(&stream_, windowBits) != Z_OK) throw EOutOfMemory();
  }
  ~ZlibInflater() { inflateEnd(&stream_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  z_stream& Stream() noexcept { return stream_; }

 private:
  z_stream stream_{};
};

#if defined(QUORVALE_HAVE_ISAL)

constexpr std::size_t kMaxIsalSize = std::numeric_limits<std::uint32_t>::max();

// About 85 KiB: the decoding tables and a window of the last output.
std::unique_ptr<inflate_state> NewInflateState(std::uint32_t crcFlag) {
  std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  if (state == nullptr) throw EOutOfMemory();
  isal_inflate_init(state.get());
  state->crc_flag = crcFlag;
  return state;
}

// Points `state` at `in` and `out`, as much of each as ISA-L's sizes hold.
void SetBuffers(inflate_state& state, std::string_view in, char* out, std::size_t outSize) {
  state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
  state.avail_in = static_cast<std::uint32_t>(std::min(in.size(), kMaxIsalSize));
  state.next_out = reinterpret_cast<std::uint8_t*>(out);
  state.avail_out = static_cast<std::uint32_t>(std::min(outSize, kMaxIsalSize));
}

// Gzip members decoded with ISA-L, which reads each header (its CRC too) and
// checks each member's CRC-32 and length against its trailer.
class GzipDecoder final : public StreamDecoder {
 public:
  GzipDecoder() : state_(NewInflateState(ISAL_GZIP_NO_HDR_VER)) { isal_gzip_header_init(&header_); }

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    for (;;) {
      switch (part_) {
        case GzipPart::kBetween:
          if (in.empty()) {
            step.ended = inputEnded;
            return step;
          }
          part_ = in.front() == '\0' ? GzipPart::kPadding : GzipPart::kHeader;
          continue;
        case GzipPart::kPadding: {
          const DecodeStep padding = TakePadding(in, inputEnded);
          return DecodeStep{step.taken + padding.taken, 0, padding.ended};
        }
        case GzipPart::kHeader: {
          const std::size_t taken = ReadHeader(in);
          step.taken += taken;
          in.remove_prefix(taken);
          if (part_ == GzipPart::kHeader) return step;
          continue;
        }
        case GzipPart::kBody: {
          const DecodeStep body = Inflate(in, out, outSize);
          step.taken += body.taken;
          step.made = body.made;
          in.remove_prefix(body.taken);
          // One member's end is not the stream's: what follows it comes
          // next, at once when the end made nothing.
          if (part_ == GzipPart::kBetween && step.made == 0) continue;
          return step;
        }
      }
    }
  }

 private:
  static constexpr unsigned kReservedFlags = 0xe0;
  // The magic number and deflate; then the flags.
  static constexpr std::array<unsigned, 4> kFirstBytes = {0x1f, 0x8b, 8, 0};

  // Reads header bytes from `in` into header_, which keeps what it has read
  // of a header split between inputs; returns the bytes taken.
  std::size_t ReadHeader(std::string_view in) {
    CheckFirstBytes(in);
    inflate_state& state = *state_;
    SetBuffers(state, in, nullptr, 0);
    const std::uint32_t given = state.avail_in;
    const int result = isal_read_gzip_header(&state, &header_);
    if (result == ISAL_DECOMP_OK) part_ = GzipPart::kBody;
    if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT) RaiseCorrupt(Packing::kGzip);
    const std::size_t taken = given - state.avail_in;
    firstSeen_ += std::min(taken, kFirstBytes.size() - firstSeen_);
    return taken;
  }

  // Refuses bytes that are not gzip's as soon as they are seen (ISA-L reads
  // the ten fixed bytes of a header only once all of them have come), and
  // reserved flags, which ISA-L does not look at.
  void CheckFirstBytes(std::string_view in) const {
    for (std::size_t at = firstSeen_; at < kFirstBytes.size() && at - firstSeen_ < in.size();
         ++at) {
      const auto byte = static_cast<unsigned char>(in[at - firstSeen_]);
      const bool good = at < 3 ? byte == kFirstBytes[at] : (byte & kReservedFlags) == 0;
      if (!good) RaiseCorrupt(Packing::kGzip);
    }
  }

  DecodeStep Inflate(std::string_view in, char* out, std::size_t outSize) {
    inflate_state& state = *state_;
    SetBuffers(state, in, out, outSize);
    const std::uint32_t given = state.avail_in;
    const int result = isal_inflate(&state);
    const DecodeStep step{given - state.avail_in,
                          static_cast<std::size_t>(reinterpret_cast<char*>(state.next_out) - out),
                          false};
    if (result != ISAL_DECOMP_OK) RaiseCorrupt(Packing::kGzip);
    if (state.block_state == ISAL_BLOCK_FINISH) {
      isal_inflate_reset(&state);
      state.crc_flag = ISAL_GZIP_NO_HDR_VER;
      isal_gzip_header_init(&header_);
      firstSeen_ = 0;
      part_ = GzipPart::kBetween;
    }
    return step;
  }

  std::unique_ptr<inflate_state> state_;
  // Kept from call to call: ISA-L keeps in it what it has read of a header
  // split between inputs.
  isal_gzip_header header_{};
  // How many of the header's first four bytes have been taken.
  std::size_t firstSeen_ = 0;
  GzipPart part_ = GzipPart::kBetween;
};

#else

// Gzip members decoded with zlib, which reads each header (its reserved
// flags and CRC too) and checks each member's CRC-32 and length against its
// trailer.
class GzipDecoder final : public StreamDecoder {
 public:
  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    for (;;) {
      switch (part_) {
        case GzipPart::kBetween:
          if (in.empty()) {
            step.ended = inputEnded;
            return step;
          }
          // zlib looks at the magic a pair of bytes at a time, and one byte
          // that cannot begin it is as wrong as two.
          if (in.front() != '\0' && in.front() != '\x1f') RaiseCorrupt(Packing::kGzip);
          part_ = in.front() == '\0' ? GzipPart::kPadding : GzipPart::kBody;
          continue;
        case GzipPart::kPadding: {
          const DecodeStep padding = TakePadding(in, inputEnded);
          return DecodeStep{step.taken + padding.taken, 0, padding.ended};
        }
        case GzipPart::kHeader:
        case GzipPart::kBody: {
          // 16 + 15: a gzip wrapper, whose CRC-32 and length zlib checks.
          const ZlibStep done = InflateStep(inflater_.Stream(), in, out, outSize);
          step.taken += done.step.taken;
          step.made = done.step.made;
          in.remove_prefix(done.step.taken);
          if (done.result == Z_STREAM_END) {
            inflateReset(&inflater_.Stream());
            part_ = GzipPart::kBetween;
            if (step.made == 0) continue;
            return step;
          }
          if (done.result != Z_OK && done.result != Z_BUF_ERROR) RaiseCorrupt(Packing::kGzip);
          return step;
        }
      }
    }
  }

 private:
  ZlibInflater inflater_{16 + MAX_WBITS};
  GzipPart part_ = GzipPart::kBetween;
};

#endif

// Raw deflate decoded with zlib, ended at its final block. Not ISA-L's even
// where the build has it: ISA-L reads up to eight bytes ahead and keeps them
// from one call to the next, so that the bytes after the final block could
// not all be left untaken.
class RawDeflateDecoder final : public StreamDecoder {
 public:
  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool) override {
    if (ended_) return DecodeStep{0, 0, true};
    ZlibStep done = InflateStep(inflater_.Stream(), in, out, outSize);
    if (done.result == Z_STREAM_END) {
      ended_ = true;
      done.step.ended = true;
      return done.step;
    }
    if (done.result != Z_OK && done.result != Z_BUF_ERROR) RaiseCorrupt(Packing::kZip);
    return done.step;
  }

 private:
  // -15: no wrapper, the largest window.
  ZlibInflater inflater_{-MAX_WBITS};
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeGzipDecoder() { return std::make_unique<GzipDecoder>(); }

std::unique_ptr<StreamDecoder> MakeRawDeflateDecoder() {
  return std::make_unique<RawDeflateDecoder>();
}

}  // namespace quorvale
