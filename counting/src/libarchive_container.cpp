// SPDX-License-Identifier: MIT
// An archive layer read through libarchive, with the checks of our own that
// libarchive does not make: headers where the last member ended, an end
// where the format puts one, and nothing after it but padding.
#include "libarchive_container.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "archive_library.h"
#include "byte_fields.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"
#include "read_buffer.h"

namespace quorvale {
namespace {

// What a hole of a sparse member is given as: zeros hold no line start and
// no 26, so one stands for any number of them.
constexpr char kHole[1] = {'\0'};

[[noreturn]] void RaiseDataError(std::string words) {
  throw EInOutError(kDataError, 0, std::move(words));
}

// The size an archive states for itself, from its first bytes (`prefix`):
// a 7z's end header, a cab's own size field, an ISO 9660 volume's blocks;
// none for a format that states none, or a prefix too short to tell.
std::optional<std::uint64_t> StatedSize(Packing format, std::string_view prefix) {
  const auto little = [prefix](std::size_t at, std::size_t size) {
    return LittleEndian(prefix, at, size);
  };
  constexpr std::size_t kIsoVolume = 32 * 1024;
  switch (format) {
    case Packing::k7z: {
      if (prefix.size() < 32) return std::nullopt;
      const std::uint64_t offset = little(12, 8);
      const std::uint64_t size = little(20, 8);
      constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 2;
      if (offset > kMost || size > kMost) return std::nullopt;
      return 32 + offset + size;
    }
    case Packing::kCab:
      if (prefix.size() < 12) return std::nullopt;
      return little(8, 4);
    case Packing::kIso9660:
      if (prefix.size() < kIsoVolume + 130) return std::nullopt;
      return little(kIsoVolume + 80, 4) * little(kIsoVolume + 128, 2);
    default:
      return std::nullopt;
  }
}

// Whether an ar member of this name is the archive's own table, which
// libarchive gives as a member: the symbol table ("/", "/SYM64/", BSD's
// "__.SYMDEF"), and GNU's table of the names too long for a header ("//").
bool IsArTable(const char* name) noexcept {
  if (name == nullptr) return false;
  const std::string_view n(name);
  return n == "/" || n == "//" || n == "/SYM64/" || n == "__.SYMDEF" || n == "__.SYMDEF SORTED";
}

// libarchive converts each name an archive stores as characters (a 7z's
// and a Joliet image's UTF-16, a pax header's UTF-8) to those of the
// thread's locale; under C, which the programs keep, every one past ASCII
// would be lost. The calls that read headers run under C.UTF-8 instead:
// such names come out as UTF-8, and those an archive stores as bytes alone
// (a tar's, a zip's, a cpio's) stay those bytes, as under any locale.
class NamesInUtf8 {
 public:
  NamesInUtf8() noexcept : previous_(Utf8() != nullptr ? uselocale(Utf8()) : nullptr) {}
  ~NamesInUtf8() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  NamesInUtf8(const NamesInUtf8&) = delete;
  NamesInUtf8& operator=(const NamesInUtf8&) = delete;

 private:
  // Made once and never freed; null where the system has no C.UTF-8.
  static locale_t Utf8() noexcept {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return utf8;
  }

  locale_t previous_;
};

// The zip compression methods libarchive decodes: stored, deflate, bzip2,
// lzma, xz, PPMd; 99 is AES, told as encrypted.
bool IsZipMethodRead(unsigned method) noexcept {
  return method == 0 || method == 8 || method == 12 || method == 14 || method == 95 ||
         method == 98 || method == 99;
}

// An archive read through libarchive, from the layer below it, with only
// its own format's reader on: nothing is decoded by libarchive's filters
// (every compression is a layer of its own), and no program is started.
class LibarchiveContainer final : public Container, private Blocks {
 public:
  /// `movable`: the raw source, for a format read by moving in it when it
  /// is the first layer (else null).
  LibarchiveContainer(Packing format, Blocks& input, RawBlocks* movable,
                      const DecoderLimits& limits, const ProgressHook& onProgress)
      : format_(format),
        input_(input),
        movable_(movable),
        limits_(limits),
        onProgress_(onProgress) {}

  ~LibarchiveContainer() override {
    if (archive_ != nullptr) library_->readFree(archive_);
  }
  LibarchiveContainer(const LibarchiveContainer&) = delete;
  LibarchiveContainer& operator=(const LibarchiveContainer&) = delete;

  bool NextMember() override {
    if (archive_ == nullptr) Open();
    inMember_ = false;
    for (;;) {
      archive_entry* entry = nullptr;
      const int result = [&] {
        const NamesInUtf8 names;
        return library_->nextHeader(archive_, &entry);
      }();
      if (raised_) std::rethrow_exception(raised_);
      if (result == ARCHIVE_EOF) {
        CheckEnd();
        return false;
      }
      // A header that does not add up, which libarchive would pass over to
      // the next good one.
      if (result == ARCHIVE_RETRY) {
        RaiseDataError("damaged " + Name() + " header in member " + std::to_string(entries_ + 1));
      }
      if (result < ARCHIVE_WARN) Fail(false);
      if (result == ARCHIVE_WARN) Warned();
      ++entries_;
      CheckHeaderStart();
      if (IsFile(entry)) {
        StartMember(entry);
        return true;
      }
    }
  }

  Blocks& Member() override { return *this; }
  const std::string& MemberName() const override { return memberName_; }

 private:
  // The next bytes of the current member, with each hole of a sparse one
  // as one zero byte.
  std::string_view Next() override {
    if (!inMember_) return {};
    if (onProgress_) onProgress_();
    for (;;) {
      if (pending_ != nullptr) {
        if (position_ < pendingOffset_) {
          position_ = pendingOffset_;
          return {kHole, sizeof kHole};
        }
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
        inMember_ = false;
        // A sparse tar member may end in a hole.
        if (format_ == Packing::kTar && position_ < knownSize_) {
          position_ = knownSize_;
          return {kHole, sizeof kHole};
        }
        return {};
      }
      // A warning here is a check that failed (a zip member's CRC).
      if (result != ARCHIVE_OK) Fail(true);
      if (size == 0) continue;
      pending_ = block;
      pendingSize_ = size;
      pendingOffset_ = offset;
    }
  }

  std::string Name() const { return PackingName(format_); }

  // A regular file that is not a hard link to one met before; ar stores
  // only permissions, no type, and its own tables as members.
  bool IsFile(archive_entry* entry) const {
    const auto type = library_->entryFiletype(entry);
    const bool file = type == AE_IFREG || (type == 0 && format_ == Packing::kAr);
    if (!file) return false;
    if (format_ == Packing::kAr) return !IsArTable(library_->entryPathname(entry));
    if (library_->entryHardlink(entry) == nullptr) return true;
    // The newc and crc forms of cpio hold a file's data once, with the last
    // of its links, which libarchive gives as a link to the first: the
    // links before it were empty.
    return format_ == Packing::kCpio && newcCpio_ && library_->entrySizeIsSet(entry) != 0 &&
           library_->entrySize(entry) > 0;
  }

  void Open() {
    if (format_ == Packing::k7z && movable_ == nullptr) {
      RaiseDataError(
          "7z archive in a pipe or inside another packing, which can only be read "
          "from a file of its own");
    }
    library_ = &ArchiveLibrary::Get();
    archive_ = library_->readNew();
    if (archive_ == nullptr) throw EOutOfMemory();
    SupportFormat();
    if (movable_ != nullptr) {
      movable_->MoveTo(0);
      library_->setSeekCallback(archive_, &LibarchiveContainer::Seek);
    }
    keptTail_ = format_ == Packing::kZip ? kZipTail : kHeaderTail;
    const NamesInUtf8 names;
    if (library_->open(archive_, this, nullptr, &LibarchiveContainer::Supply, nullptr) !=
        ARCHIVE_OK) {
      Fail(false);
    }
  }

  void SupportFormat() {
    const ArchiveLibrary& l = *library_;
    switch (format_) {
      case Packing::kZip:
        l.supportFormatZipStreamable(archive_);
        return;
      case Packing::kTar:
        l.supportFormatTar(archive_);
        return;
      case Packing::k7z:
        l.supportFormat7zip(archive_);
        return;
      case Packing::kIso9660:
        l.supportFormatIso9660(archive_);
        return;
      case Packing::kCpio:
        l.supportFormatCpio(archive_);
        return;
      case Packing::kAr:
        l.supportFormatAr(archive_);
        return;
      case Packing::kXar:
        l.supportFormatXar(archive_);
        return;
      case Packing::kCab:
        l.supportFormatCab(archive_);
        return;
      case Packing::kLha:
        l.supportFormatLha(archive_);
        return;
      case Packing::kWarc:
        l.supportFormatWarc(archive_);
        return;
      case Packing::kRar:
        l.supportFormatRar(archive_);
        return;
      case Packing::kRar5:
        l.supportFormatRar5(archive_);
        return;
      default:
        RaiseDataError("corrupt " + Name() + " archive");
    }
  }

