// SPDX-License-Identifier: MIT
// A zip read by its central directory, every record checked before a member's bytes are given.
#include "zip_directory.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "quorvale/errors.h"
#include "read_buffer.h"

namespace quorvale {
namespace {

// Bytes asked of the source in one read, and the room of one decoded block.
constexpr std::size_t kBlockSize = 256 * 1024;

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLongestComment = 65535;

constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kDescriptorFollows = 0x0008;
constexpr std::uint16_t kStrongEncryption = 0x0040;
// The flags a local header must share with its directory entry: the ones
// that change how its data is read.
constexpr std::uint16_t kSharedFlags = kEncrypted | kDescriptorFollows | kStrongEncryption;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kZstd = 93;
constexpr std::uint16_t kXz = 95;
constexpr std::uint16_t kAesEncrypted = 99;

constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint32_t kNo32 = 0xffffffff;
constexpr std::uint16_t kNo16 = 0xffff;

// Deflate gives at most 258 bytes for the two bits of a length and a
// distance code, so no stream decodes to more than 1032 times its bytes; the
// spare bytes only spare an empty member the question.
constexpr std::uint64_t kDeflateRatio = 1032;
constexpr std::uint64_t kDeflateSpare = 8;

constexpr unsigned kUnixHost = 3;
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kFolderType = 0040000;
constexpr std::uint32_t kLinkType = 0120000;
constexpr std::uint32_t kDosFolder = 0x10;

// The longest target a link can name: Linux's PATH_MAX less its NUL.
constexpr std::uint64_t kLongestTarget = 4095;

// What a split zip of one part, or one once meant to be split, starts with
// before its first local header.
constexpr std::uint32_t kSpanningSignature = 0x08074b50;
constexpr std::uint32_t kSpannedOnceSignature = 0x30304b50;
constexpr std::uint64_t kSpanningSize = 4;

[[noreturn]] void Raise(std::string words) { throw EInOutError(kDataError, 0, std::move(words)); }
[[noreturn]] void RaiseCorrupt() { Raise("corrupt zip archive"); }
[[noreturn]] void RaiseTruncated() { Raise("truncated zip archive"); }
[[noreturn]] void RaiseOfMember(const char* before, const std::string& name, const char* after) {
  Raise(std::string(before) + "'" + name + "'" + after);
}

std::uint16_t U16(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t U32(const char* at) { return U16(at) | std::uint32_t{U16(at + 2)} << 16; }

std::uint64_t U64(const char* at) { return U32(at) | std::uint64_t{U32(at + 4)} << 32; }

// `a + b`, or a corrupt archive when it does not fit 64 bits.
std::uint64_t Sum(std::uint64_t a, std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) RaiseCorrupt();
  return a + b;
}

// The extra field `id` of `extra`, or null when it has none; a field that
// runs past the end ends the search, as writers that pad their extra fields
// leave such tails.
const char* FindExtra(std::string_view extra, std::uint16_t id, std::size_t& size) {
  while (extra.size() >= 4) {
    const std::uint16_t fieldId = U16(extra.data());
    const std::size_t fieldSize = U16(extra.data() + 2);
    if (fieldSize > extra.size() - 4) return nullptr;
    if (fieldId == id) {
      size = fieldSize;
      return extra.data() + 4;
    }
    extra.remove_prefix(4 + fieldSize);
  }
  return nullptr;
}

// Takes the next 8 bytes of a zip64 field into `value`; corrupt when the
// field has no more.
void TakeZip64(const char*& at, std::size_t& left, std::uint64_t& value) {
  if (left < 8) RaiseCorrupt();
  value = U64(at);
  at += 8;
  left -= 8;
}

// One entry of the central directory, its zip64 values resolved.
struct Entry {
  std::string name;
  std::uint16_t madeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t attributes = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;

  bool IsFolder() const {
    if (!name.empty() && name.back() == '/') return true;
    if ((attributes & kDosFolder) != 0) return true;
    return madeBy >> 8 == kUnixHost && (attributes >> 16 & kFileTypeMask) == kFolderType;
  }

