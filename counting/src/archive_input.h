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
#include <string>
#include <string_view>
#include <vector>

#include "file_source.h"
#include "marker_scan.h"
#include "packing.h"
#include "stream_decoder.h"

namespace quorvale {

/// Whether `head` begins a compressed file or an archive (PackingOf is not
/// kNone).
bool IsPacked(std::string_view head) noexcept;

/// The most layers of packing a source may have: a compression or an
/// archive inside another counts one more; past it the source is refused.
inline constexpr int kDeepestPacking = 8;

/// Decodes a compressed file or an archive, member by member, holding no more
/// than a few read blocks of it at a time plus what its decoders need (at
/// most DecoderLimits::memoryLimit each). Each layer is decoded, then its
/// first bytes say what comes next, by the same rule for every layer: an
/// archive's members and a compression's decoded stream may be compressed
/// files or archives again, to kDeepestPacking layers; what is neither is a
/// member to count. A source that is corrupt, cut short, encrypted, packed
/// deeper or needing more memory than allowed raises
/// EInOutError(kDataError, 0, words), the words naming the format and where
/// ("truncated xz data", "damaged tar header in member 2", "encrypted zip
/// member 'a.txt'", "xz data that needs 1.5 GiB of memory"); nothing read
/// before is a result then. Every stream is read to its end, its checks
/// made, and what follows it looked at, also after a member's count has
/// stopped (at a 26) or a member was passed over.
///
/// A zip tells a symbolic link from a file only in its central directory, at
/// its end. A source that can move (a regular file, given with Seeking) has
/// its zip read by that directory, and its links are passed over; a zip read
/// in order (from a pipe or a terminal, or inside a gzip) is read by its
/// local headers alone, where a link looks like a file: its member is the
/// link's target path. A 7z can only be read from a source that can move.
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
  explicit ArchiveInput(Pull pull, DecoderLimits limits = {});
  /// As above, for bytes that lie in `layersAbove` layers of packing already
  /// (a zip's member read on its own, say): those count towards
  /// kDeepestPacking, and MemberPath names none of them.
  ArchiveInput(Pull pull, DecoderLimits limits, int layersAbove);
  /// As above, for a source that can move: a zip is read by its central
  /// directory.
  ArchiveInput(Pull pull, Seeking seeking, DecoderLimits limits = {});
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
  /// each regular file of an archive (folders, links, devices and FIFOs are
  /// passed over, except links in a zip read in order: see above), or the
  /// whole decoded stream of a compression that holds no archive; gzip
  /// members, xz streams, zstd, lz4, bzip2 and lzip frames one after another
  /// are one stream. A compression that decodes to nothing has no member.
  /// What is left of the current member is read to its end and passed over.
  /// After an error, raises it again.
  bool NextMember();

  /// The next decoded bytes of the current member, valid until the next
  /// call; empty at the member's end and before the first NextMember. A hole
  /// of a sparse member, which holds only zeros, is given as one zero byte:
  /// no line begins inside it, whatever its length.
  std::string_view Read();

  /// The current member's name path: for each archive it lies in, from the
  /// outermost, the name of the member of that archive being read, so a
  /// member of a zip inside a tar has two names. A compression adds none: a
  /// tar.gz's member has one, the whole stream of a gzip that holds no
  /// archive has none, and a gzip member of a tar is named by the tar, its
  /// decoded bytes being that member's. Each name is the bytes the archive
  /// stores (libarchive's pathname, a zip's directory or local header), never
  /// converted to the locale's characters, and may hold any byte but NUL,
  /// "{" and "}" too; an archive that stores no name gives an empty one.
  /// Empty before the first NextMember and after the last.
  std::vector<std::string> MemberPath() const;

  /// Whether a layer so far has been an archive; once it has, every member
  /// has a name path of at least one name. An archive with no member, or
  /// none but folders and links, leaves it true while NextMember gives none.
  bool MetArchive() const noexcept;

  /// The vectors to scan the current member with (see ScanWidth): 128 bits
  /// after a decoder that uses none itself on the scanning thread, the
  /// widest after gzip decoded by ISA-L, which does, after pieces decoded
  /// on other threads, and for a member that is not decoded.
  ScanWidth MemberScanWidth() const noexcept;

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvale
