// SPDX-License-Identifier: MIT
// Bzip2 cut into its blocks on the reading thread and each block decoded
// apart: by our own block decoder, and where it is not sure, by libbz2, as a
// stream of its own rebuilt around the block's bits.
#include <bzlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bzip2_block_decoder.h"
#include "bzip2_magic.h"
#include "decoder_makers.h"
#include "piece_decoding.h"
#include "piece_formats.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

constexpr unsigned kMarkBits = 48;
constexpr unsigned kCrcBits = 32;
// "BZh" and the block size in hundreds of kB, '1' to '9'.
constexpr std::size_t kHeaderSize = 4;
constexpr unsigned kHeaderBits = kHeaderSize * 8;
// Output is made, and the stop looked at, this much at a time.
constexpr std::size_t kOutStep = 256 * 1024;

// What libbz2 allocates to decode blocks of `level` hundreds of kB, as the
// one-thread decoder counts it.
std::uint64_t MemoryForLevel(unsigned level) noexcept {
  return std::uint64_t{400000} * level + 100000;
}

// The most bits a block of `level` that libbz2 accepts takes, as a writer
// codes it: its header and symbol map, 32767 selectors of at most 6 bits, 6
// tables of 258 code lengths each a start and at most 19 steps of 2 bits,
// and a code of at most 20 bits for each byte of the block and its end. A
// piece longer than this holds no block's end: the block it starts is
// damaged. (libbz2 would take a table whose lengths step up and down
// without end; no writer makes one.)
std::uint64_t MostBlockBits(unsigned level) noexcept {
  return std::uint64_t{105 + 272 + 18} + 32767 * 6 + 6 * (5 + 258 * 39) +
         (std::uint64_t{100000} * level + 64) * 20;
}

// Whether the first `size` bytes of `header` can begin a bzip2 stream.
bool BeginsHeader(std::string_view header) noexcept {
  static constexpr std::string_view kMagic = "BZh";
  for (std::size_t i = 0; i < header.size() && i < kMagic.size(); ++i) {
    if (header[i] != kMagic[i]) return false;
  }
  return header.size() < kHeaderSize || (header[3] >= '1' && header[3] <= '9');
}

std::uint32_t RotatedLeft(std::uint32_t crc) noexcept { return crc << 1 | crc >> 31; }

// What is wrong with what follows a stream's end mark, raised once the end
// is delivered in order, so that damage before it is met first.
enum class EndFault { kNone, kCorrupt, kTruncated, kNeedsMemory };

// One piece: the bits from a mark to the next mark found. A block piece
// begins at a block magic; an end piece at an end mark, and holds the
// stream's combined CRC, and the header of the stream that follows.
struct Bzip2Piece final : CodedPiece {
  enum class Kind { kBlock, kEnd };
  Kind kind = Kind::kBlock;
  // Of the stream the piece belongs to.
  unsigned level = 9;
  // The piece's first bit in bytes[0], counted from the most significant.
  unsigned firstBit = 0;
  std::uint64_t bitCount = 0;
  // The input ends inside the piece: no mark was found after it.
  bool open = false;
  // Longer than any block and no mark found: a block that cannot end.
  bool tooLong = false;
  // An end piece: the stream's CRC (when the input held it whole), what is
  // wrong after it, and whether the input ends right after it.
  std::uint32_t storedCrc = 0;
  bool crcKnown = false;
  EndFault fault = EndFault::kNone;
  std::uint64_t neededMemory = 0;
  bool last = false;
  // Set by Decode: the piece failed on its own bits, before any bit that the
  // rebuilt stream adds, so that no longer piece could decode either.
  mutable std::atomic<bool> failedOnItsBits{false};

  std::uint64_t EndBit() const noexcept { return firstBit + bitCount; }
};

