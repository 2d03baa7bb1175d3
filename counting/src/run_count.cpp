// SPDX-License-Identifier: MIT
// The Run sequence: open, check, count, close, check.
#include "quorvale/run_count.h"

#include "quorvale/io_check.h"
#include "quorvale/message_count.h"

namespace quorvale {

namespace {

// The count and the close of a reader that the caller has just opened.
std::int32_t CountAndClose(LineReader& reader, const RunSteps& steps) {
  CheckIo();
  std::int32_t count = 0;
  try {
    CountNotes notes;
    count = CountMessageIds(reader, notes);
    if (steps.noted) steps.noted(notes);
    if (steps.counted) steps.counted(count);
  } catch (...) {
    reader.Close();
    TakeIoCode();
    throw;
  }
  reader.Close();
  CheckIo();
  return count;
}

}  // namespace

std::int32_t RunCount(std::string_view path, const ReaderOptions& options, const RunSteps& steps) {
  LineReader reader(options);
  return RunCount(reader, path, steps);
}

std::int32_t RunCount(LineReader& reader, std::string_view path, const RunSteps& steps) {
  reader.Open(path);
  return CountAndClose(reader, steps);
}

std::int32_t RunCount(LineReader& reader, const FolderHandle& folder, const char* name,
                      std::string_view path, const RunSteps& steps) {
  reader.OpenIn(folder, name, path);
  return CountAndClose(reader, steps);
}

}  // namespace quorvale
