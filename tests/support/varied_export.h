// SPDX-License-Identifier: MIT
// An export of varied lines for the tests of compressed files and archives.
#pragma once

#include <string>

namespace quorvale::test {

/// `posts` posts, each a marker line, a subject of 50 letters drawn from a
/// fixed seed, an empty line and a body line, all ending in CR LF: the same
/// bytes on every call, and varied enough that every format has real work.
std::string VariedExport(int posts);

}  // namespace quorvale::test
