// SPDX-License-Identifier: MIT
// The pieces of a compressed stream decoded side by side: the reading thread
// cuts them and hands each decoded piece on in order; the decoding threads
// take the first piece not yet taken. A piece that fails, or that decodes to
// more than is held, sends the stream from there to one decoder in order
// (or, for bzip2, whose cuts are guesses, is joined to the next piece).
#include "piece_decoding.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "decoder_makers.h"
#include "piece_formats.h"
#include "quorvale/errors.h"
#include "quorvale/thread_crew.h"

namespace quorvale {

std::unique_ptr<PieceFormat> MakePieceFormat(Packing packing, const DecoderLimits& limits) {
  switch (packing) {
    case Packing::kBzip2:
      return MakeBzip2PieceFormat(limits);
    case Packing::kZstd:
      return MakeZstdPieceFormat(limits);
    case Packing::kLzip:
      return MakeLzipPieceFormat(limits);
    case Packing::kLz4:
      return MakeLz4PieceFormat(limits);
    default:
      return nullptr;
  }
}

namespace {

// How often the reading thread calls the progress hook while it waits for
// a piece to decode.
constexpr auto kTick = std::chrono::milliseconds(10);

// One piece on its way: cut, taken by a thread, decoded.
struct Slot {
  std::unique_ptr<CodedPiece> piece;
  std::string out;
  PieceOutcome outcome = PieceOutcome::kDecoded;
  std::exception_ptr failure;
  bool taken = false;
  bool done = false;
};

}  // namespace

class PiecesInOrder::State {
 public:
  State(Packing packing, std::unique_ptr<PieceFormat> format, DecodedBlocks::RawPull pull,
        const DecoderLimits& limits, ProgressHook onProgress)
      : packing_(packing),
        format_(std::move(format)),
        pull_(std::move(pull)),
        limits_(limits),
        onProgress_(std::move(onProgress)),
        held_(2 * std::max(1U, limits.threads)) {}

  ~State() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
  }

  bool OnThreads() const noexcept { return crew_.Size() != 0 && !inOrder_; }

  std::string_view Next(std::size_t most) {
    if (ended_) return {};
    for (;;) {
      if (inOrder_) return NextInOrder(most);
      if (streamed_) {
        const std::string_view given = NextStreamed(most);
        if (!given.empty() || inOrder_) return given;
        format_->Done(std::move(streamed_->piece));
        streamed_.reset();
        streamedBlocks_.reset();
        continue;
      }
      if (served_ < servedFrom_.size()) {
        const std::string_view given = servedFrom_.substr(served_, most);
        served_ += given.size();
        return given;
      }
      if (!NextPiece()) {
        ended_ = true;
        return {};
      }
    }
  }

