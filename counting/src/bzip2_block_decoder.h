// SPDX-License-Identifier: MIT
// Our own decoder of one bzip2 block, faster than libbz2's, that decodes
// only the blocks it is sure libbz2 decodes to the same bytes and refuses
// every other, so that libbz2 stays the judge of all that is wrong.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvale {

/// What DecodeBzip2Block made of a block.
enum class Bzip2BlockDecoding {
  /// `out` holds the block's decoded bytes, its CRC matched.
  kDecoded,
  /// The block is not one this decoder is sure of: damaged, randomised, a
  /// code that is not complete, a last code that does not end at the last
  /// bit given, a CRC that fails, `cap` bytes or more decoded. libbz2 must
  /// decide; `out` holds nothing to use.
  kRefused,
  /// `stop` was set while it decoded.
  kStopped,
};

/// Decodes the block whose bits are the `bitCount` bits of `bytes` from bit
/// `firstBit` (below 8, counted from the most significant) on, its block
/// magic first, in a stream of `level` (1 to 9, hundreds of kB), into
/// `out`. kDecoded only when libbz2, given those bits as a stream's block
/// followed by the stream's end, decodes them to the same bytes: every
/// check libbz2 makes holds (the code lengths 1 to 20, 2 to 6 tables, at
/// least one selector and 18002 used at most, the block no longer than the
/// level allows, the start of the walk inside it, a run of four bytes
/// followed by its count), the block is not randomised, and its CRC
/// matches. Looks at `stop` every 256 KiB of output. May run on several
/// threads at once.
Bzip2BlockDecoding DecodeBzip2Block(std::string_view bytes, unsigned firstBit,
                                    std::uint64_t bitCount, unsigned level, std::string& out,
                                    std::size_t cap, const std::atomic<bool>& stop);

/// The memory DecodeBzip2Block keeps on each thread that decodes blocks of
/// `level`: ten bytes for each byte a block may hold, more than libbz2's
/// four, for a walk back that takes two bytes a load.
std::uint64_t Bzip2BlockDecoderMemory(unsigned level) noexcept;

/// The CRC a bzip2 block stores for its decoded bytes `data` (CRC-32 with
/// the most significant bit first, as bzip2 computes it).
std::uint32_t Bzip2BlockCrc(std::string_view data) noexcept;

}  // namespace quorvale
