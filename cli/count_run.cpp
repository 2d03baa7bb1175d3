// SPDX-License-Identifier: MIT
// One count of the command-line counter.
#include "count_run.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "quorvale/errors.h"
#include "quorvale/run_count.h"

namespace quorvale::cli {

// Runs one count and hands back its results and any failure as plain data. CountSource gathers
// results through callbacks and passes a caught Exception to InSystemWords, which picks the
// wording by the error's dynamic type.
std::string InSystemWords(const Exception& error) {
  if (const auto* io = dynamic_cast<const EInOutError*>(&error)) {
    if (!io->Detail().empty()) return io->Detail();
    // Zero stands for no errno; strerror(0) would describe success.
    if (io->SystemError() != 0) return std::strerror(io->SystemError());
    return io->ErrorText();
  }
  if (dynamic_cast<const EOutOfMemory*>(&error) != nullptr) return std::strerror(ENOMEM);
  if (dynamic_cast<const EIntOverflow*>(&error) != nullptr) return std::strerror(EOVERFLOW);
  return error.ErrorText();
}

CountOutcome CountSource(std::string_view path, const ReaderOptions& options) {
  CountOutcome outcome;
  RunSteps steps;
  // The callbacks write straight into outcome, so values stored before RunCount throws are still
  // returned beside the error.
  steps.noted = [&outcome](const CountNotes& notes) { outcome.notes = notes; };
  steps.counted = [&outcome](std::int32_t count) { outcome.count = count; };
  try {
    RunCount(path, options, steps);
  } catch (const Exception& error) {
    outcome.error = InSystemWords(error);
  } catch (const std::bad_alloc&) {
    outcome.error = std::strerror(ENOMEM);
  }
  return outcome;
}

}  // namespace quorvale::cli
