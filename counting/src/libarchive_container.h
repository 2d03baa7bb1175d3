// SPDX-License-Identifier: MIT
// An archive layer read through libarchive.
#pragma once

#include <memory>

#include "packed_layer.h"
#include "packing.h"
#include "quorvale/reader_options.h"
#include "stream_decoder.h"

namespace quorvale {

/// Whether libarchive reads `format` only from a source that can move, or
/// reads it better so: those are given the raw source to move in when they
/// are its first layer.
bool MovesInArchive(Packing format) noexcept;

/// The members of the archive `format` (IsArchive; a zip read in order)
/// whose bytes `input` gives, through libarchive with that format's reader
/// alone: libarchive decodes no compression and starts no program. `movable`
/// is the raw source, to move in, for a format that MovesInArchive when it
/// is the first layer, else null. Each member is read to its end by its
/// caller; damage and what follows the archive's end are checked as the
/// members and the end are reached, and raise EInOutError(kDataError, 0,
/// words): "damaged tar header in member 2", "truncated cpio archive", "data
/// after the end of the cab archive", "corrupt zip member 'a.txt'",
/// "7z archive in a pipe or inside another packing, which can only be read
/// from a file of its own". libarchive may read ahead of where it stands
/// within `limits` only. Everything referred to must outlive the result.
std::unique_ptr<Container> MakeLibarchiveContainer(Packing format, Blocks& input,
                                                   RawBlocks* movable, const DecoderLimits& limits,
                                                   const ProgressHook& onProgress);

}  // namespace quorvale
