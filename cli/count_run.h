// One count of the command-line counter: the Run sequence, with any error
// turned into its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/line_reader.h"

namespace quorvale::cli {

/// What counting one source came to. Both members are set when the count
/// completed and the close after it failed: the count is right, and the close
/// still has to be reported.
struct CountOutcome {
  /// Set once CountMessageIds has returned.
  std::optional<std::int32_t> count;
  /// The ErrorText of the error that ended the count, without a full stop.
  std::optional<std::string> error;
};

/// Counts `path` (standard input when empty) through RunCount and turns the
/// error that ended it, if any, into its text. Catches every
/// quorvale::Exception (EInOutError, EOutOfMemory, EIntOverflow) and
/// std::bad_alloc; raises nothing.
CountOutcome CountSource(std::string_view path, const ReaderOptions& options = {});

}  // namespace quorvale::cli
