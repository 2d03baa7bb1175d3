// SPDX-License-Identifier: MIT
// The formats whose streams are cut into pieces that decode apart, each
// behind PieceFormat (piece_decoding.h).
#pragma once

#include <memory>

#include "piece_decoding.h"
#include "stream_decoder.h"

namespace quorvale {

/// Bzip2 blocks, found by their magic at any bit position: each block from
/// its magic to the next magic found, decoded by our own block decoder
/// (bzip2_block_decoder.h), or by libbz2 as a stream of its own wherever
/// ours is not sure libbz2 would take the block as it is. A magic found inside a block's data is a
/// cut that Join undoes; every block CRC and each stream's combined CRC are checked, and a stream's
/// header over `limits.memoryLimit` is refused as the one-thread decoder
/// refuses it.
std::unique_ptr<PieceFormat> MakeBzip2PieceFormat(const DecoderLimits& limits);

/// Zstd frames, each found by walking its block headers; skippable frames
/// between them are passed over.
std::unique_ptr<PieceFormat> MakeZstdPieceFormat(const DecoderLimits& limits);

/// Lzip members, each ending where the size in its trailer says.
std::unique_ptr<PieceFormat> MakeLzipPieceFormat(const DecoderLimits& limits);

/// Lz4 frames, each found by walking its block sizes; skippable frames
/// between them are passed over.
std::unique_ptr<PieceFormat> MakeLz4PieceFormat(const DecoderLimits& limits);

}  // namespace quorvale
