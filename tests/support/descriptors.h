// SPDX-License-Identifier: MIT
// How many descriptors this process holds, so that a test can see a leak.
#pragma once

#include <string>

namespace quorvale::test {

/// How many of this process's open descriptors refer to the file at `path`
/// (compared by its canonical path, as the system reports it); every open
/// descriptor when `path` is empty. The descriptor used to look is not
/// counted. -1 when /proc/self/fd cannot be read.
int OpenDescriptors(const std::string& path = {});

}  // namespace quorvale::test