  bool IsLink() const {
    return madeBy >> 8 == kUnixHost && (attributes >> 16 & kFileTypeMask) == kLinkType;
  }
};

// Reads exactly `size` bytes at `offset` in blocks; the source ending first
// is a truncated archive.
void ReadExactly(const ZipDirectory::RandomAccess& source, char* into, std::size_t size,
                 std::uint64_t offset) {
  if (offset > source.size || size > source.size - offset) RaiseTruncated();
  while (size > 0) {
    const std::size_t got = source.readAt(into, std::min(size, kBlockSize), offset);
    if (got == 0) RaiseTruncated();
    into += got;
    size -= got;
    offset += got;
  }
}

// The central directory from `begin` to `end`, an entry at a time, read in
// order through a buffer of one block, which holds any one entry whole.
class CentralReader {
 public:
  // `onProgress` (may be empty) runs before each block is read, as a
  // directory of millions of entries takes a while.
  CentralReader(const ZipDirectory::RandomAccess& source, const ProgressHook& onProgress,
                std::uint64_t begin, std::uint64_t end)
      : source_(source),
        onProgress_(onProgress),
        position_(begin),
        end_(end),
        buffer_(kBlockSize) {}

  // The next entry into `entry`; false at the directory's end.
  bool Next(Entry& entry) {
    if (position_ == end_) return false;
    const char* e = Bytes(kCentralSize);
    if (U32(e) != kCentralSignature) RaiseCorrupt();
    const std::size_t nameSize = U16(e + 28);
    const std::size_t extraSize = U16(e + 30);
    const std::size_t commentSize = U16(e + 32);
    entry.madeBy = U16(e + 4);
    entry.flags = U16(e + 8);
    entry.method = U16(e + 10);
    entry.crc = U32(e + 16);
    entry.compressedSize = U32(e + 20);
    entry.size = U32(e + 24);
    std::uint64_t disk = U16(e + 34);
    entry.attributes = U32(e + 38);
    entry.localOffset = U32(e + 42);
    e = Bytes(kCentralSize + nameSize + extraSize + commentSize);
    entry.name.assign(e + kCentralSize, nameSize);
    ResolveZip64(std::string_view(e + kCentralSize + nameSize, extraSize), entry, disk);
    if (disk != 0) RaiseCorrupt();
    position_ += kCentralSize + nameSize + extraSize + commentSize;
    return true;
  }

 private:
  // The next `size` bytes from the position, which must lie in the directory.
  const char* Bytes(std::size_t size) {
    if (size > end_ - position_) RaiseCorrupt();
    if (position_ < bufferStart_ || position_ + size > bufferStart_ + bufferFill_) {
      if (onProgress_) onProgress_();
      bufferFill_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, end_ - position_));
      ReadExactly(source_, buffer_.get(), bufferFill_, position_);
      bufferStart_ = position_;
    }
    return buffer_.get() + (position_ - bufferStart_);
  }

  // Takes the zip64 values of the fields that say they are there.
  static void ResolveZip64(std::string_view extra, Entry& entry, std::uint64_t& disk) {
    const bool wantsSize = entry.size == kNo32;
    const bool wantsCompressed = entry.compressedSize == kNo32;
    const bool wantsOffset = entry.localOffset == kNo32;
    const bool wantsDisk = disk == kNo16;
    if (!wantsSize && !wantsCompressed && !wantsOffset && !wantsDisk) return;
    std::size_t left = 0;
    const char* at = FindExtra(extra, kZip64Extra, left);
    if (at == nullptr) RaiseCorrupt();
    if (wantsSize) TakeZip64(at, left, entry.size);
    if (wantsCompressed) TakeZip64(at, left, entry.compressedSize);
    if (wantsOffset) TakeZip64(at, left, entry.localOffset);
    if (!wantsDisk) return;
    if (left < 4) RaiseCorrupt();
    disk = U32(at);
  }

  const ZipDirectory::RandomAccess& source_;
  const ProgressHook& onProgress_;
  std::uint64_t position_;
  std::uint64_t end_;
  ReadBuffer buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferFill_ = 0;
};

// Where the directory lies and how many entries it holds, as the end
// records state them.
struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  // Where the directory must end: the zip64 end record, or the end record.
  std::uint64_t end = 0;
};

