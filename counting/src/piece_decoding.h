// SPDX-License-Identifier: MIT
// A compressed stream made of pieces that decode apart (bzip2 blocks, zstd
// frames, lzip members, lz4 frames), decoded on several threads and handed
// on in the stream's order, byte for byte what one decoder gives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packing.h"
#include "quorvale/reader_options.h"
#include "stream_decoder.h"

namespace quorvale {

/// One piece of a compressed stream as its format cut it: the coded bytes
/// it needs to be decoded alone. A format may keep more about a piece in a
/// class of its own derived from this one.
struct CodedPiece {
  virtual ~CodedPiece() = default;
  std::string bytes;
  /// The size the piece says it decodes to, when it says (0 otherwise), so
  /// that its buffer is made that size at once; a hint, never trusted.
  std::size_t decodedSize = 0;
};

/// What became of a piece given to PieceFormat::Decode.
enum class PieceOutcome {
  /// `out` holds the piece's whole decoded bytes, every check of it made.
  kDecoded,
  /// The decoded bytes would pass the cap: `out` holds a part of them.
  kTooLarge,
  /// The piece does not decode (the error is in `failure`): damage, or for a
  /// format that cuts on a guess (bzip2), a cut that was not a piece's end.
  kFailed,
  /// `stop` was set while it decoded.
  kStopped,
};

/// How a format cuts its stream into pieces and decodes one.
class PieceFormat {
 public:
  virtual ~PieceFormat() = default;

  /// What Cut found it can do with the bytes from its unfinished piece on.
  enum class Cutting {
    /// It goes on cutting.
    kGoesOn,
    /// They must go to one decoder of the whole stream, in order, starting
    /// where the unfinished piece starts (Unfinished): a piece too large to
    /// hold, a form the cutter does not know, the input ended inside a
    /// piece. Only a format that can start there (Restarts) may say so.
    kStreamFromHere,
  };

  /// On the reading thread, in the stream's order: takes the next coded
  /// bytes, and at the end (`ended`, `coded` empty) nothing more, and
  /// appends to `found` each piece whose end they reach. Once it has said
  /// kStreamFromHere it is not called again. May raise the format's data
  /// error (EInOutError) for damage it sees while it cuts.
  virtual Cutting Cut(std::string_view coded, bool ended,
                      std::vector<std::unique_ptr<CodedPiece>>& found) = 0;

  /// The coded bytes taken since the end of the last piece Cut found, also
  /// after Cut has raised or said kStreamFromHere.
  virtual std::string_view Unfinished() const = 0;

  /// On any thread, several at once: decodes `piece` into `out` (empty when
  /// called), at most `cap` bytes, checking every check the piece holds
  /// (its own checksums, sizes and trailer). Looks at `stop` at least every
  /// 256 KiB of output. Raises nothing: a failure is returned with its
  /// error in `failure`.
  virtual PieceOutcome Decode(const CodedPiece& piece, std::string& out, std::size_t cap,
                              const std::atomic<bool>& stop, std::exception_ptr& failure) const = 0;

  /// On the reading thread, in the stream's order, for each piece once it
  /// has decoded: the checks that span pieces (bzip2's stream CRC). Raises
  /// the format's data error.
  virtual void Delivered(const CodedPiece& piece, std::string_view decoded) {
    static_cast<void>(piece);
    static_cast<void>(decoded);
  }

  /// Whether a decoder of the whole stream (MakeStreamDecoder) can start at
  /// the first byte of any piece: then a piece that fails or is too large,
  /// and what follows it, are decoded by one in order, which meets the
  /// damage as a decoder of the whole stream would and words it alike.
  virtual bool Restarts() const = 0;

  /// For a format that does not restart, called on the reading thread when
  /// `first` failed: the piece that `first` and `next`, the piece cut after
  /// it, make together when the cut between them was a guess that was wrong
  /// (null when none: then `first`'s failure is the stream's error).
  virtual std::unique_ptr<CodedPiece> Join(const CodedPiece& first, const CodedPiece& next) {
    static_cast<void>(first);
    static_cast<void>(next);
    return nullptr;
  }

  /// On the reading thread: a piece handed on (or given up), whose buffers
  /// the format may use again for pieces to come.
  virtual void Done(std::unique_ptr<CodedPiece> piece) { static_cast<void>(piece); }

  /// On the reading thread, once the stream has ended and every piece has
  /// been delivered: the checks of the stream's end. Raises the format's
  /// data error.
  virtual void Ended() {}
};

/// The format that cuts the stream of `packing` into pieces, within
/// `limits`; null for a compression whose pieces cannot be found without
/// decoding (gzip, compress, lzma alone) or that decodes on threads of its
/// own (xz, through liblzma).
std::unique_ptr<PieceFormat> MakePieceFormat(Packing packing, const DecoderLimits& limits);

/// The decoded bytes of a stream whose format cuts it into pieces, decoded
/// on up to `limits.threads` threads, the calling thread among them, and
/// handed on in order: the same bytes, checks and errors as DecodedBlocks
/// with the stream's decoder, and the same contract. The raw bytes are
/// pulled, and the format cut, on the calling thread only; at most two
/// pieces a thread are held, cut or decoded. The other threads block every
/// signal and are stopped and joined when it goes, on every way out.
class PiecesInOrder {
 public:
  /// `onProgress` (may be empty) is called before each raw pull and every
  /// 10 ms while the calling thread waits for a piece; what it raises goes on.
  PiecesInOrder(Packing packing, std::unique_ptr<PieceFormat> format, DecodedBlocks::RawPull pull,
                const DecoderLimits& limits, ProgressHook onProgress);
  ~PiecesInOrder();
  PiecesInOrder(const PiecesInOrder&) = delete;
  PiecesInOrder& operator=(const PiecesInOrder&) = delete;

  /// The next decoded bytes, at most `most` (> 0), valid until the next
  /// call: as many as `most` but at a piece's end, so that the bytes are
  /// handed on from the pieces without a copy; empty once the stream has
  /// ended whole. Raises as DecodedBlocks::DecodeInto does.
  std::string_view Next(std::size_t most);

  /// Whether pieces are being decoded on threads other than the calling one.
  bool OnThreads() const noexcept;

  /// As DecodedBlocks::DecodeInto: Next's bytes copied.
  std::size_t DecodeInto(char* out, std::size_t size);

 private:
  class State;
  std::unique_ptr<State> state_;
};

/// The largest decoded piece held: a piece that decodes to more goes to one
/// decoder in order (or, for a format that does not restart, is an error).
inline constexpr std::size_t kLargestDecodedPiece = std::size_t{64} << 20;

}  // namespace quorvale
