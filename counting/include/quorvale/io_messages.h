// SPDX-License-Identifier: MIT
// The program's string table and the texts that the user sees for I/O codes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quorvale/io_code.h"

namespace quorvale {

/// String-table ids of the program's fixed texts.
enum StringId : int {
  SExceptionInModule = 65511,  // "Exception %s in module %s at %p.\n%s%s"
  SApplicationError = 65512,   // "Application Error"
  SInOutError = 65522,         // "I/O error %d"
  SFileNotFound = 65523,
  SInvalidFilename = 65524,
  STooManyOpenFiles = 65525,
  SAccessDenied = 65526,
};

/// The text stored under a string-table id; empty for an unknown id.
std::string_view LoadResString(int id) noexcept;

/// One row of IoErrorMessages: a code and the string-table id of its text.
struct IoErrorMessage {
  IoCode code;
  int stringId;
};

/// The codes with a text of their own, searched in this order. Every other
/// non-zero code gets "I/O error %d" (SInOutError).
inline constexpr std::array<IoErrorMessage, 4> IoErrorMessages{{
    {2, SFileNotFound},
    {3, SInvalidFilename},
    {4, STooManyOpenFiles},
    {5, SAccessDenied},
}};

/// The string-table id of a code's text: its row's in IoErrorMessages, or
/// SInOutError for every other code.
int IoMessageId(IoCode code) noexcept;

/// The user-facing text of a code, without a final full stop:
/// "File not found" for 2, "I/O error 32" for 32, "I/O error -1" for -1.
std::string IoErrorText(IoCode code);

}  // namespace quorvale
