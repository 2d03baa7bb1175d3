// SPDX-License-Identifier: MIT
// Compressed files and zip or tar archives: how a source is known to be one
// by its first bytes, and the decoded bytes of each member it holds, read
// as a stream through libarchive (and gzip, xz and zstd through their own
// decoders: ISA-L's inflate, or zlib's in a build without ISA-L, liblzma and
// libzstd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "file_source.h"
#include "marker_scan.h"

namespace quorvale {

/// The first bytes IsPacked needs: a tar header's 512.
inline constexpr std::size_t kPackingHeadSize = 512;

/// What the first bytes of a source say it is.
enum class Packing {
  kNone,  // none of the below: read as it is
  kGzip,
  kXz,
  kZstd,
  kBzip2,
  kLz4,  // the lz4 frame format
  kLzip,
  kZip,  // a local file header, or the end record of an empty zip
  kTar,  // "ustar" at offset 257 and a header checksum that adds up
};

/// What `head` (the source's first kPackingHeadSize bytes, or all of it when
/// shorter) begins; by the bytes only, never by a name. A tar needs all 512
/// bytes of its first header.
Packing PackingOf(std::string_view head) noexcept;

/// Whether `head` begins a compressed file or an archive (PackingOf is not
/// kNone).
bool IsPacked(std::string_view head) noexcept;

/// The vectors to scan the members of a source that `packing` begins with
/// (see ScanWidth): 128 bits after a decoder that uses none itself, the
/// widest after gzip decoded by ISA-L, which does, and for a tar, which is
/// not decoded.
ScanWidth ScanWidthFor(Packing packing) noexcept;

/// Decodes a compressed file or an archive, member by member, holding no more
/// than a few read blocks of it at a time (plus what the decoder itself
/// needs, 64 MiB for xz -9). A source that is corrupt, cut short or encrypted
/// raises EInOutError(kDataError, 0, words), the words naming the format
/// ("truncated xz data", "corrupt gzip data", "truncated tar archive",
/// "encrypted zip member 'a.txt'"); nothing read before is a result then.
///
/// A zip tells a symbolic link from a file only in its central directory, at
/// its end. A source that can move (a regular file, given with Seeking) has
/// its zip read by that directory, and its links are passed over; a zip read
/// in order (from a pipe or a terminal, or inside a gzip) is read by its
/// local headers alone, where a link looks like a file: its member is the
/// link's target path.
class ArchiveInput {
 public:
  /// Reads the raw source's next bytes into `into`, at most `size`: size 0
  /// is the end, and a failure has a non-zero code, which is raised as
  /// EInOutError(code, error). What it raises comes out of the ArchiveInput
  /// call that was running, never through libarchive.
  using Pull = std::function<FileSource::ReadResult(char* into, std::size_t size)>;

  /// What a source that can move offers: its size, and a move after which
  /// Pull gives the source's bytes from `offset` (counted from its first
  /// byte; past the size, Pull gives the end).
  struct Seeking {
    std::uint64_t size = 0;
    std::function<void(std::uint64_t offset)> moveTo;
  };

  /// Reads nothing yet: the first NextMember does. Pull starts at the
  /// source's first byte.
  explicit ArchiveInput(Pull pull);
  /// As above, for a source that can move: a zip is read by its central
  /// directory.
  ArchiveInput(Pull pull, Seeking seeking);
  ~ArchiveInput();
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;

  /// Calls `onProgress` on the caller's thread before each block of decoded
  /// bytes that Read gives or that NextMember passes over, so that a small
  /// source that decodes to a great deal (a decompression bomb) still stops
  /// at once when the hook raises: what it raises goes on. Call before the
  /// first NextMember.
  void CallBeforeEachBlock(ProgressHook onProgress);

  /// Moves to the next member to count; false after the last. A member is
  /// each regular file of a zip or tar (folders, links, devices and FIFOs
  /// are passed over, except links in a zip read in order: see above), or
  /// the whole decoded stream of a compressed file that holds no archive; a
  /// tar inside a compressed file is read as tar, and gzip members one after
  /// another are one stream. An empty compressed file has no member. What is
  /// left of the current member is passed over. After an error, raises it
  /// again.
  bool NextMember();

  /// The next decoded bytes of the current member, valid until the next
  /// call; empty at the member's end and before the first NextMember.
  std::string_view Read();

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvale
