// SPDX-License-Identifier: MIT
// Compressed files and archives read member by member: the recogniser of
// their first bytes; gzip (ISA-L's inflate where the build found it, zlib's
// otherwise), xz (liblzma) and zstd (libzstd) decoded here; libarchive for
// the rest and for the archives inside.
#include "archive_input.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#if defined(QUORVALE_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive_library.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"

namespace quorvale {
namespace {

// The size of one read of the raw source and of one decoded block.
constexpr std::size_t kBlockSize = 256 * 1024;

// Holes of a sparse tar member are given as zeros, this many at a time.
constexpr std::size_t kZeroRun = 64 * 1024;
constexpr std::array<char, kZeroRun> kZeros{};

// A compressed source this short, whose header its decoder did not take, was
// cut inside the header: every header of these formats is shorter.
constexpr std::uint64_t kShortestWholeHeader = 32;

bool StartsWith(std::string_view head, std::string_view magic) noexcept {
  return head.substr(0, magic.size()) == magic;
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
    if (c < '0' || c > '7') return false;
    value = value * 8 + static_cast<std::uint32_t>(c - '0');
    digits = true;
  }
  return digits;
}

// Whether the 512-byte tar header adds up to its checksum field, counted with
// the field as spaces; old tars added the bytes as signed chars.
bool HasTarChecksum(std::string_view header) noexcept {
  constexpr std::size_t kFieldAt = 148;
  constexpr std::size_t kFieldSize = 8;
  std::uint32_t stored = 0;
  if (!ReadTarOctal(header.substr(kFieldAt, kFieldSize), stored)) return false;
  std::uint32_t unsignedSum = 0;
  std::int32_t signedSum = 0;
  for (std::size_t i = 0; i < kPackingHeadSize; ++i) {
    const bool inField = i >= kFieldAt && i < kFieldAt + kFieldSize;
    const char c = inField ? ' ' : header[i];
    unsignedSum += static_cast<unsigned char>(c);
    signedSum += static_cast<signed char>(c);
  }
  return stored == unsignedSum || stored == static_cast<std::uint32_t>(signedSum);
}

bool IsTarHeader(std::string_view head) noexcept {
  return head.size() >= kPackingHeadSize && head.substr(257, 5) == "ustar" &&
         HasTarChecksum(head.substr(0, kPackingHeadSize));
}

// The name of a compressed format in the words of an error.
const char* CompressionName(Packing packing) noexcept {
  switch (packing) {
    case Packing::kGzip:
      return "gzip";
    case Packing::kXz:
      return "xz";
    case Packing::kZstd:
      return "zstd";
    case Packing::kBzip2:
      return "bzip2";
    case Packing::kLz4:
      return "lz4";
    case Packing::kLzip:
      return "lzip";
    case Packing::kZip:
    case Packing::kTar:
    case Packing::kNone:
      break;
  }
  return "compressed";
}

bool IsCompression(Packing packing) noexcept {
  return packing != Packing::kNone && packing != Packing::kZip && packing != Packing::kTar;
}

// Whether the source's compression is decoded here rather than by libarchive.
bool IsDecodedHere(Packing packing) noexcept {
  return packing == Packing::kGzip || packing == Packing::kXz || packing == Packing::kZstd;
}

[[noreturn]] void RaiseDataError(std::string words) {
  throw EInOutError(kDataError, 0, std::move(words));
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lowered;
}

// Whether libarchive's message says its input ended too soon. Its decoders
// word it differently, and the gzip filter says nothing at all.
bool SaysTruncated(const char* message) {
  if (message == nullptr) return true;
  const std::string text = Lowered(message);
  return text.find("truncat") != std::string::npos ||
         text.find("no progress is possible") != std::string::npos ||
         text.find("remaining data is less") != std::string::npos ||
         text.find("premature") != std::string::npos;
}

// What one step of a decoder did: the input bytes it took, the decoded bytes
// it made, and whether it ended what it decodes: a gzip member, its trailer
// checked (GzipInflater), or the whole source (the decoders of DecodeStreams).
struct InflateStep {
  std::size_t taken = 0;
  std::size_t made = 0;
  bool memberEnded = false;
};

#if defined(QUORVALE_HAVE_ISAL)

// A gzip member's header read a piece at a time: the ten fixed bytes, then
// the extra field, name, comment and header CRC that its flags announce.
// ISA-L reads headers too, but loses the flags when one is split between two
// inputs, so the header is read here and ISA-L decodes the deflate data.
class GzipHeader {
 public:
  /// Takes the header's bytes from the front of `in` and returns how many; a
  /// header that is not gzip's raises "corrupt gzip data".
  std::size_t Take(std::string_view in) {
    std::size_t at = 0;
    std::size_t crcFrom = 0;
    while (at < in.size() && part_ != Part::kWhole) {
      const std::string_view rest = in.substr(at);
      switch (part_) {
        case Part::kFixed:
        case Part::kExtraLength:
        case Part::kHeaderCrc: {
          const std::size_t size = part_ == Part::kFixed ? kFixedSize : 2;
          const std::size_t taken = std::min(size - fieldSize_, rest.size());
          std::copy_n(rest.data(), taken, field_.data() + fieldSize_);
          fieldSize_ += taken;
          at += taken;
          // Bytes that are not gzip's are corrupt as soon as they are seen.
          if (part_ == Part::kFixed && !StartsFixedPart()) RaiseDataError("corrupt gzip data");
          if (fieldSize_ == size) EndField();
          break;
        }
        case Part::kExtra: {
          const std::size_t taken = std::min<std::size_t>(extraLeft_, rest.size());
          extraLeft_ -= static_cast<std::uint16_t>(taken);
          at += taken;
          if (extraLeft_ == 0) part_ = PartAfter(Part::kExtra);
          break;
        }
        case Part::kName:
        case Part::kComment: {
          const std::size_t end = rest.find('\0');
          at += end == std::string_view::npos ? rest.size() : end + 1;
          if (end != std::string_view::npos) part_ = PartAfter(part_);
          break;
        }
        case Part::kWhole:
          break;
      }
      // The header CRC covers every byte in front of it.
      if (part_ == Part::kHeaderCrc && fieldSize_ == 0 && crcFrom < at) {
        crc_ = Crc32(crc_, in.substr(crcFrom, at - crcFrom));
        crcFrom = at;
      }
    }
    if (part_ != Part::kHeaderCrc && part_ != Part::kWhole) {
      crc_ = Crc32(crc_, in.substr(crcFrom, at - crcFrom));
    }
    return at;
  }

  bool Whole() const noexcept { return part_ == Part::kWhole; }

  /// Makes ready for the next member's header.
  void Restart() noexcept { *this = GzipHeader(); }

 private:
  enum class Part { kFixed, kExtraLength, kExtra, kName, kComment, kHeaderCrc, kWhole };
  static constexpr std::size_t kFixedSize = 10;
  static constexpr unsigned kHeaderCrcFlag = 0x02;
  static constexpr unsigned kExtraFlag = 0x04;
  static constexpr unsigned kNameFlag = 0x08;
  static constexpr unsigned kCommentFlag = 0x10;
  static constexpr unsigned kReservedFlags = 0xe0;
  static constexpr unsigned kDeflate = 8;

  static std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) noexcept {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  }

  unsigned FieldByte(std::size_t at) const noexcept {
    return static_cast<unsigned char>(field_[at]);
  }

  // The part that follows `part` in a header with these flags.
  Part PartAfter(Part part) const noexcept {
    switch (part) {
      case Part::kFixed:
        if ((flags_ & kExtraFlag) != 0) return Part::kExtraLength;
        [[fallthrough]];
      case Part::kExtraLength:
      case Part::kExtra:
        if ((flags_ & kNameFlag) != 0) return Part::kName;
        [[fallthrough]];
      case Part::kName:
        if ((flags_ & kCommentFlag) != 0) return Part::kComment;
        [[fallthrough]];
      case Part::kComment:
        if ((flags_ & kHeaderCrcFlag) != 0) return Part::kHeaderCrc;
        [[fallthrough]];
      case Part::kHeaderCrc:
      case Part::kWhole:
        break;
    }
    return Part::kWhole;
  }

  // Whether the fixed bytes read so far can begin a header: the magic
  // number, deflate, and no reserved flag.
  bool StartsFixedPart() const noexcept {
    constexpr std::array<unsigned, 3> kFirst = {0x1f, 0x8b, kDeflate};
    for (std::size_t i = 0; i < fieldSize_ && i < kFirst.size(); ++i) {
      if (FieldByte(i) != kFirst[i]) return false;
    }
    return fieldSize_ <= 3 || (FieldByte(3) & kReservedFlags) == 0;
  }

  // Takes a fixed-size field now whole and moves on.
  void EndField() {
    fieldSize_ = 0;
    const unsigned low = FieldByte(0) | FieldByte(1) << 8;
    switch (part_) {
      case Part::kFixed:
        flags_ = FieldByte(3);
        part_ = PartAfter(Part::kFixed);
        break;
      case Part::kExtraLength:
        extraLeft_ = static_cast<std::uint16_t>(low);
        part_ = extraLeft_ != 0 ? Part::kExtra : PartAfter(Part::kExtra);
        break;
      case Part::kHeaderCrc:
        if (low != (crc_ & 0xffff)) RaiseDataError("corrupt gzip data");
        part_ = Part::kWhole;
        break;
      case Part::kExtra:
      case Part::kName:
      case Part::kComment:
      case Part::kWhole:
        break;
    }
  }

  Part part_ = Part::kFixed;
  // The fixed-size field being read, its first fieldSize_ bytes so far.
  std::array<char, kFixedSize> field_{};
  std::size_t fieldSize_ = 0;
  unsigned flags_ = 0;
  std::uint16_t extraLeft_ = 0;
  // The CRC-32 of the header's bytes so far, up to its own CRC field.
  std::uint32_t crc_ = 0;
};

// Gzip members decoded with ISA-L's inflate, which checks each member's
// CRC-32 and length against its trailer.
class GzipInflater {
  static constexpr std::size_t kMaxUint32 = std::numeric_limits<std::uint32_t>::max();

 public:
  GzipInflater() : state_(new (std::nothrow) inflate_state) {
    if (state_ == nullptr) throw EOutOfMemory();
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
  }

  /// Decodes from `in` into `out`; raises "corrupt gzip data" for data that
  /// is not gzip's or a trailer that does not match.
  InflateStep Inflate(std::string_view in, char* out, std::size_t outSize) {
    InflateStep step;
    if (!header_.Whole()) {
      step.taken = header_.Take(in);
      if (!header_.Whole()) return step;
      in.remove_prefix(step.taken);
    }
    inflate_state& state = *state_;
    const auto inSize = static_cast<std::uint32_t>(std::min<std::size_t>(in.size(), kMaxUint32));
    state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
    state.avail_in = inSize;
    state.next_out = reinterpret_cast<std::uint8_t*>(out);
    state.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(outSize, kMaxUint32));
    const int result = isal_inflate(&state);
    step.taken += inSize - state.avail_in;
    step.made = static_cast<std::size_t>(reinterpret_cast<char*>(state.next_out) - out);
    if (result != ISAL_DECOMP_OK) RaiseDataError("corrupt gzip data");
    if (state.block_state == ISAL_BLOCK_FINISH) {
      isal_inflate_reset(&state);
      header_.Restart();
      step.memberEnded = true;
    }
    return step;
  }

 private:
  GzipHeader header_;
  // About 85 KiB: the decoding tables and a window of the last output.
  std::unique_ptr<inflate_state> state_;
};

#else

// Gzip members decoded with zlib, which reads each header and checks each
// member's CRC-32 and length against its trailer.
class GzipInflater {
  static constexpr std::size_t kMaxUInt = std::numeric_limits<uInt>::max();

 public:
  GzipInflater() {
    // 16 + 15: a gzip wrapper, whose CRC-32 and length zlib checks.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw EOutOfMemory();
  }
  ~GzipInflater() { inflateEnd(&stream_); }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  /// Decodes from `in` into `out`; raises "corrupt gzip data" for data that
  /// is not gzip's or a trailer that does not match.
  InflateStep Inflate(std::string_view in, char* out, std::size_t outSize) {
    const auto inSize = static_cast<uInt>(std::min<std::size_t>(in.size(), kMaxUInt));
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = inSize;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(outSize, kMaxUInt));
    const int result = inflate(&stream_, Z_NO_FLUSH);
    InflateStep step;
    step.taken = inSize - stream_.avail_in;
    step.made = static_cast<std::size_t>(reinterpret_cast<char*>(stream_.next_out) - out);
    if (result == Z_MEM_ERROR) throw EOutOfMemory();
    if (result == Z_STREAM_END) {
      inflateReset(&stream_);
      step.memberEnded = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      RaiseDataError("corrupt gzip data");
    }
    return step;
  }

 private:
  z_stream stream_{};
};

