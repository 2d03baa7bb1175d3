// SPDX-License-Identifier: MIT
// Counts a stream of found sources on several threads at once and hands each
// result on in the order the sources were found, holding only a window of
// them, however many there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "quorvale/folder_walk.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"

namespace quorvale {

/// What became of one found source. A file's count and the error that ended
/// it are both set when the count completed and the close after it failed:
/// the count is right, and the close still has to be reported. What a later
/// count finds besides the number (an archive's members one by one, the
/// distinct Message-IDs) is added here beside `notes`, so that every caller
/// gets it in the same order.
struct SourceResult {
  /// The source as found; a kFailure or kFolderMetAgain is handed on as it
  /// came, with no count.
  FoundSource source;
  /// Set once CountMessageIds has returned.
  std::optional<std::int32_t> count;
  /// What the count noticed besides its number, once it has returned.
  CountNotes notes;
  /// What ended the count (a quorvale::Exception or std::bad_alloc), else null.
  std::exception_ptr error;
};

/// Counts one file or standard input with `reader`, which the thread keeps
/// for all its counts, and raises nothing.
using SourceCounter = std::function<SourceResult(FoundSource&& source, LineReader& reader)>;

/// Calls the walk `produce` on a thread of its own with a `found` that
/// takes each source it finds (answering false once the run stops), counts
/// each file and standard input with `count` on `threads` threads while the
/// walk goes on (the calling thread among them: it counts while the next
/// result is not ready), and calls `deliver` on the calling thread with each
/// result in the order found. Standard input's operands are counted one
/// after another in that order, each after the one before it is done. The
/// window holds at most `window` sources between their finding and their
/// delivery (0: 512), and the walk a batch of up to 32 more before it hands
/// them on (at once when a thread waits for them), so that the walk waits
/// for the counts and memory stays bounded however many files there are.
/// When `deliver` answers false, no further count starts and nothing more
/// is delivered; the counts running are waited for. With one thread, or
/// when no thread can be started, the walk, the counts and the deliveries
/// take turns on the calling thread. `count` and `deliver` must raise
/// nothing; threads started block every signal. What `produce` raises
/// comes out once the counts are done.
void CountSourcesInOrder(
    const std::function<void(const std::function<bool(FoundSource&&)>&)>& produce,
    const ReaderOptions& options, unsigned threads, const SourceCounter& count,
    const std::function<bool(SourceResult&&)>& deliver, std::size_t window = 0);

/// The SourceCounter of a Run: RunCount on the path (standard input for
/// kStandardInput), keeping the count, the notes and the error.
SourceResult CountFoundSource(FoundSource&& source, LineReader& reader);

}  // namespace quorvale
