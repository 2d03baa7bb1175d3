// SPDX-License-Identifier: MIT
// Compress (.Z) data, its LZW codes decoded here: no library reads it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "decoder_makers.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale {
namespace {

constexpr std::size_t kHeaderSize = 3;
constexpr unsigned kMaxBitsMask = 0x1f;
constexpr unsigned kReservedFlags = 0x60;
constexpr unsigned kBlockModeFlag = 0x80;
constexpr unsigned kLeastBits = 9;
constexpr unsigned kMostBits = 16;
// In block mode this code empties the table.
constexpr unsigned kClear = 256;
// Codes are written in groups of eight, a group's bytes as many as a code's
// bits.
constexpr unsigned kGroupCodes = 8;

// The LZW codes of one stream, least significant bit first, from 9 bits wide
// up to the header's most. The stream has no end of its own and no check:
// it ends where the input does, a last code's bits short of a whole code
// being padding.
class CompressDecoder final : public StreamDecoder {
 public:
  CompressDecoder() {
    try {
      prefix_.resize(std::size_t{1} << kMostBits);
      suffix_.resize(std::size_t{1} << kMostBits);
      string_.resize(std::size_t{1} << kMostBits);
      stringAt_ = string_.size();
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }

  DecodeStep Decode(std::string_view in, char* out, std::size_t outSize, bool inputEnded) override {
    DecodeStep step;
    if (headerSize_ < kHeaderSize) {
      step.taken = TakeHeader(in);
      in.remove_prefix(step.taken);
      if (headerSize_ < kHeaderSize) return step;
    }
    for (;;) {
      if (stringAt_ != string_.size()) {
        const std::size_t left = string_.size() - stringAt_;
        const std::size_t made = std::min(outSize - step.made, left);
        std::copy_n(string_.data() + stringAt_, made, out + step.made);
        stringAt_ += made;
        step.made += made;
        if (step.made == outSize) return step;
      }
      // Bits to pass over first: the rest of a group of codes.
      while (skipBits_ != 0 && (bitCount_ != 0 || !in.empty())) {
        if (bitCount_ == 0) {
          bits_ = static_cast<unsigned char>(in.front());
          bitCount_ = 8;
          in.remove_prefix(1);
          ++step.taken;
        }
        const unsigned skipped = std::min(skipBits_, bitCount_);
        bits_ >>= skipped;
        bitCount_ -= skipped;
        skipBits_ -= skipped;
      }
      while (bitCount_ < width_ && !in.empty()) {
        bits_ |= std::uint32_t{static_cast<unsigned char>(in.front())} << bitCount_;
        bitCount_ += 8;
        in.remove_prefix(1);
        ++step.taken;
      }
      if (skipBits_ != 0 || bitCount_ < width_) {
        step.ended = inputEnded && in.empty();
        // The writer pads only its last byte, with zero bits, and writes a
        // code after every group it passes over: anything else was cut.
        if (step.ended && (skipBits_ != 0 || bitCount_ >= 8 || bits_ != 0)) {
          RaiseTruncated(Packing::kCompress);
        }
        return step;
      }
      const unsigned code = bits_ & ((1u << width_) - 1);
      bits_ >>= width_;
      bitCount_ -= width_;
      ++groupCodes_;
      DecodeCode(code);
    }
  }

 private:
  std::size_t TakeHeader(std::string_view in) {
    const std::size_t taken = std::min(in.size(), kHeaderSize - headerSize_);
    for (std::size_t i = 0; i < taken; ++i) {
      const auto byte = static_cast<unsigned char>(in[i]);
      const bool good = headerSize_ == 0 ? byte == 0x1f
                        : headerSize_ == 1
                            ? byte == 0x9d
                            : (byte & kReservedFlags) == 0 && (byte & kMaxBitsMask) >= kLeastBits &&
                                  (byte & kMaxBitsMask) <= kMostBits;
      if (!good) RaiseCorrupt(Packing::kCompress);
      if (headerSize_ == 2) {
        maxBits_ = byte & kMaxBitsMask;
        blockMode_ = (byte & kBlockModeFlag) != 0;
        Restart();
      }
      ++headerSize_;
    }
    return taken;
  }

  // Empties the table and goes back to the least width.
  void Restart() noexcept {
    width_ = kLeastBits;
    nextFree_ = blockMode_ ? kClear + 1 : kClear;
    groupCodes_ = 0;
  }

  // Passes over the rest of the current group of codes: the writer did so
  // whenever the width changed or the table was emptied.
  void SkipRestOfGroup() noexcept {
    skipBits_ = (kGroupCodes - groupCodes_ % kGroupCodes) % kGroupCodes * width_;
  }

  void DecodeCode(unsigned code) {
    if (!previous_.has_value()) {
      if (code >= kClear) RaiseCorrupt(Packing::kCompress);
      PutString(code, false);
      previous_ = code;
      return;
    }
    // compress -b9 writes a code too wide for 9 bits once its table is
    // full, which its own reader and gzip's take as 10 bits, and refuse.
    if (maxBits_ == kLeastBits && nextFree_ >= (1u << kLeastBits)) {
      RaiseCorrupt(Packing::kCompress);
    }
    if (blockMode_ && code == kClear) {
      SkipRestOfGroup();
      Restart();
      // The entry after a CLEAR is added for nothing: the next code starts
      // afresh from the previous one, as the writer's table does.
      nextFree_ = kClear;
      return;
    }
    if (code > nextFree_) RaiseCorrupt(Packing::kCompress);
    // KwKwK: the code being defined by this very step is its previous
    // string followed by that string's first byte.
    const bool kwkwk = code == nextFree_;
    const char first = PutString(kwkwk ? *previous_ : code, kwkwk);
    if (nextFree_ < (1u << maxBits_)) {
      prefix_[nextFree_] = static_cast<std::uint16_t>(*previous_);
      suffix_[nextFree_] = first;
      ++nextFree_;
    }
    previous_ = code;
    if (nextFree_ > (1u << width_) - 1 && width_ < maxBits_) {
      SkipRestOfGroup();
      ++width_;
      groupCodes_ = 0;
    }
  }

  // Puts the string of `code` at the end of string_, followed by its first
  // byte again when `repeatFirst`, and returns its first byte.
  char PutString(unsigned code, bool repeatFirst) {
    std::size_t at = string_.size();
    if (repeatFirst) --at;
    while (code >= kClear) {
      string_[--at] = suffix_[code];
      code = prefix_[code];
    }
    const char first = static_cast<char>(code);
    string_[--at] = first;
    if (repeatFirst) string_.back() = first;
    stringAt_ = at;
    return first;
  }

  std::size_t headerSize_ = 0;
  unsigned maxBits_ = kMostBits;
  bool blockMode_ = false;
  // The table: each code's string is its prefix code's string and a byte.
  std::vector<std::uint16_t> prefix_;
  std::vector<char> suffix_;
  unsigned nextFree_ = kClear;
  std::optional<unsigned> previous_;
  // The string of the last code, decoded backwards into the end of the
  // buffer: what is left to give runs from stringAt_ to the end.
  std::vector<char> string_;
  std::size_t stringAt_ = 0;
  // Bits read and not yet used, the current width, the codes of this width
  // so far, and bits still to pass over.
  std::uint32_t bits_ = 0;
  unsigned bitCount_ = 0;
  unsigned width_ = kLeastBits;
  unsigned groupCodes_ = 0;
  unsigned skipBits_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeCompressDecoder() { return std::make_unique<CompressDecoder>(); }

}  // namespace quorvale