 private:
  // Makes the next decoded piece the one served; false at the stream's end.
  bool NextPiece() {
    ReleaseServed();
    Refill();
    if (pieces_.empty()) {
      if (cutFailure_) std::rethrow_exception(cutFailure_);
      if (streamFromHere_) {
        DecodeTheRestInOrder();
        return true;
      }
      format_->Ended();
      return false;
    }
    const std::shared_ptr<Slot> front = pieces_.front();
    if (format_->Restarts() && TakeIfUntaken(*front)) {
      StreamFront();
      return true;
    }
    WaitUntilDone(*front);
    switch (front->outcome) {
      case PieceOutcome::kDecoded:
        format_->Delivered(*front->piece, front->out);
        servedSlot_ = front;
        servedFrom_ = front->out;
        served_ = 0;
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          pieces_.pop_front();
        }
        return true;
      case PieceOutcome::kTooLarge:
      case PieceOutcome::kFailed:
      case PieceOutcome::kStopped:
        break;
    }
    if (format_->Restarts()) {
      DecodeTheRestInOrder();
      return true;
    }
    JoinFront();
    return true;
  }

  // Takes the piece for this thread when no other has taken it.
  bool TakeIfUntaken(Slot& slot) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (slot.taken) return false;
    slot.taken = true;
    return true;
  }

  // The front piece, which no thread has taken (the only piece of a stream
  // of one, say), is decoded here as it is handed on, a block at a time
  // while the block is in the cache, as one decoder in order would.
  void StreamFront() {
    streamed_ = pieces_.front();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_.pop_front();
    }
    DecoderLimits one = limits_;
    one.threads = 1;
    const CodedPiece* piece = streamed_->piece.get();
    streamedBlocks_.emplace(packing_, MakeStreamDecoder(packing_, one),
                            [piece, given = false]() mutable {
                              if (given) return std::string_view();
                              given = true;
                              return std::string_view(piece->bytes);
                            });
    streamedServed_ = 0;
  }

  // The next bytes of the piece decoded here; empty at its end. When it
  // fails, the stream from its first byte goes to one decoder in order,
  // which meets the damage as a decoder of the whole stream does (or, where
  // the cut before it was wrong, decodes on), past the bytes already
  // handed on: both decoders gave the same bytes up to the failure.
  std::string_view NextStreamed(std::size_t most) {
    if (block_.size() < most) block_.resize(most);
    std::size_t filled = 0;
    try {
      while (filled < most) {
        const std::size_t made = streamedBlocks_->DecodeInto(block_.data() + filled, most - filled);
        if (made == 0) break;
        filled += made;
      }
    } catch (const EInOutError&) {
      std::shared_ptr<Slot> failed = std::move(streamed_);
      streamedBlocks_.reset();
      DecodeTheRestInOrder(failed.get(), streamedServed_);
      streamedFailed_ = std::move(failed);
      return NextInOrder(most);
    }
    streamedServed_ += filled;
    return {block_.data(), filled};
  }

  // Cuts pieces until as many are held as the threads may take, or the
  // cutting has stopped, and starts the threads the first time.
  void Refill() {
    while (!cutStopped_ && pieces_.size() < held_) {
      if (onProgress_) onProgress_();
      const std::string_view coded = pull_();
      const bool ended = coded.empty();
      rawEnded_ = ended;
      std::vector<std::unique_ptr<CodedPiece>> found;
      try {
        if (format_->Cut(coded, ended, found) == PieceFormat::Cutting::kStreamFromHere) {
          streamFromHere_ = true;
          cutStopped_ = true;
        }
      } catch (...) {
        // Raised once every piece before it has been handed on, as one
        // decoder in order would meet it.
        cutFailure_ = std::current_exception();
        cutStopped_ = true;
      }
      if (ended) cutStopped_ = true;
      if (!found.empty()) {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          for (std::unique_ptr<CodedPiece>& piece : found) {
            auto slot = std::make_shared<Slot>();
            slot->piece = std::move(piece);
            pieces_.push_back(std::move(slot));
          }
        }
        // One thread for each piece: waking them all for each would have
        // them race for one.
        for (std::size_t woken = 0; woken < found.size(); ++woken) work_.notify_one();
        GrowCrew();
      }
    }
  }

  // Starts threads as pieces come, one for each piece held up to the
  // threads allowed, and none while one piece is held: a stream of one
  // piece is decoded on this thread, as without threads.
  void GrowCrew() {
    if (pieces_.size() < 2 && format_->Restarts()) return;
    const unsigned wanted =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1U, limits_.threads), pieces_.size()));
    if (crewRefused_ || crew_.Size() >= wanted) return;
    if (crew_.Start(wanted - crew_.Size(), [this](unsigned) { Work(); }) == 0) crewRefused_ = true;
  }

  // Waits for the piece to be decoded, by a thread of the crew or, when the
  // system started none, here.
  void WaitUntilDone(Slot& slot) {
    if (crew_.Size() == 0) {
      if (!slot.done) Decode(slot);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (!slot.done) {
      if (onProgress_) {
        lock.unlock();
        onProgress_();
        lock.lock();
        if (slot.done) break;
      }
      done_.wait_for(lock, kTick);
    }
  }

  // The front piece failed and the format's cuts are guesses: joined to the
  // next piece it may decode; when it cannot be joined, its failure is the
  // stream's.
  void JoinFront() {
    const std::shared_ptr<Slot> front = pieces_.front();
    if (pieces_.size() < 2) Refill();
    std::unique_ptr<CodedPiece> joined;
    if (pieces_.size() >= 2) joined = format_->Join(*front->piece, *pieces_[1]->piece);
    if (!joined) {
      if (front->outcome == PieceOutcome::kFailed && front->failure) {
        std::rethrow_exception(front->failure);
      }
      RaiseCorrupt(packing_);
    }
    auto slot = std::make_shared<Slot>();
    slot->piece = std::move(joined);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_.pop_front();
      pieces_.front() = std::move(slot);
    }
    work_.notify_all();
  }

  // From the front piece on, the stream goes to one decoder in order: the
  // threads stop, and the coded bytes of every piece held, of the piece not
  // yet cut and of what is not yet read are fed to it in turn.
  void DecodeTheRestInOrder(const Slot* first = nullptr, std::uint64_t skip = 0) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    if (first) heldCoded_.push_back(first->piece.get());
    for (const std::shared_ptr<Slot>& slot : pieces_) heldCoded_.push_back(slot->piece.get());
    inOrderSkip_ = skip;
    DecoderLimits one = limits_;
    one.threads = 1;
    inOrder_.emplace(packing_, MakeStreamDecoder(packing_, one), [this] { return TheRest(); });
  }

  // The next bytes of the decoder in order, as many as `most` but at the
  // stream's end.
  std::string_view NextInOrder(std::size_t most) {
    if (block_.size() < most) block_.resize(most);
    std::size_t filled = 0;
    while (filled < most) {
      const std::size_t room =
          inOrderSkip_ != 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(inOrderSkip_, most))
                            : most - filled;
      const std::size_t made = inOrder_->DecodeInto(block_.data() + filled, room);
      if (made == 0) break;
      if (inOrderSkip_ != 0) {
        inOrderSkip_ -= made;
        continue;
      }
      filled += made;
    }
    return {block_.data(), filled};
  }

  std::string_view TheRest() {
    if (nextHeld_ < heldCoded_.size()) return heldCoded_[nextHeld_++]->bytes;
    // The format is not called again: what it holds stays as it is.
    if (!unfinishedGiven_) {
      unfinishedGiven_ = true;
      const std::string_view unfinished = format_->Unfinished();
      if (!unfinished.empty()) return unfinished;
    }
    if (rawEnded_) return {};
    const std::string_view coded = pull_();
    rawEnded_ = coded.empty();
    return coded;
  }

  // Gives the piece just served back for its buffer to be used again.
  void ReleaseServed() {
    if (!servedSlot_) return;
    std::string out = std::move(servedSlot_->out);
    format_->Done(std::move(servedSlot_->piece));
    servedSlot_.reset();
    servedFrom_ = {};
    served_ = 0;
    out.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    // No more buffers than pieces held at once.
    if (spare_.size() + pieces_.size() < held_) spare_.push_back(std::move(out));
  }

  void Decode(Slot& slot) {
    slot.outcome =
        format_->Decode(*slot.piece, slot.out, kLargestDecodedPiece, stop_, slot.failure);
    slot.done = true;
  }

  // A decoding thread: the first piece not yet taken, until told to stop.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      std::shared_ptr<Slot> slot;
      work_.wait(lock, [&] {
        if (stop_) return true;
        for (const std::shared_ptr<Slot>& held : pieces_) {
          if (!held->taken) {
            slot = held;
            return true;
          }
        }
        return false;
      });
      if (stop_) return;
      slot->taken = true;
      if (!spare_.empty()) {
        slot->out = std::move(spare_.back());
        spare_.pop_back();
      }
      lock.unlock();
      std::exception_ptr failure;
      std::string out = std::move(slot->out);
      const PieceOutcome outcome =
          format_->Decode(*slot->piece, out, kLargestDecodedPiece, stop_, failure);
      lock.lock();
      slot->out = std::move(out);
      slot->outcome = outcome;
      slot->failure = std::move(failure);
      slot->done = true;
      done_.notify_all();
    }
  }

  const Packing packing_;
  const std::unique_ptr<PieceFormat> format_;
  const DecodedBlocks::RawPull pull_;
  const DecoderLimits limits_;
  const ProgressHook onProgress_;
  const std::size_t held_;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Under mutex_ while the crew runs: the pieces held, in order, and the
  // buffers of pieces handed on, to be used again.
  std::deque<std::shared_ptr<Slot>> pieces_;
  std::vector<std::string> spare_;
  std::atomic<bool> stop_{false};

  // The reading thread's own.
  // The system started no thread when asked: pieces decode on this one.
  bool crewRefused_ = false;
  bool cutStopped_ = false;
  bool streamFromHere_ = false;
  std::exception_ptr cutFailure_;
  std::shared_ptr<Slot> servedSlot_;
  std::string_view servedFrom_;
  std::size_t served_ = 0;
  bool ended_ = false;
  std::optional<DecodedBlocks> inOrder_;
  // Decoded bytes the decoder in order gives again and are passed over.
  std::uint64_t inOrderSkip_ = 0;
  // The block of what is decoded on this thread.
  std::string block_;
  // The piece decoded here as it is handed on, its decoder, and how many
  // of its bytes have been handed on; a piece that failed so, kept for the
  // decoder in order that reads it again.
  std::shared_ptr<Slot> streamed_;
  std::optional<DecodedBlocks> streamedBlocks_;
  std::uint64_t streamedServed_ = 0;
  std::shared_ptr<Slot> streamedFailed_;
  std::vector<const CodedPiece*> heldCoded_;
  std::size_t nextHeld_ = 0;
  bool unfinishedGiven_ = false;
  bool rawEnded_ = false;

  // Last, so that its threads are joined before anything they use goes.
  ThreadCrew crew_;
};

PiecesInOrder::PiecesInOrder(Packing packing, std::unique_ptr<PieceFormat> format,
                             DecodedBlocks::RawPull pull, const DecoderLimits& limits,
                             ProgressHook onProgress)
    : state_(std::make_unique<State>(packing, std::move(format), std::move(pull), limits,
                                     std::move(onProgress))) {}

PiecesInOrder::~PiecesInOrder() = default;

std::string_view PiecesInOrder::Next(std::size_t most) { return state_->Next(most); }

bool PiecesInOrder::OnThreads() const noexcept { return state_->OnThreads(); }

std::size_t PiecesInOrder::DecodeInto(char* out, std::size_t size) {
  const std::string_view given = state_->Next(size);
  if (!given.empty()) std::memcpy(out, given.data(), given.size());
  return given.size();
}

}  // namespace quorvale
