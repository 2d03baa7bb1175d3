// SPDX-License-Identifier: MIT
// The program's string table and the message table of the I/O codes.
#include "quorvale/io_messages.h"

namespace quorvale {

namespace {

struct StringTableEntry {
  int id;
  std::string_view text;
};

// The program's fixed texts, by id.
constexpr StringTableEntry kStringTable[] = {
    {SExceptionInModule, "Exception %s in module %s at %p.\n%s%s"},
    {SApplicationError, "Application Error"},
    {SInOutError, "I/O error %d"},
    {SFileNotFound, "File not found"},
    {SInvalidFilename, "Invalid filename"},
    {STooManyOpenFiles, "Too many open files"},
    {SAccessDenied, "File access denied"},
};

}  // namespace

// Searches the table in order, so the first entry with the id wins. An unknown id gives an empty
// view; the others point at string literals, which outlive any caller.
std::string_view LoadResString(int id) noexcept {
  for (const StringTableEntry& entry : kStringTable) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

int IoMessageId(IoCode code) noexcept {
  for (const IoErrorMessage& row : IoErrorMessages) {
    if (row.code == code) return row.stringId;
  }
  // A code without a row gets the general message, and IoErrorText takes this id as its sign to
  // fill in the number.
  return SInOutError;
}

std::string IoErrorText(IoCode code) {
  const int id = IoMessageId(code);
  if (id != SInOutError) return std::string(LoadResString(id));
  std::string text(LoadResString(SInOutError));
  const std::size_t at = text.find("%d");
  // For a code 999 without a row, "%d" at offset 10 becomes "999", giving "I/O error 999". Without
  // the test, replace would throw std::out_of_range on npos.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(code));
  return text;
}

}  // namespace quorvale
