// SPDX-License-Identifier: MIT
// Compressed files and archives read member by member, a layer at a time:
// each layer's bytes are decoded (stream_decoder.h) or read as an archive
// (libarchive_container.h; a zip in a source that can move by its own
// directory, zip_directory.h), and the first bytes of what comes out say
// what the next layer is (packing.h), until a layer is an export.
#include "archive_input.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libarchive_container.h"
#include "packed_layer.h"
#include "piece_decoding.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"
#include "read_buffer.h"
#include "zip_directory.h"

namespace quorvale {
namespace {

// The size of one read of the raw source and of one decoded block.
constexpr std::size_t kBlockSize = 256 * 1024;

[[noreturn]] void RaiseDataError(std::string words) {
  throw EInOutError(kDataError, 0, std::move(words));
}

// Another layer's Blocks, not owned.
class BlocksOf final : public Blocks {
 public:
  explicit BlocksOf(Blocks& blocks) : blocks_(blocks) {}
  std::string_view Next() override { return blocks_.Next(); }

 private:
  Blocks& blocks_;
};

// A layer's bytes with its first ones read ahead, for PackingOf; they are
// given first.
class Lookahead final : public Blocks {
 public:
  explicit Lookahead(std::unique_ptr<Blocks> inner) : inner_(std::move(inner)) {}

  /// The first bytes, as many as PackingOf needs (all of them when fewer).
  std::string_view Head() {
    while (!innerEnded_ && head_.size() < PackingHeadNeeded(head_)) {
      const std::string_view block = inner_->Next();
      innerEnded_ = block.empty();
      head_.append(block);
    }
    return head_;
  }

  std::string_view Next() override {
    if (!headGiven_) {
      Head();
      headGiven_ = true;
      if (!head_.empty()) return head_;
    }
    std::string().swap(head_);
    if (innerEnded_) return {};
    const std::string_view block = inner_->Next();
    innerEnded_ = block.empty();
    return block;
  }

 private:
  std::unique_ptr<Blocks> inner_;
  std::string head_;
  bool headGiven_ = false;
  bool innerEnded_ = false;
};

// A compression's decoded stream, on several threads where the format's
// pieces decode apart and the limits allow more than one.
class DecodedStream final : public Blocks {
 public:
  DecodedStream(Packing packing, Blocks& coded, const DecoderLimits& limits,
                const ProgressHook& onProgress)
      : onProgress_(onProgress) {
    const DecodedBlocks::RawPull pull = [&coded] { return coded.Next(); };
    std::unique_ptr<PieceFormat> pieces =
        limits.threads > 1 ? MakePieceFormat(packing, limits) : nullptr;
    if (pieces) {
      pieces_ =
          std::make_unique<PiecesInOrder>(packing, std::move(pieces), pull, limits, onProgress);
    } else {
      one_.emplace(packing, MakeStreamDecoder(packing, limits), pull);
      out_ = ReadBuffer(kBlockSize);
    }
  }

  /// Whether its pieces are decoded on threads of their own.
  bool OnThreads() const noexcept { return pieces_ && pieces_->OnThreads(); }

  // A whole block, but at the stream's end (or, decoded on threads, at a
  // piece's end): the blocks are then the same however the raw bytes came
  // (a pipe gives them in pieces), and so is the place where a damage is
  // met, in this layer or one above it.
  std::string_view Next() override {
    if (onProgress_) onProgress_();
    // Decoded pieces are handed on as they lie, without a copy.
    if (pieces_) return pieces_->Next(kBlockSize);
    std::size_t filled = 0;
    while (filled < kBlockSize) {
      char* const into = out_.get() + filled;
      const std::size_t room = kBlockSize - filled;
      const std::size_t made =
          one_ ? one_->DecodeInto(into, room) : pieces_->DecodeInto(into, room);
      if (made == 0) break;
      filled += made;
    }
    return {out_.get(), filled};
  }

