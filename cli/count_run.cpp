// One count of the command-line counter.
#include "count_run.h"

#include <new>

#include "quorvale/errors.h"
#include "quorvale/io_check.h"
#include "quorvale/message_count.h"

namespace quorvale::cli {

CountOutcome CountSource(std::string_view path, const ReaderOptions& options) {
  CountOutcome outcome;
  try {
    LineReader reader(options);
    reader.Open(path);
    CheckIo();
    try {
      outcome.count = CountMessageIds(reader);
    } catch (...) {
      // The clean-up close must neither replace the error on its way out nor
      // leave a code behind for the next file's first CheckIo.
      reader.Close();
      TakeIoCode();
      throw;
    }
    reader.Close();
    CheckIo();
  } catch (const Exception& error) {
    outcome.error = error.ErrorText();
  } catch (const std::bad_alloc&) {
    outcome.error = EOutOfMemory().ErrorText();
  }
  return outcome;
}

}  // namespace quorvale::cli
