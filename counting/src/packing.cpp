// SPDX-License-Identifier: MIT
// The recogniser of compressed files and archives by their first bytes.
#include "packing.h"

#include <algorithm>
#include <cstdint>

#include "byte_fields.h"

namespace quorvale {
namespace {

using namespace std::string_view_literals;

// A tar header's size, and the least head that can hold one.
constexpr std::size_t kTarBlock = 512;

// Where an ISO 9660 image's first volume descriptor begins.
constexpr std::size_t kVolumeDescriptorAt = 32 * 1024;

// A binary cpio header's size, and the longest name it is taken with.
constexpr std::size_t kBinaryCpioHeader = 26;
constexpr std::size_t kLongestCpioName = 4096;

// An ar archive's magic and the size of a member header after it.
constexpr std::string_view kArMagic = "!<arch>\n"sv;
constexpr std::size_t kArHeader = 60;

bool StartsWith(std::string_view head, std::string_view magic) noexcept {
  return head.substr(0, magic.size()) == magic;
}

std::uint8_t Byte(std::string_view head, std::size_t at) noexcept {
  return static_cast<std::uint8_t>(head[at]);
}

bool IsOctalDigit(char c) noexcept { return c >= '0' && c <= '7'; }

bool IsHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllOf(std::string_view bytes, bool (*test)(char) noexcept) noexcept {
  for (const char c : bytes) {
    if (!test(c)) return false;
  }
  return true;
}

// The octal number of a tar header field: leading spaces, digits, then a
// space or NUL (or the field's end); none when it holds no digit or another
// byte.
bool ReadTarOctal(std::string_view field, std::uint32_t& value) noexcept {
  value = 0;
  bool digits = false;
  for (const char c : field) {
    if (c == ' ' || c == '\0') {
      if (digits) break;
      continue;
    }
    if (!IsOctalDigit(c)) return false;
    value = value * 8 + static_cast<std::uint32_t>(c - '0');
    digits = true;
  }
  return digits;
}

// Whether a tar header field is an octal number as the old tars wrote it:
// spaces, digits, then only spaces and NULs; with a digit when `needsDigit`.
bool IsStrictTarOctal(std::string_view field, bool needsDigit) noexcept {
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  const std::size_t digitsFrom = at;
  while (at < field.size() && IsOctalDigit(field[at])) ++at;
  if (needsDigit && at == digitsFrom) return false;
  for (; at < field.size(); ++at) {
    if (field[at] != ' ' && field[at] != '\0') return false;
  }
  return true;
}

// Whether the 512-byte tar header adds up to its checksum field, counted with
// the field as spaces; old tars added the bytes as signed chars. A block of
// zeros has no digit in the field, so it never adds up.
bool HasTarChecksum(std::string_view header) noexcept {
  constexpr std::size_t kFieldAt = 148;
  constexpr std::size_t kFieldSize = 8;
  std::uint32_t stored = 0;
  if (!ReadTarOctal(header.substr(kFieldAt, kFieldSize), stored)) return false;
  std::uint32_t unsignedSum = 0;
  std::int32_t signedSum = 0;
  for (std::size_t i = 0; i < kTarBlock; ++i) {
    const bool inField = i >= kFieldAt && i < kFieldAt + kFieldSize;
    const char c = inField ? ' ' : header[i];
    unsignedSum += static_cast<unsigned char>(c);
    signedSum += static_cast<signed char>(c);
  }
  return stored == unsignedSum || stored == static_cast<std::uint32_t>(signedSum);
}

// A v7 header has no magic: its checksum is taken only with a name, the
// octal fields of an old tar and one of its type flags.
bool IsPlausibleV7Header(std::string_view header) noexcept {
  if (header[0] == '\0') return false;
  const char type = header[156];
  if (type != '\0' && (type < '0' || type > '7')) return false;
  return IsStrictTarOctal(header.substr(100, 8), true) &&    // mode
         IsStrictTarOctal(header.substr(108, 8), false) &&   // uid
         IsStrictTarOctal(header.substr(116, 8), false) &&   // gid
         IsStrictTarOctal(header.substr(124, 12), true) &&   // size
         IsStrictTarOctal(header.substr(136, 12), false) &&  // mtime
         IsStrictTarOctal(header.substr(148, 8), true);      // checksum
}

bool IsTarHeader(std::string_view head) noexcept {
  if (head.size() < kTarBlock) return false;
  const std::string_view header = head.substr(0, kTarBlock);
  const std::string_view magic = header.substr(257, 8);
  // The magic ends in a zero byte, which no text holds: a header with it is
  // a tar's, also when its checksum says it is damaged, which its reader
  // then reports, rather than a text counted in its place.
  if (StartsWith(magic, "ustar\0"sv) || magic == "ustar  \0"sv) return true;
  return HasTarChecksum(header) && IsPlausibleV7Header(header);
}

// lzma alone has no magic: a properties byte (lc, lp, pb), a dictionary size
// that its writers only ever make 2^n or 2^n + 2^(n-1), and an uncompressed
// size that is unknown (all ones) or below 2^48.
bool IsLzmaAloneHeader(std::string_view head) noexcept {
  constexpr std::size_t kHeaderSize = 13;
  if (head.size() < kHeaderSize || Byte(head, 0) >= 9 * 5 * 5) return false;
  const std::uint64_t dictionary = LittleEndian(head, 1, 4);
  bool sane = false;
  for (int n = 12; n <= 30 && !sane; ++n) {
    const std::uint64_t power = std::uint64_t{1} << n;
    sane = dictionary == power || dictionary == power + power / 2;
  }
  if (!sane) return false;
  const std::uint64_t size = LittleEndian(head, 5, 8);
  return size == ~std::uint64_t{0} || size < (std::uint64_t{1} << 48);
}

bool IsZstd(std::string_view head) noexcept {
  if (StartsWith(head, "\x28\xb5\x2f\xfd"sv)) return true;
  // A skippable frame, which pzstd puts in front of its frames.
  return head.size() >= 4 && (Byte(head, 0) & 0xf0) == 0x50 &&
         head.substr(1, 3) == "\x2a\x4d\x18"sv;
}

bool IsBzip2(std::string_view head) noexcept {
  // The block size and then a block's or the end's own magic: no text
  // begins with these.
  return StartsWith(head, "BZh"sv) && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
         (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv ||
          head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv);
}

// compress's flags: 9 to 16 bits a code, the two reserved bits clear.
bool IsCompress(std::string_view head) noexcept {
  if (head.size() < 3 || !StartsWith(head, "\x1f\x9d"sv)) return false;
  const std::uint8_t flags = Byte(head, 2);
  const unsigned bits = flags & 0x1fu;
  return (flags & 0x60u) == 0 && bits >= 9 && bits <= 16;
}

bool IsZip(std::string_view head) noexcept {
  if (StartsWith(head, "PK\x03\x04"sv) || StartsWith(head, "PK\x05\x06"sv)) return true;
  // The first segment of a spanned zip, marked so in front of its first
  // local header.
  return (StartsWith(head, "PK\x07\x08"sv) || StartsWith(head, "PK00"sv)) &&
         head.substr(4, 4) == "PK\x03\x04"sv;
}

// The size of a binary cpio's header and name, when `head` begins one whose
// name size is in range; 0 otherwise.
std::size_t BinaryCpioHeadSize(std::string_view head) noexcept {
  if (head.size() < 22) return 0;
  const bool little = StartsWith(head, "\xc7\x71"sv);
  if (!little && !StartsWith(head, "\x71\xc7"sv)) return 0;
  const auto nameSize =
      static_cast<std::size_t>(little ? LittleEndian(head, 20, 2) : BigEndian(head, 20, 2));
  // The size counts the name's NUL: a name of one byte at least.
  if (nameSize < 2 || nameSize > kLongestCpioName) return 0;
  return kBinaryCpioHeader + nameSize;
}

bool IsCpio(std::string_view head) noexcept {
  // The ASCII forms: every field of the header is digits.
  if (StartsWith(head, "070707"sv) && head.size() >= 76) {
    return AllOf(head.substr(6, 70), IsOctalDigit);
  }
  if ((StartsWith(head, "070701"sv) || StartsWith(head, "070702"sv)) && head.size() >= 110) {
    return AllOf(head.substr(6, 104), IsHexDigit);
  }
  // The binary form, in either byte order: the name that follows the header
  // ends in its only NUL where its size says.
  const std::size_t headSize = BinaryCpioHeadSize(head);
  if (headSize == 0 || head.size() < headSize) return false;
  const std::string_view name = head.substr(kBinaryCpioHeader, headSize - kBinaryCpioHeader);
  return name.find('\0') == name.size() - 1;
}

// An ar archive is its magic alone when it is empty; else a member header
// follows, which ends in "`\n".
bool IsAr(std::string_view head) noexcept {
  if (!StartsWith(head, kArMagic)) return false;
  if (head.size() == kArMagic.size()) return true;
  if (head.size() < kArMagic.size() + kArHeader) return false;
  const std::string_view header = head.substr(kArMagic.size(), kArHeader);
  // The size: decimal digits, then spaces to the end of its field.
  const std::string_view size = header.substr(48, 10);
  const std::size_t digits = size.find_first_not_of("0123456789");
  return digits != 0 &&
         (digits == std::string_view::npos ||
          size.find_first_not_of(' ', digits) == std::string_view::npos) &&
         header.substr(kArHeader - 2) == "`\n"sv;
}

bool IsXar(std::string_view head) noexcept {
  return StartsWith(head, "xar!"sv) && head.size() >= 8 && BigEndian(head, 4, 2) >= 28 &&
         BigEndian(head, 6, 2) == 1;
}

bool IsLowerAlnum(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// An lha header: its method at offset 2, its level at 20; levels 0 and 1
// begin with their size and a checksum of the bytes after these two.
bool IsLha(std::string_view head) noexcept {
  if (head.size() < 22 || head[2] != '-' || head[3] != 'l' || head[6] != '-') return false;
  if ((head[4] != 'h' && head[4] != 'z') || !IsLowerAlnum(head[5])) return false;
  const std::uint8_t level = Byte(head, 20);
  if (level > 2) return false;
  if (level == 2) return LittleEndian(head, 0, 2) >= 26;
  const std::size_t size = Byte(head, 0);
  if (size < 20 || head.size() < 2 + size) return false;
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < 2 + size; ++i) sum = static_cast<std::uint8_t>(sum + Byte(head, i));
  return sum == Byte(head, 1);
}

bool IsWarc(std::string_view head) noexcept {
  return StartsWith(head, "WARC/1."sv) && head.size() >= 10 && head[7] >= '0' && head[7] <= '9' &&
         head.substr(8, 2) == "\r\n"sv;
}

bool HoldsZero(std::string_view bytes) noexcept {
  return bytes.find('\0') != std::string_view::npos;
}

// An ISO 9660 image's first volume descriptor: a type (boot record,
// primary, supplementary, partition or terminator), "CD001" and version 1.
bool IsIso9660(std::string_view head) noexcept {
  if (head.size() < kVolumeDescriptorAt + 7 || !HoldsZero(head.substr(0, kTarBlock))) return false;
  const std::uint8_t type = Byte(head, kVolumeDescriptorAt);
  return (type <= 3 || type == 255) && head.substr(kVolumeDescriptorAt + 1, 5) == "CD001"sv &&
         Byte(head, kVolumeDescriptorAt + 6) == 1;
}

}  // namespace

std::size_t PackingHeadNeeded(std::string_view head) noexcept {
  // An ar's magic alone is an empty ar only when nothing follows it.
  const bool arMagicOnly = StartsWith(head, kArMagic) && head.size() < kArMagic.size() + kArHeader;
  if (!arMagicOnly && PackingOf(head) != Packing::kNone) {
    return std::min(head.size(), kLongestPackingHead);
  }
  // Any first bytes can be a tar member's name; a binary cpio's name may be
  // longer than a tar header.
  std::size_t need = std::max(kTarBlock, BinaryCpioHeadSize(head));
  // A text has no zero byte; an ISO 9660 image's first 32 KiB are mostly zeros.
  if (head.size() >= kTarBlock && HoldsZero(head.substr(0, kTarBlock))) {
    need = kLongestPackingHead;
  }
  return head.size() >= need ? std::min(head.size(), kLongestPackingHead) : need;
}

Packing PackingOf(std::string_view head) noexcept {
  if (StartsWith(head, "\x1f\x8b"sv)) return Packing::kGzip;
  if (StartsWith(head,
                 "\xfd"
                 "7zXZ\0"sv)) {
    return Packing::kXz;
  }
  if (IsZstd(head)) return Packing::kZstd;
  if (IsBzip2(head)) return Packing::kBzip2;
  if (StartsWith(head, "\x04\x22\x4d\x18"sv)) return Packing::kLz4;
  if (StartsWith(head, "\x02\x21\x4c\x18"sv)) return Packing::kLz4Legacy;
  if (StartsWith(head, "LZIP\x01"sv)) return Packing::kLzip;
  if (IsCompress(head)) return Packing::kCompress;
  if (IsZip(head)) return Packing::kZip;
  if (StartsWith(head, "7z\xbc\xaf\x27\x1c"sv)) return Packing::k7z;
  if (IsCpio(head)) return Packing::kCpio;
  if (IsAr(head)) return Packing::kAr;
  if (IsXar(head)) return Packing::kXar;
  if (StartsWith(head, "MSCF\0\0\0\0"sv)) return Packing::kCab;
  if (IsLha(head)) return Packing::kLha;
  if (IsWarc(head)) return Packing::kWarc;
  if (StartsWith(head, "Rar!\x1a\x07\x00"sv)) return Packing::kRar;
  if (StartsWith(head, "Rar!\x1a\x07\x01\x00"sv)) return Packing::kRar5;
  if (StartsWith(head, "\x89LZO\0\r\n\x1a\n"sv)) return Packing::kLzop;
  if (StartsWith(head, "LRZI\0"sv)) return Packing::kLrzip;
  if (StartsWith(head, "GRZipII\0\x02\x04:)"sv)) return Packing::kGrzip;
  // Told by less than a magic number: last, so that none of the above is
  // taken for one of these.
  if (IsLzmaAloneHeader(head)) return Packing::kLzma;
  if (IsTarHeader(head)) return Packing::kTar;
  if (IsIso9660(head)) return Packing::kIso9660;
  return Packing::kNone;
}

bool HeadReadsPastEndMark(std::string_view head) noexcept {
  const std::size_t endMark = head.find('\x1a');
  if (endMark == std::string_view::npos) return false;
  if (head.substr(0, endMark).find('\0') != std::string_view::npos) return true;
  static constexpr std::string_view kMagics[] = {"\x89LZO\0\r\n\x1a\n"sv, "Rar!\x1a\x07"sv};
  for (const std::string_view magic : kMagics) {
    const std::size_t common = std::min(head.size(), magic.size());
    if (endMark < magic.size() && head.substr(0, common) == magic.substr(0, common)) return true;
  }
  return false;
}

bool IsCompression(Packing packing) noexcept {
  return packing >= Packing::kGzip && packing <= Packing::kCompress;
}

bool IsArchive(Packing packing) noexcept {
  return packing >= Packing::kZip && packing <= Packing::kRar5;
}

const char* PackingName(Packing packing) noexcept {
  switch (packing) {
    case Packing::kGzip:
      return "gzip";
    case Packing::kXz:
      return "xz";
    case Packing::kLzma:
      return "lzma";
    case Packing::kZstd:
      return "zstd";
    case Packing::kBzip2:
      return "bzip2";
    case Packing::kLz4:
    case Packing::kLz4Legacy:
      return "lz4";
    case Packing::kLzip:
      return "lzip";
    case Packing::kCompress:
      return "compress";
    case Packing::kZip:
      return "zip";
    case Packing::kTar:
      return "tar";
    case Packing::k7z:
      return "7z";
    case Packing::kIso9660:
      return "ISO 9660";
    case Packing::kCpio:
      return "cpio";
    case Packing::kAr:
      return "ar";
    case Packing::kXar:
      return "xar";
    case Packing::kCab:
      return "cab";
    case Packing::kLha:
      return "lha";
    case Packing::kWarc:
      return "warc";
    case Packing::kRar:
    case Packing::kRar5:
      return "rar";
    case Packing::kLzop:
      return "lzop";
    case Packing::kLrzip:
      return "lrzip";
    case Packing::kGrzip:
      return "grzip";
    case Packing::kNone:
      break;
  }
  return "compressed";
}

}  // namespace quorvale
