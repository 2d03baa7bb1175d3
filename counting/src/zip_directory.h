// SPDX-License-Identifier: MIT
// A zip in a source that can move, read by its central directory: which
// members are files, where each lies, and its decoded bytes, with every
// size, offset and CRC-32 checked, so that a damaged or hostile zip is an
// error and never a count of part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quorvale/reader_options.h"
#include "stream_decoder.h"

namespace quorvale {

/// A member that ZipDirectory::NextMember has found and checked: what a
/// reader of its data alone needs.
struct ZipMemberPlace {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  /// The offset past its data's last byte.
  std::uint64_t dataEnd = 0;
};

/// The members of a zip read through its central directory.
class ZipDirectory {
 public:
  /// The source, from the zip's first byte: its size, and a read of at most
  /// `size` bytes at `offset` into `into`, which returns how many it read
  /// (fewer only at the end) and raises what fails.
  struct RandomAccess {
    std::uint64_t size = 0;
    std::function<std::size_t(char* into, std::size_t size, std::uint64_t offset)> readAt;
  };

  /// Reads nothing yet; `onProgress` (may be empty) runs before each block
  /// of decoded bytes that Read gives, so that a member that decodes to a
  /// great deal stops at once when it raises.
  ZipDirectory(RandomAccess source, DecoderLimits limits, ProgressHook onProgress);
  ~ZipDirectory();
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;

  /// Moves to the next regular file of the directory, in the directory's
  /// order; false after the last. Folders and symbolic links are not
  /// members, but are checked as members are: a folder must hold nothing, a
  /// link only what can be a link's target (at most 4095 bytes, no NUL, CR
  /// or LF), so that a damaged attribute cannot hide a file. The first call
  /// reads the end record (zip64's too) and checks the whole directory
  /// before any member is given; the members must fill the zip from its
  /// start (after a spanning marker) to the directory, each ending where the
  /// next begins, and zeros alone may follow the end record. Raises
  /// EInOutError(kDataError, 0, words) for a zip that is damaged or hostile:
  /// "corrupt zip archive" (an end record, directory or local header that
  /// does not add up, a directory whose size or count is not the one its end
  /// record states, bytes between members), "truncated zip archive", "zip
  /// members 'a' and 'b' overlap", "zip member 'a' claims more than its data
  /// can hold" (a stored member whose sizes differ, a deflated one over 1032
  /// to 1), "encrypted zip member 'a'", "unsupported compression in zip
  /// member 'a'". What is left of the current member is passed over unread.
  bool NextMember();

  /// The current member's path as the directory gives it.
  const std::string& MemberName() const;

  /// Where the current member's data lies and what it must decode to.
  ZipMemberPlace MemberPlace() const;

  /// Makes the member that MemberPlace of a directory of the same source
  /// gave the current one, read alone with this object's own reads and
  /// decoder, so that members can be read side by side on several threads,
  /// each by a ZipDirectory of its own that keeps its buffers from one
  /// member to the next: Read gives its bytes with the same checks as for a
  /// member of the directory's walk. Once called, NextMember is false: the
  /// directory is never read.
  void ReadMemberAt(const ZipMemberPlace& member);

  /// The current member's next decoded bytes, valid until the next call;
  /// empty at its end, once its CRC-32 and size have been checked ("corrupt
  /// zip member 'a'" when they do not match).
  std::string_view Read();

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvale
