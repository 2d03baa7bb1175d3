// SPDX-License-Identifier: MIT
// One count of the command-line counter.
#include "count_run.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "quorvale/errors.h"
#include "quorvale/run_count.h"

namespace quorvale::cli {

std::string InSystemWords(const Exception& error) {
  // The detail goes first because it says more than the errno, and an errno of 0 means there is no
  // system error to put into words.
  if (const auto* io = dynamic_cast<const EInOutError*>(&error)) {
    if (!io->Detail().empty()) return io->Detail();
    if (io->SystemError() != 0) return std::strerror(io->SystemError());
    return io->ErrorText();
  }
  if (dynamic_cast<const EOutOfMemory*>(&error) != nullptr) return std::strerror(ENOMEM);
  if (dynamic_cast<const EIntOverflow*>(&error) != nullptr) return std::strerror(EOVERFLOW);
  return error.ErrorText();
}

CountOutcome OutcomeOf(SourceResult&& result, bool recursive) {
  CountOutcome outcome;
  // Count and notes are taken before the error is looked at, so a count whose close failed is
  // still delivered beside the error.
  outcome.count = result.count;
  outcome.notes = std::move(result.notes);
  if (!result.error) return outcome;
  try {
    // Rethrowing is how the type behind the exception_ptr is reached; std::bad_alloc must be
    // caught before its base std::exception, or its what() would be shown.
    std::rethrow_exception(result.error);
  } catch (const Exception& error) {
    outcome.error = InSystemWords(error);
    const auto* io = dynamic_cast<const EInOutError*>(&error);
    if (!recursive && io != nullptr && io->SystemError() == EISDIR) {
      *outcome.error += "; -r counts the files below it";
    }
  } catch (const std::bad_alloc&) {
    outcome.error = std::strerror(ENOMEM);
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  return outcome;
}

CountOutcome CountSource(std::string_view path, const ReaderOptions& options) {
  FoundSource source;
  // Only an empty path selects standard input here; "-" would be taken as a file.
  source.kind = path.empty() ? FoundSource::Kind::kStandardInput : FoundSource::Kind::kFile;
  source.path = path;
  try {
    LineReader reader(options);
    // With `recursive` left at its default of true, a folder's error gets no hint about -r.
    return OutcomeOf(CountFoundSource(std::move(source), reader));
  } catch (const std::bad_alloc&) {
    return {{}, {}, std::strerror(ENOMEM)};
  }
}

}  // namespace quorvale::cli
