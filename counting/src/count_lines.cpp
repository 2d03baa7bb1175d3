// SPDX-License-Identifier: MIT
// The forms a count is printed in.
#include "quorvale/count_lines.h"

#include <charconv>

namespace quorvale {

// Each step of the path goes in its own braces, outermost first: "a.zip" with the path "b.tar",
// "c" gives "a.zip{b.tar}{c}", and an empty path gives the archive's name alone.
std::string MemberName(std::string_view archive, std::span<const std::string> path) {
  std::string name(archive);
  for (const std::string& part : path) {
    name.push_back('{');
    name.append(part);
    name.push_back('}');
  }
  return name;
}

std::string MemberCountLine(std::string_view archive, const MemberCount& member, char afterName) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, member.count);
  std::string line = MemberName(archive, member.path);
  line.push_back(afterName);
  // to_chars writes no terminating null, so the digits are bounded by `end`.
  line.append(digits, end).push_back('\n');
  return line;
}

}  // namespace quorvale