// Appends bits, most significant first, to a string.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}

  void Put(std::uint64_t bits, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      held_ = held_ << 1 | (bits >> i & 1);
      if (++heldCount_ == 8) Flush();
    }
  }

  // `count` bits of `bytes` from bit `first` (below 8) on, while the
  // writer holds no bits: whole bytes shifted into place, then the rest.
  void PutBits(std::string_view bytes, unsigned first, std::uint64_t count) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto whole = static_cast<std::size_t>(count / 8);
    out_.reserve(out_.size() + whole + 16);
    for (std::size_t i = 0; i < whole; ++i) {
      const unsigned high = data[i];
      const unsigned low = i + 1 < bytes.size() ? data[i + 1] : 0u;
      out_.push_back(static_cast<char>((high << first | low >> (8 - first)) & 0xff));
    }
    const auto rest = static_cast<unsigned>(count % 8);
    if (rest != 0) Put(Bzip2BitsAt(bytes, first + std::uint64_t{whole} * 8, rest), rest);
  }

  // The bits of `bytes` from bit `first` on, to its end, where the writer
  // holds `first` bits: the bytes keep their place in a byte.
  void PutInPlace(std::string_view bytes, unsigned first) {
    if (bytes.empty()) return;
    if (heldCount_ != 0) {
      const unsigned low = static_cast<unsigned char>(bytes[0]) & (0xffu >> first);
      out_.push_back(static_cast<char>(held_ << (8 - heldCount_) | low));
      held_ = 0;
      heldCount_ = 0;
      bytes.remove_prefix(1);
    }
    out_.append(bytes);
  }

  // Pads the last byte with zeros.
  void Finish() {
    if (heldCount_ != 0) Put(0, 8 - heldCount_);
  }

 private:
  void Flush() {
    out_.push_back(static_cast<char>(held_));
    held_ = 0;
    heldCount_ = 0;
  }

  std::string& out_;
  unsigned held_ = 0;
  unsigned heldCount_ = 0;
};

// A block of a few bytes whose length in bits is of each remainder by 8:
// put in front of a piece the input ends in, it keeps the piece's bits in
// their places in a byte, so that the stream rebuilt ends as the input does,
// with no bit of padding that libbz2 could read as the block's.
struct LeadBlock {
  std::string stream;  // a whole stream of it alone, made by libbz2
  std::uint64_t bitCount = 0;
};

const std::array<LeadBlock, 8>& LeadBlocks() {
  static const std::array<LeadBlock, 8> blocks = [] {
    std::array<LeadBlock, 8> made{};
    std::size_t found = 0;
    std::string data;
    // "A", "AB", "ABC" ... hold blocks of every remainder by 18 bytes.
    for (char next = 'A'; next <= 'z' && found < made.size(); ++next) {
      data += next;
      std::array<char, 256> out{};
      auto size = static_cast<unsigned>(out.size());
      if (BZ2_bzBuffToBuffCompress(out.data(), &size, data.data(),
                                   static_cast<unsigned>(data.size()), 1, 0, 0) != BZ_OK) {
        continue;
      }
      const std::string_view stream(out.data(), size);
      const Bzip2MarkFound end = FindBzip2Mark(stream, kHeaderBits + kMarkBits);
      if (end.mark != Bzip2Mark::kEnd) continue;
      LeadBlock& block = made[(end.bit - kHeaderBits) % 8];
      if (block.bitCount != 0) continue;
      block.stream = std::string(stream);
      block.bitCount = end.bit - kHeaderBits;
      ++found;
    }
    return made;
  }();
  return blocks;
}

// The stream libbz2 decodes for a block piece: a header of the piece's
// level, the piece's bits, and for a piece that a mark ended, an end mark
// whose combined CRC is the block's own, which a block alone makes. A piece
// the input ends in has a lead block in front, when it does not start at a
// byte's first bit, and nothing after it.
std::string RebuiltStream(const Bzip2Piece& piece) {
  std::string stream = "BZh";
  stream += static_cast<char>('0' + piece.level);
  stream.reserve(piece.bytes.size() + 64);
  BitWriter writer(stream);
  if (piece.open) {
    const LeadBlock& lead = LeadBlocks()[piece.firstBit];
    if (piece.firstBit != 0) {
      writer.PutBits(std::string_view(lead.stream).substr(kHeaderSize), 0, lead.bitCount);
    }
    writer.PutInPlace(piece.bytes, piece.firstBit);
    return stream;
  }
  writer.PutBits(piece.bytes, piece.firstBit, piece.bitCount);
  writer.Put(kBzip2EndMagic, kMarkBits);
  writer.Put(Bzip2BitsAt(piece.bytes, piece.firstBit + kMarkBits, kCrcBits), kCrcBits);
  writer.Finish();
  return stream;
}