#endif

// The gzip members of a source, one after another as one stream; zero bytes
// after the last are padding, and nothing but zeros may follow them.
class GzipDecoder {
 public:
  /// Decodes from `in` into `out`; `inputEnded` says that no byte follows
  /// `in`. memberEnded is true once the input has ended after a whole member
  /// and any padding.
  InflateStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) {
    InflateStep step;
    if (!inMember_) {
      if (in.empty()) {
        step.memberEnded = inputEnded;
        return step;
      }
      if (inPadding_ || in.front() == '\0') {
        inPadding_ = true;
        if (in.find_first_not_of('\0') != std::string_view::npos) {
          RaiseDataError("corrupt gzip data");
        }
        step.taken = in.size();
        return step;
      }
      inMember_ = true;
    }
    step = inflater_.Inflate(in, out, outSize);
    if (step.memberEnded) {
      // One member's end is not the stream's: what follows it comes next,
      // at once when the end took and made nothing.
      inMember_ = false;
      step.memberEnded = false;
      if (step.taken == 0 && step.made == 0) return Decode(in, out, outSize, inputEnded);
    }
    return step;
  }

 private:
  GzipInflater inflater_;
  // From a member's first byte to the end of its trailer; from the first
  // zero byte after a member.
  bool inMember_ = false;
  bool inPadding_ = false;
};

// The xz streams of a source, one after another with their padding, decoded
// with liblzma, which checks each block's check and each stream's index.
class XzDecoder {
 public:
  XzDecoder() {
    // No memory limit: an xz -9 stream needs its 64 MiB dictionary.
    const lzma_ret result = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    if (result != LZMA_OK) throw EOutOfMemory();
  }
  ~XzDecoder() { lzma_end(&stream_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  /// Decodes from `in` into `out`; `inputEnded` says that no byte follows
  /// `in`. memberEnded is true once the last stream has ended whole.
  InflateStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = outSize;
    const lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
    InflateStep step;
    step.taken = in.size() - stream_.avail_in;
    step.made = outSize - stream_.avail_out;
    switch (result) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: the caller tells why
        break;
      case LZMA_STREAM_END:
        step.memberEnded = true;
        break;
      case LZMA_MEM_ERROR:
        throw EOutOfMemory();
      default:
        RaiseDataError("corrupt xz data");
    }
    return step;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// The zstd frames of a source, one after another (skippable ones passed
// over), decoded with libzstd, which checks each frame's checksum.
class ZstdDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {
    if (stream_ == nullptr) throw EOutOfMemory();
  }
  ~ZstdDecoder() { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  /// Decodes from `in` into `out`; `inputEnded` says that no byte follows
  /// `in`. memberEnded is true once the input has ended after a whole frame.
  InflateStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) {
    InflateStep step;
    if (in.empty() && inputEnded) {
      step.memberEnded = frameEnded_;
      return step;
    }
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
    if (ZSTD_isError(result) != 0) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_memory_allocation:
          throw EOutOfMemory();
        case ZSTD_error_frameParameter_windowTooLarge:
          RaiseDataError("zstd data that needs a window over 128 MiB");
        default:
          RaiseDataError("corrupt zstd data");
      }
    }
    step.taken = input.pos;
    step.made = output.pos;
    // 0: a frame has ended and all it decoded has been given.
    frameEnded_ = result == 0;
    return step;
  }

 private:
  ZSTD_DStream* stream_;
  bool frameEnded_ = false;
};

}  // namespace