// The end record (and zip64's) of the zip, checked against the source's
// size; no prefix before the zip is guessed at.
DirectoryPlace FindDirectory(const ZipDirectory::RandomAccess& source) {
  if (source.size < kEndSize) RaiseTruncated();
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(source.size, kEndSize + kLongestComment));
  const std::uint64_t tailStart = source.size - tailSize;
  const ReadBuffer tailBuffer(tailSize);
  ReadExactly(source, tailBuffer.get(), tailSize, tailStart);
  const std::string_view tail(tailBuffer.get(), tailSize);
  std::size_t at = tailSize - kEndSize + 1;
  bool sawSignature = false;
  bool commentRunsPast = false;
  bool found = false;
  while (!found && at-- > 0) {
    if (U32(tail.data() + at) != kEndSignature) continue;
    const std::size_t commentEnd = at + kEndSize + U16(tail.data() + at + 20);
    // bsdtar writing to a pipe pads its zip with zeros to a whole block.
    found = commentEnd <= tailSize &&
            std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(commentEnd), tail.end(),
                        [](char c) { return c == '\0'; });
    // Only the signature nearest the end says whether the file was cut.
    if (!sawSignature) commentRunsPast = commentEnd > tailSize;
    sawSignature = true;
  }
  if (!found && (!sawSignature || commentRunsPast)) RaiseTruncated();
  if (!found) RaiseCorrupt();
  const char* end = tail.data() + at;
  const std::uint64_t endOffset = tailStart + at;
  DirectoryPlace place{U32(end + 16), U32(end + 12), U16(end + 10), endOffset};
  const bool oneDisk = U16(end + 4) == 0 && U16(end + 6) == 0 && U16(end + 8) == U16(end + 10);
  char locator[kLocatorSize] = {};
  if (endOffset >= kLocatorSize) {
    ReadExactly(source, locator, kLocatorSize, endOffset - kLocatorSize);
  }
  if (U32(locator) != kLocatorSignature) {
    if (!oneDisk) RaiseCorrupt();
    // Info-ZIP's zip -fz writing to a pipe defers the offset to a zip64 end
    // record that it never writes; the directory can then only lie where it
    // ends, at the end record.
    if (place.offset == kNo32 && place.size <= endOffset) place.offset = endOffset - place.size;
    return place;
  }
  const std::uint64_t locatorOffset = endOffset - kLocatorSize;
  if (U32(locator + 4) != 0 || U32(locator + 16) > 1) RaiseCorrupt();
  const std::uint64_t zip64Offset = U64(locator + 8);
  if (zip64Offset > locatorOffset || locatorOffset - zip64Offset < kZip64EndSize) RaiseCorrupt();
  char record[kZip64EndSize];
  ReadExactly(source, record, kZip64EndSize, zip64Offset);
  if (U32(record) != kZip64EndSignature) RaiseCorrupt();
  if (Sum(Sum(zip64Offset, 12), U64(record + 4)) != locatorOffset) RaiseCorrupt();
  if (U32(record + 16) != 0 || U32(record + 20) != 0 || U64(record + 24) != U64(record + 32)) {
    RaiseCorrupt();
  }
  // The plain end record either defers to zip64's or states the same.
  const auto agrees = [](std::uint64_t plain, std::uint64_t wide, std::uint64_t none) {
    return plain == none || plain == wide;
  };
  const DirectoryPlace wide{U64(record + 48), U64(record + 40), U64(record + 32), zip64Offset};
  if (!agrees(place.offset, wide.offset, kNo32) || !agrees(place.size, wide.size, kNo32) ||
      !agrees(place.entries, wide.entries, kNo16)) {
    RaiseCorrupt();
  }
  return wide;
}

// A zip member's lzma data: the 4-byte version and size of its properties,
// the 5 bytes of properties, then raw LZMA1 data that ends at the member's
// size or at an end marker there.
class ZipLzmaDecoder final : public StreamDecoder {
 public:
  ZipLzmaDecoder(std::string name, std::uint64_t size, const DecoderLimits& limits)
      : name_(std::move(name)), size_(size), limits_(limits) {}