std::exception_ptr DataError(Packing packing, bool truncated) {
  try {
    if (truncated) RaiseTruncated(packing);
    RaiseCorrupt(packing);
  } catch (...) {
    return std::current_exception();
  }
}

class Bzip2PieceFormat final : public PieceFormat {
 public:
  explicit Bzip2PieceFormat(const DecoderLimits& limits) : memoryLimit_(limits.memoryLimit) {}

  Cutting Cut(std::string_view coded, bool ended,
              std::vector<std::unique_ptr<CodedPiece>>& found) override {
    if (state_ == State::kDrained || state_ == State::kFinished) return Cutting::kGoesOn;
    pending_.append(coded);
    ended_ = ended;
    while (Step(found)) {
    }
    return Cutting::kGoesOn;
  }

  std::string_view Unfinished() const override { return pending_; }

  PieceOutcome Decode(const CodedPiece& coded, std::string& out, std::size_t cap,
                      const std::atomic<bool>& stop, std::exception_ptr& failure) const override {
    const auto& piece = static_cast<const Bzip2Piece&>(coded);
    if (piece.kind == Bzip2Piece::Kind::kEnd) return PieceOutcome::kDecoded;
    return DecodeBlock(piece, out, cap, stop, failure);
  }

  void Delivered(const CodedPiece& coded, std::string_view decoded) override {
    static_cast<void>(decoded);
    const auto& piece = static_cast<const Bzip2Piece&>(coded);
    if (piece.kind == Bzip2Piece::Kind::kBlock) {
      const auto blockCrc = static_cast<std::uint32_t>(
          Bzip2BitsAt(piece.bytes, piece.firstBit + kMarkBits, kCrcBits));
      streamCrc_ = RotatedLeft(streamCrc_) ^ blockCrc;
      return;
    }
    if (piece.crcKnown && piece.storedCrc != streamCrc_) RaiseCorrupt(Packing::kBzip2);
    switch (piece.fault) {
      case EndFault::kNone:
        break;
      case EndFault::kCorrupt:
        RaiseCorrupt(Packing::kBzip2);
      case EndFault::kTruncated:
        RaiseTruncated(Packing::kBzip2);
      case EndFault::kNeedsMemory:
        RaiseNeedsMemory(Packing::kBzip2, piece.neededMemory);
    }
    streamCrc_ = 0;
    endedWhole_ = piece.last;
  }

  bool Restarts() const override { return false; }

  std::unique_ptr<CodedPiece> Join(const CodedPiece& first, const CodedPiece& next) override {
    const auto& head = static_cast<const Bzip2Piece&>(first);
    const auto& tail = static_cast<const Bzip2Piece&>(next);
    if (head.kind != Bzip2Piece::Kind::kBlock || head.open || head.tooLong ||
        head.failedOnItsBits.load(std::memory_order_relaxed) ||
        head.bitCount + tail.bitCount > MostBlockBits(head.level)) {
      return nullptr;
    }
    auto joined = std::make_unique<Bzip2Piece>();
    joined->level = head.level;
    joined->firstBit = head.firstBit;
    joined->bitCount = head.bitCount + tail.bitCount;
    joined->open = tail.open;
    // The byte that holds the head's last bit is the tail's first.
    joined->bytes.reserve(static_cast<std::size_t>(head.EndBit() / 8) + tail.bytes.size());
    joined->bytes.assign(head.bytes, 0, static_cast<std::size_t>(head.EndBit() / 8));
    joined->bytes += tail.bytes;
    return joined;
  }

  void Ended() override {
    if (!endedWhole_) RaiseTruncated(Packing::kBzip2);
  }

 private:
  enum class State {
    // Before the first stream's header.
    kHeader,
    // The first stream's first mark, just after its header.
    kFirstMark,
    // Cutting a block piece: looking for the next mark.
    kBlock,
    // An end mark: reading the CRC, padding and next header after it.
    kEnd,
    // An end mark that what follows does not fit: looking for the next mark
    // (the end mark may have been a block's data).
    kFaultyEnd,
    // Past a piece that no later piece can follow in order: the rest is
    // never decoded.
    kDrained,
    // The input has ended and every piece is cut.
    kFinished,
  };

