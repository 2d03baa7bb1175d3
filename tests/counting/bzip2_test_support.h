// SPDX-License-Identifier: MIT
// What the bzip2 tests share: seeded posts to pack, and a bzip2 file decoded
// by the one-thread decoder and by the pieces on threads, so that one can be
// held to the other.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packing.h"
#include "piece_decoding.h"
#include "piece_formats.h"
#include "quorvale/errors.h"
#include "stream_decoder.h"

namespace quorvale::test {

/// The next number below 2^16 of the run that `seed` starts; moves `seed`
/// on, so that the same seed always gives the same run.
inline std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 1103515245 + 12345;
  return seed >> 16;
}

/// Whether Posts keeps the runs of equal bytes that text has.
enum class PostRuns {
  /// A blank line, an indented body and a rule: what bzip2's first
  /// run-length step codes.
  kKept,
  /// No byte twice in a row, so that bzip2's first step leaves the posts as
  /// they are.
  kBroken,
};

/// `size` bytes of posts from `seed`, each a Message-ID line and a subject
/// of 60 random letters; the last post is cut at `size`.
inline std::string Posts(std::uint32_t seed, std::size_t size, PostRuns runs) {
  const char* const body =
      runs == PostRuns::kKept ? "\r\n\r\n    body ----------\r\n" : "\r\n\r\nbody\r\n";
  std::string text;
  for (int post = 0; text.size() < size; ++post) {
    text += "Message-ID: <" + std::to_string(post) + "@example.invalid>\r\nSubject: ";
    for (int j = 0; j < 60; ++j) text += static_cast<char>('a' + Next(seed) % 26);
    text += body;
  }
  text.resize(size);
  if (runs == PostRuns::kKept) return text;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == text[i - 1]) text[i] = text[i] == 'x' ? 'y' : 'x';
  }
  return text;
}

/// What a decoding gave: the bytes, or the words of the EInOutError it
/// raised (with the bytes made before it).
struct Decoded {
  std::string bytes;
  std::optional<std::string> error;
  // Of a decoding by pieces driven by hand: the pieces cut, the joins made,
  // and the size of each piece delivered.
  std::size_t cut = 0;
  std::size_t joins = 0;
  std::vector<std::size_t> sizes;
};

/// The one-thread decoder's result for the bzip2 `coded`, pulled in one go.
inline Decoded DecodeWhole(std::string_view coded, const DecoderLimits& limits = {}) {
  Decoded decoded;
  bool pulled = false;
  try {
    DecodedBlocks blocks(Packing::kBzip2, MakeStreamDecoder(Packing::kBzip2, limits), [&] {
      const std::string_view next = pulled ? std::string_view() : coded;
      pulled = true;
      return next;
    });
    std::string out(256 * 1024, '\0');
    for (std::size_t made = blocks.DecodeInto(out.data(), out.size()); made != 0;
         made = blocks.DecodeInto(out.data(), out.size())) {
      decoded.bytes.append(out.data(), made);
    }
  } catch (const EInOutError& error) {
    decoded.error = error.Detail();
  }
  return decoded;
}

/// A pull of all the coded bytes at once, for DecodeOnThreads.
inline constexpr std::size_t kWholePull = std::string_view::npos;

/// How DecodeOnThreads takes the decoded bytes from PiecesInOrder.
enum class Taking {
  /// DecodeInto a buffer of 256 KiB, and a call after the end checked.
  kCopied,
  /// Next's views of up to 1 MiB.
  kViewed,
};

/// The bzip2 `coded` decoded by PiecesInOrder on `threads` threads, `chunk`
/// coded bytes a pull (kWholePull: all of them in one).
inline Decoded DecodeOnThreads(std::string_view coded, std::size_t chunk, unsigned threads,
                               DecoderLimits limits = {}, Taking taking = Taking::kCopied) {
  Decoded decoded;
  limits.threads = threads;
  std::size_t at = 0;
  try {
    PiecesInOrder pieces(Packing::kBzip2, MakeBzip2PieceFormat(limits),
                         [&] {
                           const std::string_view next =
                               coded.substr(std::min(at, coded.size()), chunk);
                           at += next.size();
                           return next;
                         },
                         limits, {});
    if (taking == Taking::kViewed) {
      for (std::string_view part = pieces.Next(1 << 20); !part.empty();
           part = pieces.Next(1 << 20)) {
        decoded.bytes.append(part);
      }
      return decoded;
    }
    std::string out(256 * 1024, '\0');
    for (std::size_t made = pieces.DecodeInto(out.data(), out.size()); made != 0;
         made = pieces.DecodeInto(out.data(), out.size())) {
      decoded.bytes.append(out.data(), made);
    }
    // Once ended, it stays ended.
    EXPECT_EQ(pieces.DecodeInto(out.data(), out.size()), 0u);
  } catch (const EInOutError& error) {
    decoded.error = error.Detail();
  }
  return decoded;
}

}  // namespace quorvale::test