 private:
  const ProgressHook& onProgress_;
  std::optional<DecodedBlocks> one_;
  std::unique_ptr<PiecesInOrder> pieces_;
  ReadBuffer out_;
};

// A zip in a source that can move, through its central directory.
class ZipContainer final : public Container, private Blocks {
 public:
  ZipContainer(RawBlocks& raw, const DecoderLimits& limits, const ProgressHook& onProgress)
      : zip_({raw.Size(), [&raw](char* into, std::size_t size,
                                 std::uint64_t offset) { return raw.ReadAt(into, size, offset); }},
             limits, onProgress) {}

  bool NextMember() override { return zip_.NextMember(); }
  Blocks& Member() override { return *this; }
  const std::string& MemberName() const override { return zip_.MemberName(); }

 private:
  std::string_view Next() override { return zip_.Read(); }

  ZipDirectory zip_;
};

}  // namespace

bool IsPacked(std::string_view head) noexcept { return PackingOf(head) != Packing::kNone; }

class ArchiveInput::State {
 public:
  State(Pull pull, std::optional<Seeking> seeking, DecoderLimits limits, int layersAbove = 0)
      : raw_(std::move(pull), std::move(seeking)), limits_(limits), layersAbove_(layersAbove) {}

  bool NextMember() {
    RaiseAgainIfFailed();
    if (finished_) return false;
    try {
      if (!started_) {
        started_ = true;
        Push(std::make_unique<BlocksOf>(raw_));
      } else if (InMember()) {
        // Read to its end, so that every check of the layers under it is
        // made whatever the count took of it.
        while (!layers_.back().stream->Next().empty()) {
        }
        layers_.pop_back();
      }
      return MoveToMember();
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }

  void CallBeforeEachBlock(ProgressHook onProgress) { onProgress_ = std::move(onProgress); }

  std::string_view Read() {
    RaiseAgainIfFailed();
    if (!InMember()) return {};
    try {
      return layers_.back().stream->Next();
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }

  std::vector<std::string> MemberPath() const {
    std::vector<std::string> path;
    if (!InMember()) return path;
    for (const Layer& layer : layers_) {
      if (layer.container) path.push_back(layer.container->MemberName());
    }
    return path;
  }

  bool MetArchive() const noexcept { return metArchive_; }

  ScanWidth MemberScanWidth() const noexcept {
    if (layers_.size() < 2) return ScanWidth::kWidest;
    const Packing below = layers_[layers_.size() - 2].packing;
    // The scanning thread decodes nothing: its wide units stay awake.
    if (layers_[layers_.size() - 2].decodedOnThreads) return ScanWidth::kWidest;
#if defined(QUORVALE_HAVE_ISAL)
    if (below == Packing::kGzip) return ScanWidth::kWidest;
#endif
    const bool copied = below == Packing::kTar || below == Packing::kCpio ||
                        below == Packing::kAr || below == Packing::kWarc;
    return copied ? ScanWidth::kWidest : ScanWidth::kNarrow;
  }

 private:
  // One layer: its bytes, what they are, and for an archive its members.
  struct Layer {
    std::unique_ptr<Lookahead> stream;
    Packing packing = Packing::kNone;
    std::unique_ptr<Container> container;
    // A compression's decoded layer has been made (and, once this layer is
    // on top again, read to its end).
    bool decoded = false;
    // Its pieces are decoded on other threads than the one that scans.
    bool decodedOnThreads = false;
  };

  bool InMember() const noexcept {
    return !finished_ && !layers_.empty() && layers_.back().packing == Packing::kNone;
  }

  void RaiseAgainIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  // Adds the layer that `bytes` give and finds what it is.
  void Push(std::unique_ptr<Blocks> bytes) {
    Layer layer;
    layer.stream = std::make_unique<Lookahead>(std::move(bytes));
    layer.packing = PackingOf(layer.stream->Head());
    if (layer.packing != Packing::kNone &&
        layersAbove_ + static_cast<int>(layers_.size()) >= kDeepestPacking) {
      RaiseDataError("packed more than " + std::to_string(kDeepestPacking) + " layers deep");
    }
    layers_.push_back(std::move(layer));
  }

  // Opens layers from the top one down to the next member to count; false
  // when the source has none left.
  bool MoveToMember() {
    for (;;) {
      if (layers_.empty()) {
        finished_ = true;
        return false;
      }
      Layer& top = layers_.back();
      if (top.packing == Packing::kNone) {
        // A compression that decodes to nothing holds no member.
        const bool decodedToNothing = layers_.size() >= 2 &&
                                      IsCompression(layers_[layers_.size() - 2].packing) &&
                                      top.stream->Head().empty();
        if (!decodedToNothing) return true;
        layers_.pop_back();
        continue;
      }
      if (IsCompression(top.packing)) {
        // Its decoded layer ended with all of this one read.
        if (top.decoded) {
          layers_.pop_back();
          continue;
        }
        top.decoded = true;
        // Threads decode only the layers outside every archive: a member's
        // layers are many and small, and may already be counted side by side.
        DecoderLimits limits = limits_;
        if (metArchive_) limits.threads = 1;
        auto decoded =
            std::make_unique<DecodedStream>(top.packing, *top.stream, limits, onProgress_);
        const DecodedStream& stream = *decoded;
        const std::size_t at = layers_.size() - 1;
        Push(std::move(decoded));
        // Known once its first bytes, which Push reads, are decoded; after
        // Push, which may move the layers.
        layers_[at].decodedOnThreads = stream.OnThreads();
        continue;
      }
      if (!IsArchive(top.packing)) {
        const std::string name = PackingName(top.packing);
        RaiseDataError(name + " data, which only the " + name + " program decodes");
      }
      if (!top.container) top.container = MakeContainer(top);
      if (top.container->NextMember()) {
        Push(std::make_unique<BlocksOf>(top.container->Member()));
        continue;
      }
      layers_.pop_back();
    }
  }

  std::unique_ptr<Container> MakeContainer(Layer& layer) {
    metArchive_ = true;
    const bool first = layers_.size() == 1;
    if (layer.packing == Packing::kZip && first && raw_.CanMove()) {
      return std::make_unique<ZipContainer>(raw_, limits_, onProgress_);
    }
    RawBlocks* movable = first && raw_.CanMove() && MovesInArchive(layer.packing) ? &raw_ : nullptr;
    return MakeLibarchiveContainer(layer.packing, *layer.stream, movable, limits_, onProgress_);
  }

  RawBlocks raw_;
  DecoderLimits limits_;
  // Layers of packing the raw source lies in.
  int layersAbove_;
  ProgressHook onProgress_;
  // From the raw source's layer up to the current member's.
  std::vector<Layer> layers_;
  bool started_ = false;
  bool finished_ = false;
  bool metArchive_ = false;
  // The error that ended the reading: every later call raises it again.
  std::exception_ptr failure_;
};

ArchiveInput::ArchiveInput(Pull pull, DecoderLimits limits)
    : state_(std::make_unique<State>(std::move(pull), std::nullopt, limits)) {}

ArchiveInput::ArchiveInput(Pull pull, DecoderLimits limits, int layersAbove)
    : state_(std::make_unique<State>(std::move(pull), std::nullopt, limits, layersAbove)) {}

ArchiveInput::ArchiveInput(Pull pull, Seeking seeking, DecoderLimits limits)
    : state_(std::make_unique<State>(std::move(pull), std::move(seeking), limits)) {}

ArchiveInput::~ArchiveInput() = default;

void ArchiveInput::CallBeforeEachBlock(ProgressHook onProgress) {
  state_->CallBeforeEachBlock(std::move(onProgress));
}

bool ArchiveInput::NextMember() { return state_->NextMember(); }

std::string_view ArchiveInput::Read() { return state_->Read(); }

std::vector<std::string> ArchiveInput::MemberPath() const { return state_->MemberPath(); }

bool ArchiveInput::MetArchive() const noexcept { return state_->MetArchive(); }

ScanWidth ArchiveInput::MemberScanWidth() const noexcept { return state_->MemberScanWidth(); }

}  // namespace quorvale