  std::uint64_t PendingBits() const noexcept { return std::uint64_t{pending_.size()} * 8; }

  // One step of cutting; false when it needs more input (or has finished).
  bool Step(std::vector<std::unique_ptr<CodedPiece>>& found) {
    switch (state_) {
      case State::kHeader:
        return TakeFirstHeader();
      case State::kFirstMark:
        return TakeFirstMark();
      case State::kBlock:
      case State::kFaultyEnd:
        return CutAtNextMark(found);
      case State::kEnd:
        return ReadEnd(found);
      case State::kDrained:
      case State::kFinished:
        break;
    }
    return false;
  }

  // The first stream's header: nothing comes before it, so what is wrong
  // with it is raised at once.
  bool TakeFirstHeader() {
    const std::string_view header = std::string_view(pending_).substr(0, kHeaderSize);
    if (!BeginsHeader(header)) RaiseCorrupt(Packing::kBzip2);
    if (header.size() < kHeaderSize) {
      if (ended_) RaiseTruncated(Packing::kBzip2);
      return false;
    }
    level_ = static_cast<unsigned>(header[3] - '0');
    if (MemoryForLevel(level_) > memoryLimit_) {
      RaiseNeedsMemory(Packing::kBzip2, MemoryForLevel(level_));
    }
    pending_.erase(0, kHeaderSize);
    state_ = State::kFirstMark;
    return true;
  }

  bool TakeFirstMark() {
    if (PendingBits() < kMarkBits) {
      if (ended_) RaiseTruncated(Packing::kBzip2);
      return false;
    }
    const std::uint64_t mark = Bzip2BitsAt(pending_, 0, kMarkBits);
    if (mark != kBzip2BlockMagic && mark != kBzip2EndMagic) RaiseCorrupt(Packing::kBzip2);
    StartPiece(0, mark == kBzip2BlockMagic ? Bzip2Piece::Kind::kBlock : Bzip2Piece::Kind::kEnd);
    return true;
  }

  // A piece of `kind` begins at bit `at` of the pending bytes.
  void StartPiece(std::uint64_t at, Bzip2Piece::Kind kind) {
    pending_.erase(0, static_cast<std::size_t>(at / 8));
    pieceStart_ = static_cast<unsigned>(at % 8);
    scanFrom_ = pieceStart_ + kMarkBits;
    state_ = kind == Bzip2Piece::Kind::kBlock ? State::kBlock : State::kEnd;
  }

  // The piece under way, from its start to bit `end` of the pending bytes,
  // with the current stream's level; the pending bytes keep the byte that
  // holds bit `end`.
  std::unique_ptr<Bzip2Piece> TakePiece(Bzip2Piece::Kind kind, std::uint64_t end) {
    auto piece = std::make_unique<Bzip2Piece>();
    piece->kind = kind;
    piece->level = level_;
    piece->firstBit = pieceStart_;
    piece->bitCount = end - pieceStart_;
    piece->bytes.assign(pending_, 0, static_cast<std::size_t>((end + 7) / 8));
    return piece;
  }

  // Cuts the block piece or faulty end under way at the next mark found.
  bool CutAtNextMark(std::vector<std::unique_ptr<CodedPiece>>& found) {
    const auto kind = state_ == State::kBlock ? Bzip2Piece::Kind::kBlock : Bzip2Piece::Kind::kEnd;
    const Bzip2MarkFound mark = FindBzip2Mark(pending_, scanFrom_);
    if (mark.mark == Bzip2Mark::kNone) {
      if (ended_) {
        auto piece = TakePiece(kind, PendingBits());
        piece->open = true;
        Finish(std::move(piece), found);
        state_ = State::kFinished;
        return false;
      }
      if (PendingBits() - pieceStart_ > MostBlockBits(level_)) {
        auto piece = TakePiece(kind, PendingBits());
        piece->tooLong = true;
        Finish(std::move(piece), found);
        Drain();
        return false;
      }
      if (PendingBits() >= kMarkBits) {
        scanFrom_ = std::max(scanFrom_, PendingBits() - (kMarkBits - 1));
      }
      return false;
    }
    Finish(TakePiece(kind, mark.bit), found);
    StartPiece(mark.bit,
               mark.mark == Bzip2Mark::kBlock ? Bzip2Piece::Kind::kBlock : Bzip2Piece::Kind::kEnd);
    return true;
  }