Packing PackingOf(std::string_view head) noexcept {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x1f\x8b"sv)) return Packing::kGzip;
  if (StartsWith(head,
                 "\xfd"
                 "7zXZ\0"sv))
    return Packing::kXz;
  if (StartsWith(head, "\x28\xb5\x2f\xfd"sv)) return Packing::kZstd;
  // bzip2 and lzip begin with letters, so their magic is taken with what
  // follows it (the block size and a block's or the end's own magic; the
  // format version), which no text begins with.
  if (StartsWith(head, "BZh"sv) && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
      (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv ||
       head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv)) {
    return Packing::kBzip2;
  }
  if (StartsWith(head, "\x04\x22\x4d\x18"sv)) return Packing::kLz4;
  if (StartsWith(head, "LZIP\x01"sv)) return Packing::kLzip;
  if (StartsWith(head, "PK\x03\x04"sv) || StartsWith(head, "PK\x05\x06"sv)) return Packing::kZip;
  if (IsTarHeader(head)) return Packing::kTar;
  return Packing::kNone;
}

bool IsPacked(std::string_view head) noexcept { return PackingOf(head) != Packing::kNone; }

ScanWidth ScanWidthFor(Packing packing) noexcept {
#if defined(QUORVALE_HAVE_ISAL)
  if (packing == Packing::kGzip) return ScanWidth::kWidest;
#endif
  return packing == Packing::kTar ? ScanWidth::kWidest : ScanWidth::kNarrow;
}

class ArchiveInput::State {
 public:
  State(Pull pull, std::optional<Seeking> seeking)
      : pull_(std::move(pull)), seeking_(std::move(seeking)), raw_(kBlockSize) {}

