// SPDX-License-Identifier: MIT
// The Run sequence: open, check, count, close, check.
#include "quorvale/run_count.h"

#include "quorvale/io_check.h"
#include "quorvale/message_count.h"

namespace quorvale {

std::int32_t RunCount(std::string_view path, const ReaderOptions& options, const RunSteps& steps) {
  LineReader reader(options);
  return RunCount(reader, path, steps);
}

std::int32_t RunCount(LineReader& reader, std::string_view path, const RunSteps& steps) {
  reader.Open(path);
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

}  // namespace quorvale