  ~ZipLzmaDecoder() override {
    lzma_end(&stream_);
    std::free(options_);
  }

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    while (header_.size() < kHeaderSize && step.taken < in.size()) {
      header_.push_back(in[step.taken++]);
    }
    if (header_.size() < kHeaderSize) return step;
    if (!started_) Start();
    in.remove_prefix(step.taken);
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = outSize;
    const lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
    step.taken += in.size() - stream_.avail_in;
    step.made = outSize - stream_.avail_out;
    if (result == LZMA_STREAM_END) {
      step.ended = true;
      return step;
    }
    if (result == LZMA_OK || result == LZMA_BUF_ERROR) return step;
    RaiseOfMember("corrupt zip member ", name_, "");
  }

 private:
  static constexpr std::size_t kHeaderSize = 9;

  void Start() {
    started_ = true;
    if (U16(header_.data() + 2) != 5) RaiseOfMember("corrupt zip member ", name_, "");
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr,
                               reinterpret_cast<const std::uint8_t*>(header_.data() + 4),
                               5) != LZMA_OK) {
      RaiseOfMember("corrupt zip member ", name_, "");
    }
    options_ = static_cast<lzma_options_lzma*>(filters[0].options);
    // The size is known from the directory, so the data may end there with
    // or without a marker.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options_->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options_->ext_size_low = static_cast<std::uint32_t>(size_);
    options_->ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
    const std::uint64_t needs = lzma_raw_decoder_memusage(filters);
    if (needs > limits_.memoryLimit)
      Raise("lzma data that needs " + MemoryWords(needs) + " of memory");
    if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) {
      RaiseOfMember("corrupt zip member ", name_, "");
    }
  }

  std::string name_;
  std::uint64_t size_;
  DecoderLimits limits_;
  std::string header_;
  bool started_ = false;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  lzma_options_lzma* options_ = nullptr;
};

}  // namespace

class ZipDirectory::State {
 public:
  State(RandomAccess source, DecoderLimits limits, ProgressHook onProgress)
      : source_(std::move(source)), limits_(limits), onProgress_(std::move(onProgress)) {}

  void ReadMemberAt(const ZipMemberPlace& member) {
    alone_ = true;
    member_ = Entry{};
    member_.name = member.name;
    member_.method = member.method;
    member_.crc = member.crc;
    member_.compressedSize = member.compressedSize;
    member_.size = member.size;
    dataEnd_ = member.dataEnd;
    StartData();
  }

  bool NextMember() {
    if (alone_) {
      decoder_.reset();
      ended_ = true;
      return false;
    }
    if (!reader_) Open();
    decoder_.reset();
    ended_ = true;
    // Folders and links are checked as far as a file is, so that a damaged
    // attribute cannot make a file pass unread.
    while (reader_->Next(member_)) {
      if (member_.IsFolder()) {
        CheckFolder();
        continue;
      }
      StartMember();
      if (!member_.IsLink()) return true;
      CheckLink();
    }
    member_ = Entry{};
    return false;
  }

  const std::string& MemberName() const { return member_.name; }

  ZipMemberPlace MemberPlace() const {
    return {member_.name,           member_.method, member_.crc,
            member_.compressedSize, member_.size,   dataEnd_};
  }

  std::string_view Read() {
    if (ended_) return {};
    if (onProgress_) onProgress_();
    if (member_.method == kStored) return ReadStored();
    return ReadDecoded();
  }

