// SPDX-License-Identifier: MIT
// The compressions decoded here, each behind one interface: a decoder takes
// compressed bytes and gives decoded ones, checks every checksum and
// trailer, reads every stream of its format that follows the first, and
// refuses what follows its last one unless it is padding of zeros that its
// format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "packing.h"

namespace quorvale {

/// What one step of a decoder did: the input bytes it took, the decoded
/// bytes it made, and whether the whole compressed stream has ended: every
/// member, stream or frame, the checks of each, and any padding after the
/// last, with `inputEnded` given and all of the input taken.
struct DecodeStep {
  std::size_t taken = 0;
  std::size_t made = 0;
  bool ended = false;
};

/// The bounds a decoder works within.
struct DecoderLimits {
  /// Bytes of memory one decoder may use for its dictionary, window and
  /// tables; data that needs more is refused before it is decoded.
  std::uint64_t memoryLimit = std::uint64_t{256} << 20;
  /// Threads a decoder may decode with, the calling thread among them: a
  /// stream of several independent pieces (xz blocks, bzip2 blocks, zstd
  /// frames, lzip members, lz4 frames) has them decoded side by side and
  /// handed on in order. 1 decodes on the calling thread alone.
  unsigned threads = 1;
};

/// Decodes one compressed stream in pieces.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;

  /// Decodes from the front of `in` into `out` (outSize > 0); `inputEnded`
  /// says that no byte follows `in`. A step that takes nothing and makes
  /// nothing while not ended waits for more input: the caller (DecodedBlocks)
  /// calls that corrupt when `in` was not empty and truncated when the input
  /// had ended. Data the format does not allow, a checksum or length that does
  /// not match, and bytes after the last stream other than allowed padding
  /// raise EInOutError(kDataError, 0, "corrupt FORMAT data"); data that needs
  /// more memory than the limit raises EInOutError(kDataError, 0,
  /// "FORMAT data that needs SIZE of memory") (SIZE as MemoryWords gives it).
  virtual DecodeStep Decode(std::string_view in, char* out, std::size_t outSize,
                            bool inputEnded) = 0;
};

/// A decoder for the compression `packing` (IsCompression), within `limits`.
std::unique_ptr<StreamDecoder> MakeStreamDecoder(Packing packing, const DecoderLimits& limits);

/// A decoder of raw deflate data (no gzip or zlib wrapper), as a zip member
/// holds it: ended once its last block has ended (what follows is not its
/// own and is left untaken). Zlib's inflate, even where the build has
/// ISA-L's, which reads ahead past the end.
std::unique_ptr<StreamDecoder> MakeRawDeflateDecoder();

/// A size of memory in the words of an error: "1.5 GiB", "64 MiB", "300 KiB",
/// "12 bytes"; one decimal where it is not whole, in the largest unit of
/// which it is at least 1.
std::string MemoryWords(std::uint64_t bytes);

/// Decoded blocks of a compressed stream whose raw bytes come from `pull`:
/// the loop around a StreamDecoder that feeds it and tells corrupt from
/// truncated data when it stops making progress.
class DecodedBlocks {
 public:
  /// Gives the next raw bytes, valid until the next call; empty at the end.
  /// What it raises goes on.
  using RawPull = std::function<std::string_view()>;

  DecodedBlocks(Packing packing, std::unique_ptr<StreamDecoder> decoder, RawPull pull);

  /// Decodes the next bytes into `out`, at most `size` (> 0); 0 once the
  /// stream has ended whole, and from then on. Raises "truncated FORMAT data"
  /// when the raw bytes end before the stream does, and what the decoder
  /// raises.
  std::size_t DecodeInto(char* out, std::size_t size);

 private:
  Packing packing_;
  std::unique_ptr<StreamDecoder> decoder_;
  RawPull pull_;
  std::string_view in_;
  bool rawEnded_ = false;
  bool ended_ = false;
};

}  // namespace quorvale