  // An end piece under way, or a faulty end, gets what it carries.
  void Finish(std::unique_ptr<Bzip2Piece> piece, std::vector<std::unique_ptr<CodedPiece>>& found) {
    if (piece->kind == Bzip2Piece::Kind::kEnd) {
      piece->storedCrc = endCrc_;
      piece->crcKnown = endCrcKnown_;
      piece->fault = endFault_;
    }
    found.push_back(std::move(piece));
  }

  // What follows an end mark: the CRC, padding to a byte, then the input's
  // end or the next stream's header and its first mark.
  bool ReadEnd(std::vector<std::unique_ptr<CodedPiece>>& found) {
    const std::uint64_t crcAt = pieceStart_ + kMarkBits;
    endCrcKnown_ = false;
    endFault_ = EndFault::kNone;
    if (PendingBits() < crcAt + kCrcBits) return WaitOrTruncated(found);
    endCrc_ = static_cast<std::uint32_t>(Bzip2BitsAt(pending_, crcAt, kCrcBits));
    endCrcKnown_ = true;
    const std::uint64_t headerAt = (crcAt + kCrcBits + 7) / 8 * 8;
    if (PendingBits() == headerAt) {
      if (!ended_) return false;
      auto piece = TakePiece(Bzip2Piece::Kind::kEnd, headerAt);
      piece->last = true;
      Finish(std::move(piece), found);
      state_ = State::kFinished;
      return false;
    }
    const std::string_view header =
        std::string_view(pending_).substr(static_cast<std::size_t>(headerAt / 8), kHeaderSize);
    if (!BeginsHeader(header)) return FaultyEnd(EndFault::kCorrupt);
    if (header.size() < kHeaderSize) return WaitOrTruncated(found);
    const auto level = static_cast<unsigned>(header[3] - '0');
    if (MemoryForLevel(level) > memoryLimit_) {
      endFault_ = EndFault::kNeedsMemory;
      auto piece = TakePiece(Bzip2Piece::Kind::kEnd, headerAt + kHeaderBits);
      piece->neededMemory = MemoryForLevel(level);
      Finish(std::move(piece), found);
      Drain();
      return false;
    }
    const std::uint64_t markAt = headerAt + kHeaderBits;
    if (PendingBits() < markAt + kMarkBits) return WaitOrTruncated(found);
    const std::uint64_t mark = Bzip2BitsAt(pending_, markAt, kMarkBits);
    if (mark != kBzip2BlockMagic && mark != kBzip2EndMagic) return FaultyEnd(EndFault::kCorrupt);
    Finish(TakePiece(Bzip2Piece::Kind::kEnd, markAt), found);
    level_ = level;
    StartPiece(markAt,
               mark == kBzip2BlockMagic ? Bzip2Piece::Kind::kBlock : Bzip2Piece::Kind::kEnd);
    return true;
  }

  // An end whose bits so far fit: more input decides, or if there is none,
  // the stream was cut short.
  bool WaitOrTruncated(std::vector<std::unique_ptr<CodedPiece>>& found) {
    if (!ended_) return false;
    endFault_ = EndFault::kTruncated;
    auto piece = TakePiece(Bzip2Piece::Kind::kEnd, PendingBits());
    piece->open = true;
    Finish(std::move(piece), found);
    state_ = State::kFinished;
    return false;
  }

  // What follows the end mark is wrong, or the mark was a block's data:
  // the piece runs on to the next mark, as a block's would.
  bool FaultyEnd(EndFault fault) {
    endFault_ = fault;
    state_ = State::kFaultyEnd;
    return true;
  }

  void Drain() {
    pending_.clear();
    pending_.shrink_to_fit();
    state_ = State::kDrained;
  }

