// SPDX-License-Identifier: MIT
// CrWalk: the CRs of one system read, in order, from its CR bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvale {

/// An offset that names no byte: "no CR from here on".
inline constexpr std::size_t kNoOffset = ~std::size_t{0};

/// Gives the offsets of the set bits of a CR bitmap one by one, in order.
class CrWalk {
 public:
  /// The CRs of `crs` from offset `from` on, looked for up to offset `to`
  /// (0 < to): the walk may still give one a little past `to`, never one
  /// before `from`.
  CrWalk(const std::uint64_t* crs, std::size_t from, std::size_t to) noexcept
      : crs_(crs),
        lastWord_((to - 1) / 64),
        word_(from / 64),
        bits_(crs[from / 64] & (~std::uint64_t{0} << (from % 64))) {}

  /// Offset of the next CR, or kNoOffset; gives the same CR until Drop.
  std::size_t Next() noexcept {
    while (bits_ == 0) {
      if (word_ >= lastWord_) return kNoOffset;
      bits_ = crs_[++word_];
    }
    return word_ * 64 + static_cast<std::size_t>(__builtin_ctzll(bits_));
  }

  /// Passes the CR that Next gave.
  void Drop() noexcept { bits_ &= bits_ - 1; }

 private:
  const std::uint64_t* crs_;
  std::size_t lastWord_;
  std::size_t word_;
  // The CRs of word_ not yet passed.
  std::uint64_t bits_;
};

}  // namespace quorvale
