// SPDX-License-Identifier: MIT
// What a source's first bytes say it is: a compression, an archive, or
// neither (an export, read as it is). By the bytes only, never by a name.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvale {

/// What the first bytes of a stream say it is. A decoded stream is looked at
/// by the same rule as a file, so each layer of a packed source is one of
/// these in turn.
enum class Packing {
  kNone,  // none of the below: an export, read as it is
  // Compressions: a stream of one kind of data, decoded to another stream.
  kGzip,
  kXz,
  kLzma,  // lzma alone (xz --format=lzma, .lzma)
  kZstd,  // a zstd frame, or a skippable frame in front of one
  kBzip2,
  kLz4,        // the lz4 frame format
  kLz4Legacy,  // lz4 -l
  kLzip,
  kCompress,  // compress, .Z
  // Archives: members, each a stream of its own.
  kZip,  // a local file header, or the end record of an empty zip
  kTar,  // ustar, GNU, pax or v7: a first header whose checksum adds up
  k7z,
  kIso9660,
  kCpio,  // odc, newc, crc, and the binary forms of either byte order
  kAr,
  kXar,
  kCab,
  kLha,
  kWarc,
  kRar,   // RAR 1.5 to 4
  kRar5,  // RAR 5
  // Compressions that only their own programs decode, which are never
  // started here: refused by name.
  kLzop,
  kLrzip,
  kGrzip,
};

/// A tar header's size: the head that decides most sources.
inline constexpr std::size_t kPackingHeadSize = 512;

/// The bytes of a head that PackingOf may look at: an ISO 9660 image is
/// told by its first volume descriptor, 32 KiB in.
inline constexpr std::size_t kLongestPackingHead = 32 * 1024 + 8;

/// How many bytes of head PackingOf needs to decide: `head.size()` or less
/// once it can, more while a longer head could still change the answer. At
/// most kLongestPackingHead; a caller with fewer bytes because the stream
/// ended takes PackingOf of what it has.
std::size_t PackingHeadNeeded(std::string_view head) noexcept;

/// Whether the reading of a head goes on past its first byte 26, which ends
/// an export's data: when a zero byte comes before it, as in the binary
/// header of a format (a text holds none), or when the head is the start of
/// a magic number that holds a 26 (lzop's, RAR's) or begins with all of
/// one. Otherwise the head is what comes before the 26 and the 26 itself,
/// however much more a read gave. False for a head without a 26.
bool HeadReadsPastEndMark(std::string_view head) noexcept;

/// What `head` (a stream's first bytes) begins. Formats that a text could
/// begin with are taken only with enough of their header to be sure
/// (bzip2's magic with its block magic, a tar header's checksum, a cpio
/// header of digits only); formats told by text alone are never taken (an
/// mtree's "#mtree", a uuencoded "begin 644"), so that no export reads as
/// one.
Packing PackingOf(std::string_view head) noexcept;

/// Whether `packing` is a compression (kGzip ... kCompress).
bool IsCompression(Packing packing) noexcept;

/// Whether `packing` is an archive (kZip ... kRar5).
///
/// A format that is neither (kLzop, kLrzip, kGrzip) is known only to be
/// refused.
bool IsArchive(Packing packing) noexcept;

/// The format's name in the words of an error: "gzip", "lzma", "lz4",
/// "7z", "ISO 9660", "cpio", "lzop" ...; "compressed" for kNone.
const char* PackingName(Packing packing) noexcept;

}  // namespace quorvale
