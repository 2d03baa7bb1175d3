// SPDX-License-Identifier: MIT
// Splitting a path into its folder and its name, by Linux's rule and by the
// Windows rule that the program's data files may still carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale {

/// Which bytes end a folder: "/" on Linux; backslash and colon on Windows,
/// where a drive's root ("D:\") keeps its backslash.
enum class PathStyle { Posix, Windows };

/// Whether a byte is a lead byte of a double-byte character in the system's
/// 8-bit code page; null where the code page has no double-byte characters
/// (always so on Linux, whose names are UTF-8).
using LeadBytePredicate = bool (*)(unsigned char);

/// The 1-based position of the last delimiter of the style in `path`, or 0
/// when there is none. Under a double-byte code page a backslash or colon that
/// is the second byte of a double-byte character does not count: a byte is one
/// when the run of lead bytes right in front of it is of odd length.
std::size_t LastDelimiter(std::string_view path, PathStyle style,
                          LeadBytePredicate isLeadByte = nullptr);

/// The folder part of a path, without its final separator unless that
/// separator is a root's: "/usr/bin/quorvale" -> "/usr/bin", "/quorvale" ->
/// "/", "quorvale" -> "". Windows: "D:\Apps\prog.exe" -> "D:\Apps",
/// "D:\prog.exe" -> "D:\", "D:prog.exe" -> "D:".
std::string FolderOfPath(std::string_view path, PathStyle style = PathStyle::Posix,
                         LeadBytePredicate isLeadByte = nullptr);

/// The bytes after the last delimiter, or the whole path when there is none.
std::string NameOfPath(std::string_view path, PathStyle style = PathStyle::Posix,
                       LeadBytePredicate isLeadByte = nullptr);

/// The value the file dialog keeps as its initial folder: one trailing
/// separator removed, unless the value is a single byte or (Windows) that
/// backslash follows a colon, so a root keeps its separator.
std::string InitialDirValue(std::string_view dir, PathStyle style = PathStyle::Posix);

/// The full path of the running program's own executable, as the bytes the
/// system stores; empty when the system cannot tell.
std::string ProgramFilePath();

}  // namespace quorvale
