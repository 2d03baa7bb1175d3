// SPDX-License-Identifier: MIT
// The choice of a decoder by its compression, the words of their errors,
// and the loop that feeds a decoder from its raw bytes.
#include "stream_decoder.h"

#include <string>
#include <utility>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"

namespace quorvale {

void RaiseCorrupt(Packing packing) {
  throw EInOutError(kDataError, 0, std::string("corrupt ") + PackingName(packing) + " data");
}

void RaiseTruncated(Packing packing) {
  throw EInOutError(kDataError, 0, std::string("truncated ") + PackingName(packing) + " data");
}

void RaiseNeedsMemory(Packing packing, std::uint64_t bytes) {
  throw EInOutError(
      kDataError, 0,
      std::string(PackingName(packing)) + " data that needs " + MemoryWords(bytes) + " of memory");
}

std::unique_ptr<StreamDecoder> MakeStreamDecoder(Packing packing, const DecoderLimits& limits) {
  switch (packing) {
    case Packing::kGzip:
      return MakeGzipDecoder();
    case Packing::kXz:
      return MakeXzDecoder(limits);
    case Packing::kLzma:
      return MakeLzmaAloneDecoder(limits);
    case Packing::kZstd:
      return MakeZstdDecoder(limits);
    case Packing::kBzip2:
      return MakeBzip2Decoder(limits);
    case Packing::kLz4:
    case Packing::kLz4Legacy:
      return MakeLz4Decoder(packing, limits);
    case Packing::kLzip:
      return MakeLzipDecoder(limits);
    case Packing::kCompress:
      return MakeCompressDecoder();
    default:
      break;
  }
  // A caller's mistake, not the data's: only compressions have decoders.
  throw EInOutError(kDataError, 0, "no decoder for this packing");
}

std::string MemoryWords(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  std::size_t unitIndex = 0;
  std::uint64_t unit = 1024;
  while (unitIndex + 1 < std::size(kUnits) && bytes / unit >= 1024) {
    unit *= 1024;
    ++unitIndex;
  }
  std::uint64_t whole = bytes / unit;
  // The remainder is below the unit (at most 2^60), so ten of it fits.
  std::uint64_t tenth = (bytes % unit * 10 + unit / 2) / unit;
  if (tenth == 10) {
    ++whole;
    tenth = 0;
  }
  std::string words = std::to_string(whole);
  if (tenth != 0) {
    words += '.';
    words += static_cast<char>('0' + tenth);
  }
  return words + " " + kUnits[unitIndex];
}

DecodedBlocks::DecodedBlocks(Packing packing, std::unique_ptr<StreamDecoder> decoder, RawPull pull)
    : packing_(packing), decoder_(std::move(decoder)), pull_(std::move(pull)) {}

std::size_t DecodedBlocks::DecodeInto(char* out, std::size_t size) {
  if (ended_) return 0;
  for (;;) {
    if (in_.empty() && !rawEnded_) {
      in_ = pull_();
      rawEnded_ = in_.empty();
    }
    const DecodeStep step = decoder_->Decode(in_, out, size, rawEnded_);
    in_.remove_prefix(step.taken);
    ended_ = step.ended;
    if (step.made != 0) return step.made;
    if (ended_) return 0;
    if (step.taken != 0) continue;
    // Room for output and nothing taken: the decoder waits for input.
    if (!in_.empty()) RaiseCorrupt(packing_);
    if (rawEnded_) RaiseTruncated(packing_);
  }
}

}  // namespace quorvale
