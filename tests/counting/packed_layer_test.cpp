// SPDX-License-Identifier: MIT
// The raw layer of a packed source: whole blocks however the reads cut the
// bytes, each in a buffer that starts on a cache line.
#include "packed_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "read_buffer.h"

namespace quorvale {
namespace {

TEST(PackedLayerTest, RawBlocksAreWholeAndStartOnACacheLine) {
  std::string source(2 * kBlockSize + 100, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 % 251);
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, kBlockSize}) {
    SCOPED_TRACE("reads of up to " + std::to_string(piece));
    std::size_t at = 0;
    RawBlocks blocks(
        [&](char* into, std::size_t size) {
          const std::size_t n = std::min({size, piece, source.size() - at});
          std::memcpy(into, source.data() + at, n);
          at += n;
          return FileSource::ReadResult{n, {}};
        },
        std::nullopt);
    std::string got;
    for (std::string_view block = blocks.Next(); !block.empty(); block = blocks.Next()) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kReadBufferAlignment, 0u);
      // Every block but the last is whole.
      if (got.size() + block.size() < source.size()) {
        EXPECT_EQ(block.size(), kBlockSize);
      }
      got.append(block);
    }
    EXPECT_EQ(got, source);
    EXPECT_EQ(blocks.Position(), source.size());
  }
}

}  // namespace
}  // namespace quorvale
