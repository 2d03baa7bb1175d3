// SPDX-License-Identifier: MIT
// One Run: open a source, count its posts and close it, with the clean-up
// close on every way out. The window's Run and the command-line counter both
// count through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"

namespace quorvale {

/// What a caller does between the steps of a Run. Any may be empty.
struct RunSteps {
  /// Called with the complete count, before the source is closed, so a close
  /// that fails afterwards cannot take a correct count away.
  std::function<void(std::int32_t)> counted;
  /// Called with what the count noticed, right before `counted`; the notes
  /// are the callee's to take (their distinct values may be large, and are
  /// not copied).
  std::function<void(CountNotes&)> noted;
};

/// Opens `path` (standard input when empty) and runs CheckIo; counts with
/// CountMessageIds; calls steps.noted and steps.counted; closes the source and runs CheckIo.
/// Returns the count.
///
/// Raises the first error on its way: EInOutError from a check, EOutOfMemory,
/// EIntOverflow, or whatever a step raises. Once the source is open, every way
/// out closes it; when the way out is an error, the code of that clean-up
/// close is dropped, so it neither replaces the error on its way nor comes up
/// at a later check. No code is left pending either way.
std::int32_t RunCount(std::string_view path, const ReaderOptions& options = {},
                      const RunSteps& steps = {});

/// The same with a reader of the caller's, closed, which keeps its buffer
/// from one Run to the next: a thread that counts many small files reads
/// them all into one. The reader is closed again afterwards.
std::int32_t RunCount(LineReader& reader, std::string_view path, const RunSteps& steps = {});

/// The same for the file `name` in the open `folder`, whose whole path is
/// `path` (LineReader::OpenIn).
std::int32_t RunCount(LineReader& reader, const FolderHandle& folder, const char* name,
                      std::string_view path, const RunSteps& steps = {});

}  // namespace quorvale
