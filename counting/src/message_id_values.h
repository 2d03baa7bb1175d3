// SPDX-License-Identifier: MIT
// MessageIdValues: the Message-ID value of each marked line a count tells
// of, found by a state machine over the runs of the stream and hashed as it
// goes, into a DistinctIds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "file_source.h"
#include "marked_line_sink.h"
#include "quorvale/byte_rules.h"
#include "quorvale/distinct_ids.h"

struct XXH3_state_s;

namespace quorvale {

/// Hashes a value handed over in pieces of any length, to the hash that
/// HashOfId gives the pieces joined. A value of up to kHeld bytes is held
/// and hashed at once; a longer one goes through XXH3's streaming state, so
/// that the memory is the same however long a value is.
class IdHasher {
 public:
  IdHasher();
  ~IdHasher();
  IdHasher(const IdHasher&) = delete;
  IdHasher& operator=(const IdHasher&) = delete;

  /// Begins a new value, forgetting any begun before.
  void Begin() noexcept {
    held_ = 0;
    streaming_ = false;
  }
  /// The next bytes of the value.
  void Append(std::string_view bytes) noexcept;
  /// The hash of the bytes appended since Begin.
  IdHash Finish() noexcept;

 private:
  static constexpr std::size_t kHeld = 256;

  // Hands what is held to the streaming state, beginning it when needed.
  void Stream(std::string_view bytes) noexcept;

  char held_bytes_[kHeld];
  std::size_t held_ = 0;
  // Whether the value has gone past kHeld bytes, into state_.
  bool streaming_ = false;
  std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> state_;
};

/// A MarkedLineSink that finds each marked line's Message-ID value and
/// adds it to a DistinctIds. A field is the marked line and the
/// continuation lines after it (those that begin with a space or a tab), its
/// line ends by `rules`: CR or CR LF, and with Unix line ends LF. Its value
/// runs from the first "<" after the marker to the next ">", on the marker's
/// line or, when that holds no "<", the continuation lines; the line ends
/// inside a value are left out, the space or tab after them kept. A field
/// with no "<", or a "<" that no ">" follows before the field ends (at a
/// line that is no continuation, or at the end of the data) is a post
/// without a value. Only the bytes from each marker to the end of its value
/// or field are looked at; those between are passed over by offset.
class MessageIdValues final : public MarkedLineSink {
 public:
  /// Adds to `ids`, which must outlive it.
  MessageIdValues(CountRules rules, DistinctIds& ids) : rules_(rules), ids_(ids) {}

  void MarkedLineAt(std::uint64_t offset) override;
  void Take(std::string_view run, std::uint64_t offset) override;

  /// The data ends after the bytes taken: a field still open, and a marked
  /// line told whose field no byte has come for, is a post without a value.
  void EndOfData();

  /// Whether a marked line told has a field that the bytes taken have not
  /// ended: the bytes that follow them decide its value.
  bool Waiting() const noexcept { return phase_ != Phase::kIdle || next_ < starts_.size(); }

  /// The offset of the stream past the last run taken (0 before any).
  std::uint64_t TakenTo() const noexcept { return takenTo_; }

 private:
  enum class Phase {
    // Between fields: the bytes up to the next field are passed over.
    kIdle,
    // In a field, before its first "<".
    kBeforeValue,
    // In a value, after its "<".
    kInValue,
  };
  enum class Line {
    // Within a line of the field.
    kInLine,
    // Right after a CR, which an LF may follow as part of its line end.
    kAfterCr,
    // At the first byte of a line, which tells whether the field goes on.
    kAtStart,
  };

  // Runs the field that is open over run[at..), until it ends or the run
  // does; returns where it stopped.
  std::size_t Walk(std::string_view run, std::size_t at);
  // Ends the open field: the post has no value.
  void EndWithoutValue();

  CountRules rules_;
  DistinctIds& ids_;
  // Where the fields of the marked lines told begin (right after each
  // marker), in rising order; those from next_ on are still to come.
  std::vector<std::uint64_t> starts_;
  std::size_t next_ = 0;
  Phase phase_ = Phase::kIdle;
  Line line_ = Line::kInLine;
  std::uint64_t takenTo_ = 0;
  IdHasher hasher_;
};

/// How reading on came out: a failed read (code 0 for none) and its offset.
struct ReadOn {
  IoFailure failure;
  std::uint64_t failedAt = 0;
};

/// Hands `values`, which has taken the stream up to `offset` of the regular
/// file `source`, the bytes from there on until no field of it waits, at
/// most to the first 26 or the file's end, and then ends its data. Reads
/// into `buffer` of `size` bytes, a little at first, since a field mostly
/// ends within a few bytes. A failed read ends the data there for `values`.
ReadOn ReadOnUntilFieldsEnd(const FileSource& source, std::uint64_t offset, char* buffer,
                            std::size_t size, MessageIdValues& values);

}  // namespace quorvale
