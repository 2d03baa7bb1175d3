// SPDX-License-Identifier: MIT
// The makers of each format's decoder and the errors they share, private to
// the decoders and their loop.
#pragma once

#include <cstdint>
#include <memory>

#include "packing.h"
#include "stream_decoder.h"

namespace quorvale {

/// Raises EInOutError(kDataError, 0, "corrupt FORMAT data").
[[noreturn]] void RaiseCorrupt(Packing packing);

/// Raises EInOutError(kDataError, 0, "truncated FORMAT data").
[[noreturn]] void RaiseTruncated(Packing packing);

/// Raises EInOutError(kDataError, 0, "FORMAT data that needs SIZE of
/// memory"), SIZE as MemoryWords gives `bytes`.
[[noreturn]] void RaiseNeedsMemory(Packing packing, std::uint64_t bytes);

/// Gzip members one after another, zeros after the last allowed.
std::unique_ptr<StreamDecoder> MakeGzipDecoder();

/// Xz streams one after another with their stream padding (liblzma).
std::unique_ptr<StreamDecoder> MakeXzDecoder(const DecoderLimits& limits);

/// One lzma alone stream, nothing after it.
std::unique_ptr<StreamDecoder> MakeLzmaAloneDecoder(const DecoderLimits& limits);

/// Lzip members one after another, nothing after the last.
std::unique_ptr<StreamDecoder> MakeLzipDecoder(const DecoderLimits& limits);

/// Zstd frames and skippable frames one after another.
std::unique_ptr<StreamDecoder> MakeZstdDecoder(const DecoderLimits& limits);

/// Bzip2 streams one after another.
std::unique_ptr<StreamDecoder> MakeBzip2Decoder(const DecoderLimits& limits);

/// Lz4 frames, skippable frames and legacy frames one after another, in any
/// order; `packing` (kLz4 or kLz4Legacy) only names the errors' format.
std::unique_ptr<StreamDecoder> MakeLz4Decoder(Packing packing, const DecoderLimits& limits);

/// One compress (.Z) stream, which ends where its input does.
std::unique_ptr<StreamDecoder> MakeCompressDecoder();

}  // namespace quorvale
