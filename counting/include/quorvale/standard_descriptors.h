// SPDX-License-Identifier: MIT
// Keeps the standard descriptors' numbers from being taken by other files.
#pragma once

namespace quorvale {

/// Puts /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
/// that no file opened later takes its number and is then taken for standard
/// input or output. Standard input gets it write-only, so that a read fails
/// as from an invalid handle (IoCode 6), which is what a closed standard
/// input is; standard output and error get it read-only, so that writes fail.
/// Call it first in main, before anything opens a file.
void ReserveStandardDescriptors() noexcept;

}  // namespace quorvale
