// SPDX-License-Identifier: MIT
// The error box's full-stop rule as one table of texts and what is shown.
#pragma once

#include <string_view>

namespace quorvale::test {

/// A text given to the error box and the text the box shows for it.
struct FullStopRow {
  const char* name;  // unique, usable as a Qt Test row name
  std::string_view text;
  std::string_view shown;
};

/// A full stop follows a text whose last byte is above '.' (letters, digits,
/// '?', '>', the last byte of a UTF-8 letter); a text ending in '.', '!',
/// ')', ',' or a blank, and the empty text, are shown as they are.
inline constexpr FullStopRow kFullStopRows[] = {
    {"File not found", "File not found", "File not found."},
    {"ends with a digit", "I/O error 6", "I/O error 6."},
    {"ends with a digit after a colon", "Count: 7", "Count: 7."},
    {"ends with ?", "Why?", "Why?."},
    {"ends with ? after a word", "Really?", "Really?."},
    {"ends with a UTF-8 letter", "caf\xC3\xA9", "caf\xC3\xA9."},
    {"markup is plain text", "<b>x</b>", "<b>x</b>."},
    {"ends with a full stop", "Done.", "Done."},
    {"ends with !", "Stop!", "Stop!"},
    {"ends with )", "Code (5)", "Code (5)"},
    {"ends with ) alone", "(see above)", "(see above)"},
    {"ends with a comma", "ends in a comma,", "ends in a comma,"},
    {"ends with a blank", "Trailing ", "Trailing "},
    {"ends with a blank after words", "ends in a blank ", "ends in a blank "},
    {"empty", "", ""},
};

}  // namespace quorvale::test
