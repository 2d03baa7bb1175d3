// SPDX-License-Identifier: MIT
// The members of a zip in a regular file counted side by side on several
// threads, each with its own reads and decoders, and added up in the
// directory's order exactly as one pass in order adds them.
#pragma once

#include <cstdint>

#include "file_source.h"
#include "quorvale/message_count.h"
#include "quorvale/reader_options.h"

namespace quorvale {

/// Counts the zip that the regular file `source` holds from `start` (the
/// zip's first byte) for `size` bytes, read by its central directory
/// (ZipDirectory): each member on the next of up to options.threads threads
/// free, the calling thread among them, with reads at offsets
/// (FileSource::ReadAt, so that no thread moves another's offset) and a
/// decoder of its own. A member packed again (a .gz, a tar) is read through
/// layers of its own (ArchiveInput), the zip counting as one towards
/// kDeepestPacking, with one decoder thread. Folders and links are passed
/// over. Fills `notes` and returns the count, exactly as one pass of
/// ArchiveInput over the zip gives them: each member counted from a line
/// start with its own 26, the sum in the directory's order raising
/// EIntOverflow once it passes 2,147,483,647, the notes' counts summed, the
/// members' lines (countEachMember) in the directory's order, their values
/// (collectMessageIds) merged. Of the errors, the one raised is the first a
/// pass in order meets: a damaged directory before any member, else the
/// first damaged member in the directory's order, whichever thread met its
/// damage first. Only the calling thread calls options.onProgress, before
/// each block it reads and at least every 10 ms while it waits for the
/// others; what the hook raises stops every thread between two blocks and
/// goes on. The other threads block every signal, and all are joined on
/// every way out.
std::int32_t CountZipMembers(const FileSource& source, std::uint64_t start, std::uint64_t size,
                             const ReaderOptions& options, CountNotes& notes);

}  // namespace quorvale
