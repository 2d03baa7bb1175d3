// SPDX-License-Identifier: MIT
// An export of varied lines for the tests of compressed files and archives.
#include "varied_export.h"

#include <cstdint>

namespace quorvale::test {

std::string VariedExport(int posts) {
  std::string text;
  std::uint32_t seed = 12345;
  for (int i = 0; i < posts; ++i) {
    text += "Message-ID: <" + std::to_string(i) + "@example.invalid>\r\nSubject: ";
    for (int j = 0; j < 50; ++j) {
      seed = seed * 1103515245 + 12345;
      text += static_cast<char>('a' + (seed >> 16) % 26);
    }
    text += "\r\n\r\nbody\r\n";
  }
  return text;
}

}  // namespace quorvale::test