  PieceOutcome DecodeBlock(const Bzip2Piece& piece, std::string& out, std::size_t cap,
                           const std::atomic<bool>& stop, std::exception_ptr& failure) const {
    // Our decoder keeps more memory than libbz2: within the limit only.
    if (!piece.open && !piece.tooLong && Bzip2BlockDecoderMemory(piece.level) <= memoryLimit_) {
      switch (DecodeBzip2Block(piece.bytes, piece.firstBit, piece.bitCount, piece.level, out, cap,
                               stop)) {
        case Bzip2BlockDecoding::kDecoded:
          return PieceOutcome::kDecoded;
        case Bzip2BlockDecoding::kStopped:
          return PieceOutcome::kStopped;
        case Bzip2BlockDecoding::kRefused:
          // libbz2 decides, and words what is wrong as it always has.
          out.clear();
          break;
      }
    }
    return DecodeByLibbz2(piece, out, cap, stop, failure);
  }

  // The reference: the piece as a stream of its own, decoded by libbz2.
  PieceOutcome DecodeByLibbz2(const Bzip2Piece& piece, std::string& out, std::size_t cap,
                              const std::atomic<bool>& stop, std::exception_ptr& failure) const {
    std::string stream = RebuiltStream(piece);
    // The bytes that hold only the header and the piece's own bits.
    const std::uint64_t ownBytes = kHeaderSize + piece.bitCount / 8;
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
      piece.failedOnItsBits = true;
      failure = std::make_exception_ptr(EOutOfMemory());
      return PieceOutcome::kFailed;
    }
    struct Ending {
      bz_stream& bz;
      ~Ending() { BZ2_bzDecompressEnd(&bz); }
    } ending{bz};
    bz.next_in = stream.data();
    bz.avail_in = static_cast<unsigned>(stream.size());
    std::size_t made = 0;
    const auto fail = [&](bool truncated) {
      out.resize(made);
      const std::uint64_t read = (std::uint64_t{bz.total_in_hi32} << 32) | bz.total_in_lo32;
      if (piece.open || piece.tooLong || read <= ownBytes) piece.failedOnItsBits = true;
      failure = DataError(Packing::kBzip2, truncated);
      return PieceOutcome::kFailed;
    };
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return PieceOutcome::kStopped;
      if (made == cap) return PieceOutcome::kTooLarge;
      out.resize(std::min(cap, made + kOutStep));
      bz.next_out = out.data() + made;
      bz.avail_out = static_cast<unsigned>(out.size() - made);
      const unsigned room = bz.avail_out;
      const unsigned given = bz.avail_in;
      const int result = BZ2_bzDecompress(&bz);
      const std::size_t step = room - bz.avail_out;
      made += step;
      if (result == BZ_MEM_ERROR) {
        piece.failedOnItsBits = true;
        failure = std::make_exception_ptr(EOutOfMemory());
        return PieceOutcome::kFailed;
      }
      if (result == BZ_STREAM_END) {
        // The block's end is the piece's end only when the mark and CRC
        // added after it were the ones read.
        if (piece.open || bz.avail_in != 0) return fail(piece.open);
        out.resize(made);
        return PieceOutcome::kDecoded;
      }
      if (result != BZ_OK) return fail(false);
      // Nothing taken or made: it waits for bits that are not there.
      if (step == 0 && bz.avail_in == given) return fail(piece.open);
    }
  }

  std::uint64_t memoryLimit_;
  State state_ = State::kHeader;
  bool ended_ = false;
  // The input from the byte that holds the unfinished piece's first bit.
  std::string pending_;
  // The unfinished piece's first bit in pending_[0], and the bit the search
  // for the next mark goes on from.
  unsigned pieceStart_ = 0;
  std::uint64_t scanFrom_ = 0;
  // The level of the stream being cut.
  unsigned level_ = 9;
  // For the end piece under way.
  std::uint32_t endCrc_ = 0;
  bool endCrcKnown_ = false;
  EndFault endFault_ = EndFault::kNone;
  // Of the pieces delivered: the combined CRC of the stream's blocks so
  // far, and whether the last delivered was an end the input ends after.
  std::uint32_t streamCrc_ = 0;
  bool endedWhole_ = false;
};

}  // namespace

std::unique_ptr<PieceFormat> MakeBzip2PieceFormat(const DecoderLimits& limits) {
  return std::make_unique<Bzip2PieceFormat>(limits);
}

}  // namespace quorvale
