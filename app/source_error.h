// SPDX-License-Identifier: MIT
// A count's failure together with the source it failed on, so that the
// error box can say which file and why.
#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "quorvale/errors.h"

namespace quorvale {

/// What a count of one source raised (`cause`: a quorvale::Exception,
/// std::bad_alloc or another std::exception), with the source's full path
/// as the bytes of its name (empty for standard input). Its ErrorText is the
/// cause's, so that any handler that knows only Exception shows the same.
class ESourceError final : public Exception {
 public:
  ESourceError(std::exception_ptr cause, std::string path);

  const std::exception_ptr& Cause() const noexcept { return cause_; }
  const std::string& Path() const noexcept { return path_; }
  std::string_view ClassName() const noexcept override { return "ESourceError"; }

 private:
  std::exception_ptr cause_;
  std::string path_;
};

/// What is wrong, in words, for the line under an error box's text: the
/// counter's words for damaged data (EInOutError::Detail, "corrupt xz
/// data", its commonest forms in the window's language), "Is a folder" for
/// a folder counted as a file, otherwise the system's words for the errno
/// behind it (SystemErrorInWords); empty when nothing more than the box's
/// text is known.
QString CauseInWords(const std::exception_ptr& cause);

/// The system's words for `error` (an errno), in the window's language for
/// those a file or a folder gives ("No such file or directory"), strerror's
/// for any other.
QString SystemErrorInWords(int error);

/// The source's name for a box: its full path as the system stores it,
/// decoded for display, or "Standard input".
QString SourceName(const std::string& path);

/// The box's text for `error`: its cause's, as ReportErrorText gives it
/// ("I/O error 23.", "File not found."); nothing when the cause is an
/// EAbort.
std::optional<QString> SourceErrorText(const ESourceError& error);

/// The line under the box's text: "NAME: CAUSE", or the name alone when the
/// cause has no words of its own.
QString SourceErrorDetail(const ESourceError& error);

}  // namespace quorvale
