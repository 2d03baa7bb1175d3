// SPDX-License-Identifier: MIT
// Splitting paths into folder and name; the program's own path.
#include "paths.h"

#include <unistd.h>

#include <vector>

namespace quorvale {

namespace {

bool isDelimiter(char c, PathStyle style) {
  if (style == PathStyle::Posix) return c == '/';
  return c == '\\' || c == ':';
}

// Whether the byte at `index` is the second byte of a double-byte character:
// the run of lead bytes right in front of it is of odd length.
bool isTrailByte(std::string_view path, std::size_t index, LeadBytePredicate isLeadByte) {
  if (isLeadByte == nullptr) return false;
  std::size_t run = 0;
  while (run < index && isLeadByte(static_cast<unsigned char>(path[index - run - 1]))) ++run;
  return run % 2 == 1;
}

}  // namespace

std::size_t LastDelimiter(std::string_view path, PathStyle style, LeadBytePredicate isLeadByte) {
  std::size_t i = path.size();
  while (i > 0) {
    const std::size_t index = i - 1;
    if (!isDelimiter(path[index], style)) {
      --i;
      continue;
    }
    if (!isTrailByte(path, index, isLeadByte)) return i;
    // Go on in front of the character's first byte.
    i = index - 1;
  }
  return 0;
}

std::string FolderOfPath(std::string_view path, PathStyle style, LeadBytePredicate isLeadByte) {
  std::size_t i = LastDelimiter(path, style, isLeadByte);
  const char separator = style == PathStyle::Posix ? '/' : '\\';
  if (i > 1 && path[i - 1] == separator) {
    const std::size_t before = i - 2;
    const bool rootSeparator =
        isDelimiter(path[before], style) && !isTrailByte(path, before, isLeadByte);
    if (!rootSeparator) --i;
  }
  return std::string(path.substr(0, i));
}

std::string NameOfPath(std::string_view path, PathStyle style, LeadBytePredicate isLeadByte) {
  return std::string(path.substr(LastDelimiter(path, style, isLeadByte)));
}

std::string InitialDirValue(std::string_view dir, PathStyle style) {
  if (dir.size() <= 1) return std::string(dir);
  const char separator = style == PathStyle::Posix ? '/' : '\\';
  if (dir.back() != separator) return std::string(dir);
  if (style == PathStyle::Windows && dir[dir.size() - 2] == ':') return std::string(dir);
  return std::string(dir.substr(0, dir.size() - 1));
}

std::string ProgramFilePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quorvale
