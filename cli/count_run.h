// One count of the command-line counter: open, count and close a source in
// the order the window's Run command uses, turning any error into its text.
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

/// Opens `path` (standard input when empty), counts its Message-ID lines and
/// closes it, with CheckIo after Open and after Close. When the count fails,
/// the reader is closed and that close's own code dropped, so the error
/// reported is the one that stopped the count and no code is left pending.
/// Catches every quorvale::Exception (EInOutError, EOutOfMemory,
/// EIntOverflow) and std::bad_alloc; raises nothing.
CountOutcome CountSource(std::string_view path, const ReaderOptions& options = {});

}  // namespace quorvale::cli
