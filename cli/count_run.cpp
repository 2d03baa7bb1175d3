// One count of the command-line counter.
#include "count_run.h"

#include <new>

#include "quorvale/errors.h"
#include "quorvale/run_count.h"

namespace quorvale::cli {

CountOutcome CountSource(std::string_view path, const ReaderOptions& options) {
  CountOutcome outcome;
  RunSteps steps;
  steps.counted = [&outcome](std::int32_t count) { outcome.count = count; };
  try {
    RunCount(path, options, steps);
  } catch (const Exception& error) {
    outcome.error = error.ErrorText();
  } catch (const std::bad_alloc&) {
    outcome.error = EOutOfMemory().ErrorText();
  }
  return outcome;
}

}  // namespace quorvale::cli