  // libarchive's read callback: must never let an exception through its C
  // frames, so it keeps what was raised for the caller to raise again.
  static la_ssize_t Supply(archive* archive, void* self, const void** block) noexcept {
    auto* container = static_cast<LibarchiveContainer*>(self);
    try {
      container->CheckReadAhead();
      const std::string_view piece = container->NextInput();
      *block = piece.data();
      return static_cast<la_ssize_t>(piece.size());
    } catch (...) {
      container->raised_ = std::current_exception();
      container->library_->setError(archive, EIO, "read failed");
      return ARCHIVE_FATAL;
    }
  }

  // libarchive copies what it reads ahead of where it stands into a buffer
  // of its own, as far as a header's lengths say, so that a small source
  // whose header claims gigabytes (a cpio name, say) would make it take
  // that much memory: it may read ahead within the memory limit.
  void CheckReadAhead() const {
    const std::uint64_t given = blockStart_ + block_.size();
    const auto consumed = static_cast<std::uint64_t>(library_->filterBytes(archive_, 0));
    if (given > consumed && given - consumed > limits_.memoryLimit) {
      RaiseDataError(Name() + " header that needs more than " + MemoryWords(limits_.memoryLimit) +
                     " of memory");
    }
  }

  // The next block of the layer below, keeping the end of the blocks before
  // it, where libarchive may still be reading, for the checks of headers.
  std::string_view NextInput() {
    if (block_.size() >= keptTail_) {
      tail_.assign(block_.data() + block_.size() - keptTail_, keptTail_);
    } else {
      tail_.append(block_);
      if (tail_.size() > keptTail_) tail_.erase(0, tail_.size() - keptTail_);
    }
    tailStart_ = blockStart_ + block_.size() - tail_.size();
    blockStart_ += block_.size();
    block_ = movable_ != nullptr ? movable_->Next() : input_.Next();
    // The archive's first bytes, where its own size may be stated.
    if (blockStart_ == prefix_.size() && prefix_.size() < kPrefixSize) {
      prefix_.append(block_.substr(0, kPrefixSize - prefix_.size()));
    }
    inputEnded_ = block_.empty();
    return block_;
  }

  // libarchive's seek callback, for a format that moves in the raw source.
  static la_int64_t Seek(archive* archive, void* self, la_int64_t offset, int whence) noexcept {
    auto* container = static_cast<LibarchiveContainer*>(self);
    try {
      RawBlocks& raw = *container->movable_;
      const auto size = static_cast<la_int64_t>(
          std::min<std::uint64_t>(raw.Size(), std::numeric_limits<la_int64_t>::max()));
      const la_int64_t from = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<la_int64_t>(raw.Position())
                                                   : size;
      if (offset < -from ||
          (offset > 0 && from > std::numeric_limits<la_int64_t>::max() - offset)) {
        return ARCHIVE_FATAL;
      }
      raw.MoveTo(static_cast<std::uint64_t>(from + offset));
      container->block_ = {};
      container->tail_.clear();
      container->blockStart_ = container->tailStart_ = raw.Position();
      container->inputEnded_ = false;
      return from + offset;
    } catch (...) {
      container->raised_ = std::current_exception();
      container->library_->setError(archive, EIO, "seek failed");
      return ARCHIVE_FATAL;
    }
  }

  // The bytes given to libarchive from `offset`, at most `size`, as far as
  // they are still held here (the kept tail runs into the current block);
  // empty when they are not.
  std::string_view HeldFrom(std::uint64_t offset, std::size_t size) {
    if (offset < tailStart_ || offset > blockStart_ + block_.size()) return {};
    if (offset >= blockStart_) {
      return block_.substr(static_cast<std::size_t>(offset - blockStart_), size);
    }
    held_.assign(tail_, static_cast<std::size_t>(offset - tailStart_));
    if (held_.size() < size) held_.append(block_.substr(0, size - held_.size()));
    held_.resize(std::min(held_.size(), size));
    return held_;
  }

  // libarchive finds a zip's or a cpio's next member by its signature,
  // passing over whatever bytes do not begin one: each must begin where the
  // last ended.
  void CheckHeaderStart() {
    if (format_ != Packing::kZip && format_ != Packing::kCpio) return;
    const auto at = static_cast<std::uint64_t>(library_->headerPosition(archive_));
    if (format_ == Packing::kCpio) {
      CheckCpioHeader(at, entries_);
      return;
    }
    using namespace std::string_view_literals;
    const std::string_view held = HeldFrom(at, 30);
    const bool spanned =
        at == 0 && (held.starts_with("PK\x07\x08"sv) || held.starts_with("PK00"sv));
    const std::string_view header = spanned ? held.substr(4) : held;
    if (!header.starts_with("PK\x03\x04"sv)) {
      RaiseDataError("damaged zip header in member " + std::to_string(entries_));
    }
    if (header.size() >= 10) {
      const unsigned method = static_cast<unsigned char>(header[8]) |
                              static_cast<unsigned>(static_cast<unsigned char>(header[9])) << 8;
      unsupportedMethod_ = !IsZipMethodRead(method);
    }
    // The name as stored: libarchive drops one that its flag calls UTF-8
    // and that is not.
    localName_.reset();
    if (header.size() < 30) return;
    const auto nameSize = static_cast<std::size_t>(LittleEndian(header, 26, 2));
    const std::string_view name = HeldFrom(at + (spanned ? 4 : 0) + 30, nameSize);
    if (name.size() == nameSize) localName_.emplace(name);
  }

  // libarchive passes over a cpio header that is not all digits to the next
  // one it finds: each must be whole where the last member ended (a header
  // of the binary forms has no digits to check).
  void CheckCpioHeader(std::uint64_t at, std::uint64_t member) {
    const std::string_view magic = HeldFrom(at, 6);
    const bool odc = magic == "070707";
    newcCpio_ = magic == "070701" || magic == "070702";
    const bool binary = magic.starts_with("\xc7\x71") || magic.starts_with("\x71\xc7");
    const std::size_t size = odc ? 76 : 110;
    const std::string_view header = HeldFrom(at, size);
    const std::string_view digits = odc ? "01234567" : "0123456789abcdefABCDEF";
    const bool whole = binary || ((odc || newcCpio_) && header.size() == size &&
                                  header.find_first_not_of(digits, 6) == std::string_view::npos);
    if (!whole) RaiseDataError("damaged cpio header in member " + std::to_string(member));
  }

  // The checks at the archive's end, and of what follows it in its layer.
  void CheckEnd() {
    const auto at = static_cast<std::uint64_t>(library_->headerPosition(archive_));
    const auto consumed = static_cast<std::uint64_t>(library_->filterBytes(archive_, 0));
    switch (format_) {
      case Packing::kTar:
        // An archive ends at a block of zeros (two, as tar writes them); a
        // source that ends without one was cut short.
        if (consumed < at + 512) RaiseDataError("truncated tar archive");
        // After them, tar pads to its record size with zeros; anything else
        // is not part of this archive, and would not be counted.
        CheckZerosFrom(consumed);
        return;
      case Packing::kCpio:
        // The last header is the trailer's, padded with zeros.
        CheckCpioHeader(at, entries_ + 1);
        CheckZerosFrom(consumed);
        return;
      case Packing::kAr:
        // libarchive ends an ar at fewer bytes than a member header holds.
        CheckRestFrom(consumed, "\n", "truncated ar archive");
        return;
      case Packing::kLha:
        CheckZerosFrom(consumed);
        return;
      case Packing::kZip:
        CheckZipDirectory(at);
        return;
      default:
        break;
    }
    const std::optional<std::uint64_t> stated = StatedSize(format_, prefix_);
    if (!stated) {
      if (movable_ == nullptr) DrainInput();
      return;
    }
    // After the size it states, only zeros, as tools pad an image.
    if (movable_ == nullptr) {
      CheckZerosFrom(*stated);
      if (blockStart_ < *stated) RaiseDataError("truncated " + Name() + " archive");
      return;
    }
    const std::uint64_t size = movable_->Size();
    if (size < *stated) RaiseDataError("truncated " + Name() + " archive");
    const ReadBuffer buffer(kBlockSize);
    for (std::uint64_t offset = *stated; offset < size;) {
      if (onProgress_) onProgress_();
      const std::size_t read = movable_->ReadAt(buffer.get(), kBlockSize, offset);
      if (read == 0) break;
      if (std::string_view(buffer.get(), read).find_first_not_of('\0') != std::string_view::npos) {
        RaiseDataError("data after the end of the " + Name() + " archive");
      }
      offset += read;
    }
  }

