// SPDX-License-Identifier: MIT
// What a LineReader holds: shared by the line operations and the count, which
// both read through the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file_source.h"
#include "quorvale/line_reader.h"
#include "read_buffer.h"

namespace quorvale {

/// The code a reader operation leaves when the reader is not open.
inline constexpr IoCode kNotOpenForInput = 104;

struct LineReader::State {
  explicit State(const ReaderOptions& readerOptions);

  // Reads the next bytes of the source into the buffer, from its start;
  // false at the end of the data (marked) or on a failed read (its code
  // left, the end not marked). Never reads once the end has been met.
  bool Fill();

  // Whether a byte of the data is at the read position, reading the next
  // bytes when those of the last system read are used up (as Fill).
  bool HasByte() { return RestSize() != 0 || Fill(); }

  // The bytes of the last system read not yet delivered.
  const char* Rest() const noexcept { return buffer.get() + pos; }
  bool AtSourceStart() const noexcept { return reads == 0 || (reads == 1 && pos == 0); }
  std::size_t RestSize() const noexcept { return size - pos; }

  ReaderOptions options;
  // Null while the reader is closed.
  std::unique_ptr<FileSource> source;
  // options.systemReadSize bytes; made by the first Open and kept for the
  // reader's life.
  ReadBuffer buffer;
  // The last system read is buffer[0, size); the read position is pos <= size.
  std::size_t pos = 0;
  std::size_t size = 0;
  // Successful system reads since the source was opened: with none, or with
  // one whose bytes are all still there (pos 0), the reader stands at the
  // source's first byte.
  std::uint64_t reads = 0;
  // Set once the end of the data (the physical end, or a 26 consumed by the
  // count) has been met; never cleared while open. A 26 met by the line
  // operations stays at the read position instead, where it ends the data.
  bool atEndOfData = false;
};

}  // namespace quorvale