 private:
  // Finds the directory and checks all of it: its place, each entry, that
  // no two entries share a local header, and that the first member starts
  // the zip.
  void Open() {
    place_ = FindDirectory(source_);
    if (place_.offset > place_.end || place_.end - place_.offset != place_.size) RaiseCorrupt();
    offsets_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(place_.entries, place_.size / kCentralSize)));
    CentralReader reader(source_, onProgress_, place_.offset, place_.end);
    Entry entry;
    while (reader.Next(entry)) {
      if (offsets_.size() == place_.entries) RaiseCorrupt();
      if (entry.localOffset > place_.offset || place_.offset - entry.localOffset < kLocalSize) {
        RaiseCorrupt();
      }
      offsets_.push_back(entry.localOffset);
    }
    if (offsets_.size() != place_.entries) RaiseCorrupt();
    std::sort(offsets_.begin(), offsets_.end());
    const auto shared = std::adjacent_find(offsets_.begin(), offsets_.end());
    if (shared != offsets_.end()) RaiseOverlap(*shared, nullptr);
    const std::uint64_t first = offsets_.empty() ? place_.offset : offsets_.front();
    if (first != 0 && (first != kSpanningSize || !StartsWithSpanningMarker())) RaiseCorrupt();
    reader_.emplace(source_, onProgress_, place_.offset, place_.end);
  }

  // Whether the zip's first 4 bytes are a marker of spanning, which the
  // first local header then follows.
  bool StartsWithSpanningMarker() const {
    char marker[kSpanningSize];
    ReadExactly(source_, marker, kSpanningSize, 0);
    return U32(marker) == kSpanningSignature || U32(marker) == kSpannedOnceSignature;
  }

  // Names the first two entries whose local header is at `offset`, or the
  // one there that is not `first`.
  [[noreturn]] void RaiseOverlap(std::uint64_t offset, const std::string* first) {
    CentralReader reader(source_, onProgress_, place_.offset, place_.end);
    std::vector<std::string> names;
    if (first != nullptr) names.push_back(*first);
    Entry entry;
    while (names.size() < 2 && reader.Next(entry)) {
      if (entry.localOffset == offset) names.push_back(entry.name);
    }
    if (names.size() < 2) RaiseOfMember("zip member ", names.at(0), " overlaps another");
    Raise("zip members '" + names[0] + "' and '" + names[1] + "' overlap");
  }

  // Checks the current member against what its data can hold and against
  // its local header, and sets its reading up.
  void StartMember() {
    const Entry& m = member_;
    if ((m.flags & (kEncrypted | kStrongEncryption)) != 0 || m.method == kAesEncrypted) {
      RaiseOfMember("encrypted zip member ", m.name, "");
    }
    if (m.method != kStored && m.method != kDeflated && m.method != kBzip2 && m.method != kLzma &&
        m.method != kZstd && m.method != kXz) {
      RaiseOfMember("unsupported compression in zip member ", m.name, "");
    }
    const bool overClaims =
        (m.method == kStored && m.size != m.compressedSize) ||
        (m.method == kDeflated &&
         m.compressedSize <
             (std::numeric_limits<std::uint64_t>::max() - kDeflateSpare) / kDeflateRatio &&
         m.size > m.compressedSize * kDeflateRatio + kDeflateSpare);
    if (overClaims) RaiseOfMember("zip member ", m.name, " claims more than its data can hold");
    dataEnd_ = PlaceMember();
    StartData();
  }

  // Sets the reading of the current member's data up, from its start.
  void StartData() {
    rawLeft_ = member_.compressedSize;
    made_ = 0;
    crc_ = crc32(0, nullptr, 0);
    in_ = {};
    ended_ = false;
    decoder_ = MakeDecoder();
  }

  // A folder holds nothing: data in one is damage, perhaps of a file's
  // attributes.
  void CheckFolder() {
    if (member_.size != 0 || member_.compressedSize != 0) RaiseCorrupt();
    PlaceMember();
  }

  // Reads the current link's data whole; corrupt unless it can name a
  // target, as a file whose mode was damaged into a link's seldom can.
  void CheckLink() {
    if (member_.size > kLongestTarget) RaiseCorruptMember();
    for (std::string_view block = Read(); !block.empty(); block = Read()) {
      if (block.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        RaiseCorruptMember();
      }
    }
  }

  // Checks the current member's local header, and that it ends, data
  // descriptor and all, where the next member starts or, after the last,
  // where the directory does: bytes in between could hide a member, or a
  // second directory in front of this one. The offset where its data ends.
  std::uint64_t PlaceMember() {
    const Entry& m = member_;
    const std::uint64_t dataEnd = Sum(ReadLocalHeader(), m.compressedSize);
    const auto next = std::upper_bound(offsets_.begin(), offsets_.end(), m.localOffset);
    const std::uint64_t wantedEnd = next == offsets_.end() ? place_.offset : *next;
    const std::uint64_t memberEnd = Sum(dataEnd, DescriptorSize(dataEnd, wantedEnd));
    if (memberEnd > wantedEnd && next != offsets_.end()) RaiseOverlap(*next, &m.name);
    if (memberEnd != wantedEnd) RaiseCorrupt();
    return dataEnd;
  }

  // Checks the local header against the directory's entry; the offset of
  // the member's data.
  std::uint64_t ReadLocalHeader() {
    const Entry& m = member_;
    char fixed[kLocalSize];
    ReadExactly(source_, fixed, kLocalSize, m.localOffset);
    if (U32(fixed) != kLocalSignature || U16(fixed + 8) != m.method ||
        (U16(fixed + 6) & kSharedFlags) != (m.flags & kSharedFlags)) {
      RaiseCorrupt();
    }
    const std::size_t nameSize = U16(fixed + 26);
    const std::size_t extraSize = U16(fixed + 28);
    const std::uint64_t dataStart = m.localOffset + kLocalSize + nameSize + extraSize;
    if (dataStart > place_.offset || nameSize != m.name.size()) RaiseCorrupt();
    std::string rest(nameSize + extraSize, '\0');
    ReadExactly(source_, rest.data(), rest.size(), m.localOffset + kLocalSize);
    if (std::string_view(rest).substr(0, nameSize) != m.name) RaiseCorrupt();
    std::uint64_t compressedSize = U32(fixed + 18);
    std::uint64_t size = U32(fixed + 22);
    std::size_t zip64Size = 0;
    const char* zip64 = FindExtra(std::string_view(rest).substr(nameSize), kZip64Extra, zip64Size);
    localZip64_ = zip64 != nullptr;
    if (compressedSize == kNo32 || size == kNo32) {
      // A local zip64 field holds both sizes, whichever said it was there.
      if (zip64 == nullptr || zip64Size < 16) RaiseCorrupt();
      if (size == kNo32) size = U64(zip64);
      if (compressedSize == kNo32) compressedSize = U64(zip64 + 8);
    }
    if ((m.flags & kDescriptorFollows) != 0) return dataStart;
    if (U32(fixed + 14) != m.crc || compressedSize != m.compressedSize || size != m.size) {
      RaiseCorrupt();
    }
    return dataStart;
  }

  // The bytes of the data descriptor at `at` when the member has one, its
  // CRC-32 and sizes checked against the directory's: with or without its
  // signature, with sizes of 8 bytes or of 4. Of the readings that match,
  // the one that ends at `wantedEnd`, as small sizes of 8 bytes also read
  // as sizes of 4; else the likeliest, sizes of 8 bytes after a local zip64
  // field.
  std::size_t DescriptorSize(std::uint64_t at, std::uint64_t wantedEnd) {
    const Entry& m = member_;
    if ((m.flags & kDescriptorFollows) == 0) return 0;
    if (at > place_.offset) RaiseCorrupt();
    char bytes[24] = {};
    const std::size_t have =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, place_.offset - at));
    ReadExactly(source_, bytes, have, at);
    const bool hasSignature = have >= 4 && U32(bytes) == kDescriptorSignature;
    const auto matches = [&](std::size_t signature, std::size_t width) {
      if (signature + 4 + 2 * width > have) return false;
      const char* d = bytes + signature;
      const std::uint64_t compressed = width == 8 ? U64(d + 4) : U32(d + 4);
      const std::uint64_t size = width == 8 ? U64(d + 12) : U32(d + 8);
      return U32(d) == m.crc && compressed == m.compressedSize && size == m.size;
    };
    const std::size_t first = localZip64_ ? 8 : 4;
    std::size_t likeliest = 0;
    for (const std::size_t signature : {std::size_t{4}, std::size_t{0}}) {
      if (signature == 4 && !hasSignature) continue;
      for (const std::size_t width : {first, 12 - first}) {
        if (!matches(signature, width)) continue;
        const std::size_t size = signature + 4 + 2 * width;
        if (at + size == wantedEnd) return size;
        if (likeliest == 0) likeliest = size;
      }
    }
    if (likeliest == 0) RaiseCorrupt();
    return likeliest;
  }

  std::unique_ptr<StreamDecoder> MakeDecoder() const {
    switch (member_.method) {
      case kDeflated:
        return MakeRawDeflateDecoder();
      case kBzip2:
        return MakeStreamDecoder(Packing::kBzip2, limits_);
      case kZstd:
        return MakeStreamDecoder(Packing::kZstd, limits_);
      case kXz:
        return MakeStreamDecoder(Packing::kXz, limits_);
      case kLzma:
        return std::make_unique<ZipLzmaDecoder>(member_.name, member_.size, limits_);
      default:
        return nullptr;
    }
  }

  std::string_view ReadStored() {
    if (rawLeft_ == 0) return End();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, rawLeft_));
    if (!block_) block_ = ReadBuffer(kBlockSize);
    ReadExactly(source_, block_.get(), n, DataOffset());
    rawLeft_ -= n;
    made_ += n;
    Checksum(block_.get(), n);
    return std::string_view(block_.get(), n);
  }

  std::string_view ReadDecoded() {
    if (!block_) block_ = ReadBuffer(kBlockSize);
    for (;;) {
      if (in_.empty() && rawLeft_ > 0) Pull();
      const bool inputEnded = rawLeft_ == 0;
      // One byte of room past the claimed size, so that a member that makes
      // more is seen to.
      const std::uint64_t left = member_.size - made_;
      const std::size_t room = left >= kBlockSize ? kBlockSize : static_cast<std::size_t>(left) + 1;
      const DecodeStep step = Decode(room, inputEnded);
      in_.remove_prefix(step.taken);
      if (step.made > 0) {
        made_ += step.made;
        if (made_ > member_.size) RaiseCorruptMember();
        Checksum(block_.get(), step.made);
        if (step.ended) CheckEnd();
        ended_ = step.ended;
        return std::string_view(block_.get(), step.made);
      }
      if (step.ended) return End();
      if (step.taken == 0 && (!in_.empty() || inputEnded)) RaiseCorruptMember();
    }
  }

  // A step of the decoder; its data errors name the member, as the
  // format's name alone does not say which of the zip's is damaged.
  DecodeStep Decode(std::size_t room, bool inputEnded) {
    try {
      return decoder_->Decode(in_, block_.get(), room, inputEnded);
    } catch (const EInOutError& error) {
      if (error.IoCode() == kDataError && error.Detail().starts_with("corrupt ")) {
        RaiseCorruptMember();
      }
      throw;
    }
  }

  // The next raw bytes of the member's data into the input.
  void Pull() {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, rawLeft_));
    if (!raw_) raw_ = ReadBuffer(kBlockSize);
    ReadExactly(source_, raw_.get(), n, DataOffset());
    rawLeft_ -= n;
    in_ = std::string_view(raw_.get(), n);
  }

  std::uint64_t DataOffset() const { return dataEnd_ - rawLeft_; }

  void Checksum(const char* bytes, std::size_t size) {
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size));
  }

  // The member's data must end where its compressed size says, with its
  // size and CRC-32.
  void CheckEnd() {
    if (!in_.empty() || rawLeft_ > 0 || made_ != member_.size || crc_ != member_.crc) {
      RaiseCorruptMember();
    }
  }

  std::string_view End() {
    CheckEnd();
    ended_ = true;
    return {};
  }

  [[noreturn]] void RaiseCorruptMember() const {
    RaiseOfMember("corrupt zip member ", member_.name, "");
  }

  RandomAccess source_;
  DecoderLimits limits_;
  ProgressHook onProgress_;
  DirectoryPlace place_;
  std::vector<std::uint64_t> offsets_;
  std::optional<CentralReader> reader_;
  Entry member_;
  bool localZip64_ = false;
  std::unique_ptr<StreamDecoder> decoder_;
  std::uint64_t dataEnd_ = 0;
  std::uint64_t rawLeft_ = 0;
  std::uint64_t made_ = 0;
  unsigned long crc_ = 0;
  std::string_view in_;
  // The member's raw bytes and what they decode to, a block each, made when
  // a member first needs them.
  ReadBuffer raw_;
  ReadBuffer block_;
  bool ended_ = true;
  // Reads members given by their places (ReadMemberAt), with no directory.
  bool alone_ = false;
};

ZipDirectory::ZipDirectory(RandomAccess source, DecoderLimits limits, ProgressHook onProgress)
    : state_(std::make_unique<State>(std::move(source), limits, std::move(onProgress))) {}

ZipDirectory::~ZipDirectory() = default;

bool ZipDirectory::NextMember() { return state_->NextMember(); }

const std::string& ZipDirectory::MemberName() const { return state_->MemberName(); }

ZipMemberPlace ZipDirectory::MemberPlace() const { return state_->MemberPlace(); }

void ZipDirectory::ReadMemberAt(const ZipMemberPlace& member) { state_->ReadMemberAt(member); }

std::string_view ZipDirectory::Read() { return state_->Read(); }

}  // namespace quorvale