  // What follows `from` in the layer, to its end, must be zeros.
  void CheckZerosFrom(std::uint64_t from) {
    CheckRestFrom(from, std::string_view("\0", 1),
                  "data after the end of the " + Name() + " archive");
  }

  // What follows `from` in the layer, to its end, may hold only `allowed`
  // bytes (zeros: none at all); `words` when it holds another.
  void CheckRestFrom(std::uint64_t from, std::string_view allowed, const std::string& words) {
    if (movable_ != nullptr) return;
    for (std::uint64_t at = from;;) {
      // Bytes libarchive was given and that are no longer held are past
      // checking: it has read them as part of the archive.
      at = std::max(at, tailStart_);
      const std::string_view held = HeldFrom(at, kBlockSize);
      if (held.find_first_not_of(allowed) != std::string_view::npos) RaiseDataError(words);
      at += held.size();
      if (!held.empty()) continue;
      if (inputEnded_) return;
      NextInput();
    }
  }

  // Takes up to `size` bytes of the layer from `at` on, reading it on as far
  // as needed; fewer at its end.
  std::string TakeFrom(std::uint64_t& at, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
      const std::string_view held = HeldFrom(at, size - bytes.size());
      bytes.append(held);
      at += held.size();
      if (!held.empty()) continue;
      if (inputEnded_ || at < tailStart_) break;
      NextInput();
    }
    return bytes;
  }

  // A zip read in order ends at its central directory, which libarchive
  // does not read: its entries, the zip64 records and the end record must
  // follow the last member, one entry for each, and nothing after them.
  void CheckZipDirectory(std::uint64_t at) {
    using namespace std::string_view_literals;
    const auto fail = [this](const char* words) {
      RaiseDataError(inputEnded_ ? "truncated zip archive" : words);
    };
    std::uint64_t entries = 0;
    for (;;) {
      const std::string signature = TakeFrom(at, 4);
      if (signature == "PK\x01\x02"sv) {
        const std::string entry = TakeFrom(at, 42);
        if (entry.size() < 42) fail("corrupt zip archive");
        const auto rest = static_cast<std::size_t>(
            LittleEndian(entry, 24, 2) + LittleEndian(entry, 26, 2) + LittleEndian(entry, 28, 2));
        if (TakeFrom(at, rest).size() < rest) fail("corrupt zip archive");
        ++entries;
        continue;
      }
      if (signature == "PK\x06\x06"sv) {
        const std::string size = TakeFrom(at, 8);
        constexpr std::uint64_t kLongestRecord = 64 * 1024;
        if (size.size() < 8 || LittleEndian(size, 0, 8) > kLongestRecord)
          fail("corrupt zip archive");
        const auto record = static_cast<std::size_t>(LittleEndian(size, 0, 8));
        if (TakeFrom(at, record).size() < record) fail("corrupt zip archive");
        continue;
      }
      if (signature == "PK\x06\x07"sv) {
        if (TakeFrom(at, 16).size() < 16) fail("corrupt zip archive");
        continue;
      }
      if (signature != "PK\x05\x06"sv) {
        if (entries == 0) {
          if (signature.size() < 4) fail("truncated zip archive");
          RaiseDataError("damaged zip header in member " + std::to_string(entries_ + 1));
        }
        fail("corrupt zip archive");
      }
      const std::string end = TakeFrom(at, 18);
      if (end.size() < 18) fail("corrupt zip archive");
      const auto comment = static_cast<std::size_t>(LittleEndian(end, 16, 2));
      if (TakeFrom(at, comment).size() < comment) fail("corrupt zip archive");
      const std::uint64_t stated = LittleEndian(end, 6, 2);
      if (entries != entries_ || (stated != 0xffff && stated != entries)) {
        RaiseDataError("corrupt zip archive");
      }
      // Zeros may pad it to a whole block, as bsdtar writing to a pipe does.
      CheckZerosFrom(at);
      return;
    }
  }

  // Reads the layer below to its end, so that its own checks are made.
  void DrainInput() {
    while (!inputEnded_) NextInput();
  }

