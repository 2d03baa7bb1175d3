// SPDX-License-Identifier: MIT
// One count of the command-line counter: the Run sequence, with any error
// turned into the system's own words, and the look for Unix line ends in a
// file that counted nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/counts_in_order.h"
#include "quorvale/errors.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"

namespace quorvale::cli {

/// What counting one source came to. Both members are set when the count
/// completed and the close after it failed: the count is right, and the close
/// still has to be reported.
struct CountOutcome {
  /// Set once CountMessageIds has returned.
  std::optional<std::int32_t> count;
  /// What the count noticed besides its number, once it has returned.
  CountNotes notes;
  /// What ended the count, in the system's words (strerror of the errno
  /// behind it, no full stop): "No such file or directory", "Is a directory".
  std::optional<std::string> error;
};

/// An error in the system's words, without a full stop: an EInOutError with
/// a detail (a compressed file or an archive that is corrupt, cut short or
/// encrypted) gives the detail, one with an errno strerror of it, one without (the reader's misuse
/// codes) its message-table text, EOutOfMemory strerror(ENOMEM), EIntOverflow strerror(EOVERFLOW),
/// any other error its ErrorText.
std::string InSystemWords(const Exception& error);

/// What a SourceResult's count came to (its notes moved, not copied), its error in the words of
/// InSystemWords (std::bad_alloc: strerror(ENOMEM); anything else its
/// what()). Without `recursive`, a folder's "Is a directory" goes on to
/// say that -r counts the files below it.
CountOutcome OutcomeOf(SourceResult&& result, bool recursive = true);

/// Counts `path` (standard input when empty) through RunCount and turns the
/// error that ended it, if any, into InSystemWords; std::bad_alloc becomes
/// strerror(ENOMEM). Catches every quorvale::Exception and std::bad_alloc;
/// raises nothing.
CountOutcome CountSource(std::string_view path, const ReaderOptions& options = {});

}  // namespace quorvale::cli
