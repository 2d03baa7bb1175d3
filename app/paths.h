// SPDX-License-Identifier: MIT
// Paths as the bytes the system stores: a path's name, a path made absolute,
// the current folder, the program's own path and the path a dropped URL
// names.
#pragma once

#include <QByteArray>
#include <string>
#include <string_view>

class QUrl;

namespace quorvale {

/// The bytes after the last "/", or the whole path when there is none:
/// "/tmp/export.txt" -> "export.txt", "export.txt" -> itself, "/tmp/dir/" ->
/// "". Bytes that are not valid UTF-8 are kept as they are.
std::string NameOfPath(std::string_view path);

/// `path` when it begins with "/", otherwise `path` inside `currentDir`,
/// joined by one "/". Nothing is resolved or cleaned ("." and ".." stay for
/// the system to follow); with an empty `currentDir` the path stays relative.
std::string AbsolutePath(std::string_view path, std::string_view currentDir);

/// The current working folder as the bytes the system stores; empty when the
/// system cannot tell (the folder was removed, say).
std::string CurrentDirectory();

/// The full path of the running program's own executable, as the bytes the
/// system stores; empty when the system cannot tell.
std::string ProgramFilePath();

/// The bytes of the local file a "file:" URL names, percent-decoded as they
/// stand, so that a name that is not valid UTF-8 stays the file's own (Qt's
/// toLocalFile would turn it into other text). Empty for any other URL, and
/// for a file URL that names a host: that file is not on this machine.
QByteArray LocalFileBytes(const QUrl& url);

}  // namespace quorvale
