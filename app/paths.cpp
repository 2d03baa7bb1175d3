// SPDX-License-Identifier: MIT
// Paths as bytes: a path's name, absolute paths, the current folder, the
// program's own path and the local file of a URL.
#include "paths.h"

#include <unistd.h>

#include <QString>
#include <QUrl>
#include <cerrno>
#include <vector>

namespace quorvale {

std::string NameOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string AbsolutePath(std::string_view path, std::string_view currentDir) {
  if (path.starts_with('/') || currentDir.empty()) return std::string(path);
  std::string absolute(currentDir);
  if (!absolute.ends_with('/')) absolute.push_back('/');
  absolute.append(path);
  return absolute;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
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

QByteArray LocalFileBytes(const QUrl& url) {
  if (!url.isLocalFile() || !url.host().isEmpty()) return {};
  // The fully encoded path holds every byte of the name that is not plain
  // ASCII as "%XX", so decoding it gives the bytes back exactly.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

}  // namespace quorvale