  void StartMember(archive_entry* entry) {
    if (localName_) {
      memberName_ = *localName_;
    } else {
      const char* name = library_->entryPathname(entry);
      memberName_ = name != nullptr ? name : "";
    }
    if (library_->entryIsDataEncrypted(entry) != 0) {
      RaiseDataError("encrypted " + Name() + " member '" + memberName_ + "'");
    }
    if (unsupportedMethod_) {
      RaiseDataError("unsupported compression in " + Name() + " member '" + memberName_ + "'");
    }
    inMember_ = true;
    position_ = 0;
    pending_ = nullptr;
    knownSize_ = library_->entrySizeIsSet(entry) != 0 ? library_->entrySize(entry) : -1;
  }

  // A warning of libarchive's at a header: a name it could not convert to
  // the locale's characters (EILSEQ, its number for a format's errors on
  // Linux) is only that; any other is a member lost (an ISO 9660 file whose
  // data lies before its folder, read in order, is given empty; a cpio
  // header passed over).
  void Warned() {
    if (raised_) std::rethrow_exception(raised_);
    if (library_->errorNumber(archive_) == EILSEQ && format_ != Packing::kCpio) {
      return;
    }
    if (format_ == Packing::kIso9660) {
      RaiseDataError(
          "ISO 9660 image whose files lie before their folders, which can only be "
          "read from a file of its own");
    }
    RaiseDataError("damaged " + Name() + " header in member " + std::to_string(entries_ + 1));
  }

  // Raises what the read callback kept, or the error libarchive reported, in
  // words of our own: its error number says only that the format is wrong.
  [[noreturn]] void Fail(bool inMember) {
    if (raised_) std::rethrow_exception(raised_);
    if (library_->errorNumber(archive_) == ENOMEM) throw EOutOfMemory();
    // A damaged cpio header sends libarchive looking for the next good one,
    // to the end when there is none.
    if (!inMember && format_ == Packing::kCpio) {
      CheckCpioHeader(static_cast<std::uint64_t>(library_->headerPosition(archive_)), entries_ + 1);
    }
    if (inputEnded_) RaiseDataError("truncated " + Name() + " archive");
    if (inMember) RaiseDataError("corrupt " + Name() + " member '" + memberName_ + "'");
    RaiseDataError("corrupt " + Name() + " archive");
  }

  // The first bytes kept, for StatedSize.
  static constexpr std::size_t kPrefixSize = 32 * 1024 + 130;

  // The held end of the block before the current one: enough for the
  // longest header libarchive may still be reading when it asks for more.
  static constexpr std::size_t kHeaderTail = 8 * 1024;
  static constexpr std::size_t kZipTail = 30 + 2 * 64 * 1024;

  Packing format_;
  Blocks& input_;
  RawBlocks* movable_;
  const DecoderLimits& limits_;
  const ProgressHook& onProgress_;
  const ArchiveLibrary* library_ = nullptr;
  archive* archive_ = nullptr;
  // What the callbacks caught, raised again once libarchive has failed.
  std::exception_ptr raised_;

  // The block last given to libarchive and its offset in the layer, and the
  // end of the blocks before it (keptTail_ bytes from tailStart_).
  std::string_view block_;
  std::uint64_t blockStart_ = 0;
  std::string tail_;
  std::uint64_t tailStart_ = 0;
  std::size_t keptTail_ = kHeaderTail;
  std::string held_;
  std::string prefix_;
  bool inputEnded_ = false;

  // Entries of every type so far, and the member being read.
  std::uint64_t entries_ = 0;
  bool newcCpio_ = false;
  bool unsupportedMethod_ = false;
  bool inMember_ = false;
  std::string memberName_;
  // A zip member's name from its local header.
  std::optional<std::string> localName_;
  // Where the member's next byte is, its size when the archive says, and a
  // block libarchive gave that lies after a hole not yet given.
  std::int64_t position_ = 0;
  std::int64_t knownSize_ = -1;
  const void* pending_ = nullptr;
  std::size_t pendingSize_ = 0;
  std::int64_t pendingOffset_ = 0;
};

}  // namespace

bool MovesInArchive(Packing format) noexcept {
  switch (format) {
    case Packing::k7z:
    case Packing::kIso9660:
    case Packing::kXar:
    case Packing::kCab:
    case Packing::kRar:
    case Packing::kRar5:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Container> MakeLibarchiveContainer(Packing format, Blocks& input,
                                                   RawBlocks* movable, const DecoderLimits& limits,
                                                   const ProgressHook& onProgress) {
  return std::make_unique<LibarchiveContainer>(format, input, movable, limits, onProgress);
}

}  // namespace quorvale
