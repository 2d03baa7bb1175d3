// SPDX-License-Identifier: MIT
// The makers of each format that cuts its stream into pieces, private to
// the decoding of pieces.
#pragma once

#include <memory>

#include "piece_decoding.h"
#include "stream_decoder.h"

namespace quorvale {

/// Bzip2 streams cut at their blocks: each block from its magic to the next
/// magic found, decoded by libbz2 as a stream of its own. A magic found
/// inside a block's data is a cut that Join undoes; every block CRC and
/// each stream's combined CRC are checked, and a stream's header over
/// `limits.memoryLimit` is refused as the one-thread decoder refuses it.
std::unique_ptr<PieceFormat> MakeBzip2PieceFormat(const DecoderLimits& limits);

}  // namespace quorvale