  ~State() {
    if (archive_ != nullptr) library_->readFree(archive_);
  }

  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool NextMember() {
    RaiseAgainIfFailed();
    if (finished_) return false;
    try {
      if (archive_ == nullptr) Open();
      // libarchive would pass over the rest of a compressed member by
      // decoding it without a call to the hook: it is read here instead, a
      // block at a time. A tar or a zip of its own passes over by size.
      if (IsCompression(packing_)) {
        while (inMember_ && !NextPiece().empty()) {
        }
      }
      inMember_ = false;
      for (;;) {
        archive_entry* entry = nullptr;
        const int result = library_->nextHeader(archive_, &entry);
        // The empty format takes a stream whose first read failed, and ends.
        if (raised_) std::rethrow_exception(raised_);
        if (result == ARCHIVE_EOF) {
          if (library_->errorString(archive_) != nullptr) Fail();
          CheckDecoderTookHeader();
          DrainDecoded();
          finished_ = true;
          return false;
        }
        if (result < ARCHIVE_WARN) Fail();
        CheckDecoderTookHeader();
        if (IsMemberToCount(entry)) {
          StartMember(entry);
          return true;
        }
      }
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }

  void CallBeforeEachBlock(ProgressHook onProgress) { onProgress_ = std::move(onProgress); }

  std::string_view Read() {
    RaiseAgainIfFailed();
    if (!inMember_) return {};
    try {
      return NextPiece();
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }

 private:
  void CallHook() const {
    if (onProgress_) onProgress_();
  }

  void RaiseAgainIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  // Reads the head, tells what it is, and opens libarchive over it.
  void Open() {
    std::size_t filled = 0;
    while (filled < kPackingHeadSize && !sourceEnded_) {
      filled += PullRaw(raw_.data() + filled, kPackingHeadSize - filled);
    }
    packing_ = PackingOf(std::string_view(raw_.data(), filled));
    headLeft_ = filled;
    StartDecoder();

    library_ = &ArchiveLibrary::Get();
    archive_ = library_->readNew();
    if (archive_ == nullptr) throw EOutOfMemory();
    // The decoders by name, not all: the uu filter would decode a uuencoded
    // attachment at the start of a gzipped export, and lzop, lrzip and grzip
    // start other programs.
    library_->supportFilterGzip(archive_);
    library_->supportFilterXz(archive_);
    library_->supportFilterZstd(archive_);
    library_->supportFilterBzip2(archive_);
    library_->supportFilterLz4(archive_);
    library_->supportFilterLzip(archive_);
    library_->supportFormatZip(archive_);
    if (!IsDecodedHere(packing_) || IsTarHeader(DecodeHead())) {
      library_->supportFormatTar(archive_);
    }
    library_->supportFormatRaw(archive_);
    // Without it an empty decoded stream is an unknown format.
    library_->supportFormatEmpty(archive_);
    // Only a zip as it is: a decoded stream cannot move.
    if (seeking_ && packing_ == Packing::kZip) {
      library_->setSeekCallback(archive_, &State::Seek);
    }
    if (library_->open(archive_, this, nullptr, &State::Supply, nullptr) != ARCHIVE_OK) Fail();
  }

  // libarchive's seek callback, which lets its zip reader go to the central
  // directory; what the move raises is kept as Supply keeps it.
  static la_int64_t Seek(archive* archive, void* self, la_int64_t offset, int whence) noexcept {
    auto* state = static_cast<State*>(self);
    try {
      return state->MoveRaw(offset, whence);
    } catch (...) {
      state->raised_ = std::current_exception();
      state->library_->setError(archive, EIO, "seek failed");
      return ARCHIVE_FATAL;
    }
  }

  // Makes the raw source give its bytes from the offset `whence` and
  // `offset` name; that offset, or ARCHIVE_FATAL for one before the start.
  la_int64_t MoveRaw(la_int64_t offset, int whence) {
    const auto size = static_cast<la_int64_t>(
        std::min<std::uint64_t>(seeking_->size, std::numeric_limits<la_int64_t>::max()));
    // The next byte Supply would give: the head's bytes not yet given lie
    // in front of where Pull stands.
    const auto given = static_cast<la_int64_t>(pulledTo_ - headLeft_);
    const la_int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? given : size;
    if (offset < -from || (offset > 0 && from > std::numeric_limits<la_int64_t>::max() - offset)) {
      return ARCHIVE_FATAL;
    }
    const la_int64_t to = from + offset;
    seeking_->moveTo(static_cast<std::uint64_t>(to));
    pulledTo_ = static_cast<std::uint64_t>(to);
    headLeft_ = 0;
    sourceEnded_ = false;
    return to;
  }

  // libarchive's read callback: must never let an exception through its C
  // frames, so it keeps what was raised for Fail to raise again.
  static la_ssize_t Supply(archive* archive, void* self, const void** block) noexcept {
    auto* state = static_cast<State*>(self);
    try {
      const std::string_view piece =
          IsDecodedHere(state->packing_) ? state->NextDecoded() : state->NextRawPiece();
      *block = piece.data();
      return static_cast<la_ssize_t>(piece.size());
    } catch (...) {
      state->raised_ = std::current_exception();
      state->library_->setError(archive, EIO, "read failed");
      return ARCHIVE_FATAL;
    }
  }

  // One raw read into `into`; size 0 marks the end.
  std::size_t PullRaw(char* into, std::size_t size) {
    if (sourceEnded_) return 0;
    const FileSource::ReadResult result = pull_(into, size);
    if (result.failure.code != 0) throw EInOutError(result.failure.code, result.failure.error);
    if (result.size == 0) sourceEnded_ = true;
    sourceSize_ += result.size;
    pulledTo_ += result.size;
    return result.size;
  }

  // The head first, then one raw read at a time.
  std::string_view NextRawPiece() {
    if (headLeft_ != 0) {
      const std::size_t size = std::exchange(headLeft_, 0);
      return {raw_.data(), size};
    }
    return {raw_.data(), PullRaw(raw_.data(), raw_.size())};
  }

  void StartDecoder() {
    if (packing_ == Packing::kGzip) gzip_ = std::make_unique<GzipDecoder>();
    if (packing_ == Packing::kXz) xz_ = std::make_unique<XzDecoder>();
    if (packing_ == Packing::kZstd) zstd_ = std::make_unique<ZstdDecoder>();
    if (IsDecodedHere(packing_)) decoded_.resize(kBlockSize);
  }

  // The next decoded block of a source whose compression is decoded here,
  // empty at its end; the head first.
  std::string_view NextDecoded() {
    if (decodedHead_ != 0) return {decoded_.data(), std::exchange(decodedHead_, 0)};
    CallHook();
    return {decoded_.data(), DecodeInto(decoded_.data(), decoded_.size())};
  }

  // Decodes the first kPackingHeadSize bytes (fewer when the stream ends
  // first), which tell whether the stream is a tar by the rule a file as
  // it is goes by: libarchive would take a stream that begins with a block
  // of zeros for an empty tar, and count nothing in it.
  std::string_view DecodeHead() {
    while (decodedHead_ < kPackingHeadSize) {
      CallHook();
      const std::size_t made =
          DecodeInto(decoded_.data() + decodedHead_, decoded_.size() - decodedHead_);
      if (made == 0) break;
      decodedHead_ += made;
    }
    return {decoded_.data(), decodedHead_};
  }

  // A tar ends at its end blocks, before the decoded stream does: the rest
  // is decoded too, so that a source cut short or damaged after them is
  // not taken as whole.
  void DrainDecoded() {
    if (!IsDecodedHere(packing_)) return;
    while (!NextDecoded().empty()) {
    }
  }

  // Decodes the next bytes of the source into `out`, at most `size`; 0 at
  // its end, and from then on.
  std::size_t DecodeInto(char* out, std::size_t size) {
    if (decodedEnded_) return 0;
    const std::size_t made = packing_ == Packing::kGzip ? DecodeStreams(*gzip_, out, size)
                             : packing_ == Packing::kXz ? DecodeStreams(*xz_, out, size)
                                                        : DecodeStreams(*zstd_, out, size);
    decodedEnded_ = made == 0;
    return made;
  }

  // The next bytes of gzip members, xz streams or zstd frames; the decoder
  // reads one after another and the padding between or after them itself.
  template <typename Decoder>
  std::size_t DecodeStreams(Decoder& decoder, char* out, std::size_t size) {
    for (;;) {
      if (codedIn_.empty() && RawLeft()) codedIn_ = NextRawPiece();
      const bool inputEnded = codedIn_.empty() && !RawLeft();
      const InflateStep step = decoder.Decode(codedIn_, out, size, inputEnded);
      codedIn_.remove_prefix(step.taken);
      if (step.made != 0) return step.made;
      if (step.memberEnded) return 0;
      if (step.taken != 0) continue;
      // Room for output and nothing taken: the decoder waits for input.
      if (!codedIn_.empty())
        RaiseDataError(std::string("corrupt ") + CompressionName(packing_) + " data");
      if (inputEnded)
        RaiseDataError(std::string("truncated ") + CompressionName(packing_) + " data");
    }
  }

  // Whether the source has bytes not yet given to a decoder.
  bool RawLeft() const noexcept { return headLeft_ != 0 || !sourceEnded_; }

  // A compressed source that libarchive's decoder did not take would be read
  // as it is, and an archive that its reader did not take likewise.
  void CheckDecoderTookHeader() const {
    const int format = library_->format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    if (packing_ == Packing::kZip && format != ARCHIVE_FORMAT_ZIP) {
      RaiseDataError("corrupt zip archive");
    }
    if (packing_ == Packing::kTar && format != ARCHIVE_FORMAT_TAR) {
      RaiseDataError("corrupt tar archive");
    }
    if (IsDecodedHere(packing_) || !IsCompression(packing_)) return;
    if (library_->filterCount(archive_) >= 2) return;
    const bool cutInHeader = sourceEnded_ && sourceSize_ < kShortestWholeHeader;
    RaiseDataError(std::string(cutInHeader ? "truncated " : "corrupt ") +
                   CompressionName(packing_) + " data");
  }

  bool IsMemberToCount(archive_entry* entry) const {
    return library_->entryFiletype(entry) == AE_IFREG && library_->entryHardlink(entry) == nullptr;
  }

  void StartMember(archive_entry* entry) {
    memberName_ = library_->entryPathname(entry) != nullptr ? library_->entryPathname(entry) : "";
    if (library_->entryIsDataEncrypted(entry) != 0) {
      RaiseDataError("encrypted " + ContainerName() + " member '" + memberName_ + "'");
    }
    inMember_ = true;
    position_ = 0;
    pendingSize_ = 0;
    pending_ = nullptr;
    knownSize_ = library_->entrySizeIsSet(entry) != 0 ? library_->entrySize(entry) : -1;
  }

  // The next bytes of the member, with the holes of a sparse one as zeros.
  std::string_view NextPiece() {
    CallHook();
    for (;;) {
      if (pending_ != nullptr) {
        if (position_ < pendingOffset_) return Zeros(pendingOffset_);
        const std::string_view piece(static_cast<const char*>(pending_), pendingSize_);
        pending_ = nullptr;
        position_ += static_cast<std::int64_t>(piece.size());
        return piece;
      }
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int result = library_->dataBlock(archive_, &block, &size, &offset);
      if (raised_) std::rethrow_exception(raised_);
      if (result == ARCHIVE_EOF) {
        if (position_ < knownSize_) return Zeros(knownSize_);
        inMember_ = false;
        return {};
      }
      if (result != ARCHIVE_OK) Fail();
      if (size == 0) continue;
      pending_ = block;
      pendingSize_ = size;
      pendingOffset_ = offset;
    }
  }

  std::string_view Zeros(std::int64_t upTo) {
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(upTo - position_, static_cast<std::int64_t>(kZeroRun)));
    position_ += static_cast<std::int64_t>(size);
    return {kZeros.data(), size};
  }

  std::string ContainerName() const {
    return (library_->format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP ? "zip"
                                                                                         : "tar";
  }

  // Raises what the read callback kept, or the error libarchive reported, in
  // plain words that name the format.
  [[noreturn]] void Fail() {
    if (raised_) std::rethrow_exception(raised_);
    const char* message = library_->errorString(archive_);
    const std::string text = Lowered(message != nullptr ? message : "");
    const int format = library_->format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    const bool inContainer = format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_TAR;
    if (inContainer && text.find("unsupported zip compression") != std::string::npos) {
      RaiseDataError("unsupported compression in zip member '" + memberName_ + "'");
    }
    if (inContainer && text.find("encrypt") != std::string::npos) {
      RaiseDataError("encrypted " + ContainerName() + " member '" + memberName_ + "'");
    }
    const char* state = SaysTruncated(message) ? "truncated " : "corrupt ";
    const bool namesContainer = text.find("zip") != std::string::npos ||
                                text.find("tar") != std::string::npos ||
                                text.find("damaged") != std::string::npos;
    if (inContainer && (namesContainer || !IsCompression(packing_))) {
      RaiseDataError(state + ContainerName() + " archive");
    }
    RaiseDataError(state + std::string(CompressionName(packing_)) + " data");
  }

  Pull pull_;
  std::optional<Seeking> seeking_;
  // The offset in the source just past the last byte pulled.
  std::uint64_t pulledTo_ = 0;
  // The raw read block; its first headLeft_ bytes are the head, not yet
  // given to the decoder.
  std::vector<char> raw_;
  std::size_t headLeft_ = 0;
  bool sourceEnded_ = false;
  std::uint64_t sourceSize_ = 0;
  Packing packing_ = Packing::kNone;

  // The compression decoded here: its decoder, the raw bytes not yet given
  // to it, and its output block.
  std::unique_ptr<GzipDecoder> gzip_;
  std::unique_ptr<XzDecoder> xz_;
  std::unique_ptr<ZstdDecoder> zstd_;
  std::string_view codedIn_;
  bool decodedEnded_ = false;
  std::vector<char> decoded_;
  // The decoded bytes at the start of decoded_ that DecodeHead looked at
  // and libarchive has yet to be given.
  std::size_t decodedHead_ = 0;
  ProgressHook onProgress_;

  // Loaded, and the reader made, by Open.
  const ArchiveLibrary* library_ = nullptr;
  archive* archive_ = nullptr;
  // What the read callback caught, raised again once libarchive has failed.
  std::exception_ptr raised_;
  // The error that ended the reading: every later call raises it again.
  std::exception_ptr failure_;
  bool finished_ = false;

  bool inMember_ = false;
  std::string memberName_;
  // Where the member's next byte is, its size when the archive says, and a
  // block libarchive gave that lies after a hole not yet given as zeros.
  std::int64_t position_ = 0;
  std::int64_t knownSize_ = -1;
  const void* pending_ = nullptr;
  std::size_t pendingSize_ = 0;
  std::int64_t pendingOffset_ = 0;
};

ArchiveInput::ArchiveInput(Pull pull)
    : state_(std::make_unique<State>(std::move(pull), std::nullopt)) {}

ArchiveInput::ArchiveInput(Pull pull, Seeking seeking)
    : state_(std::make_unique<State>(std::move(pull), std::move(seeking))) {}

ArchiveInput::~ArchiveInput() = default;

void ArchiveInput::CallBeforeEachBlock(ProgressHook onProgress) {
  state_->CallBeforeEachBlock(std::move(onProgress));
}

bool ArchiveInput::NextMember() { return state_->NextMember(); }

std::string_view ArchiveInput::Read() { return state_->Read(); }

}  // namespace quorvale
