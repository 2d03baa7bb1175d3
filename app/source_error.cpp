// SPDX-License-Identifier: MIT
// A count's failure with its source, and its words for the error box.
#include "source_error.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "error_texts.h"

namespace quorvale {

ESourceError::ESourceError(std::exception_ptr cause, std::string path)
    : Exception([&cause] {
        if (!cause) return std::string();
        try {
          std::rethrow_exception(cause);
        } catch (const Exception& error) {
          return error.ErrorText();
        } catch (const std::bad_alloc&) {
          return EOutOfMemory().ErrorText();
        } catch (const std::exception& error) {
          return std::string(error.what());
        }
      }()),
      cause_(std::move(cause)),
      path_(std::move(path)) {}

QString CauseInWords(const std::exception_ptr& cause) {
  if (!cause) return {};
  try {
    std::rethrow_exception(cause);
  } catch (const EInOutError& error) {
    if (!error.Detail().empty()) return QString::fromStdString(error.Detail());
    //: What is wrong with a folder chosen where a file is counted.
    if (error.SystemError() == EISDIR)
      return QCoreApplication::translate("quorvale::ErrorTexts", "Is a folder");
    if (error.SystemError() != 0) return QString::fromLocal8Bit(std::strerror(error.SystemError()));
  } catch (...) {
  }
  return {};
}

QString SourceName(const std::string& path) {
  //: The source of a Run without a file, as an error box names it.
  if (path.empty()) return QCoreApplication::translate("quorvale::ErrorTexts", "Standard input");
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::optional<QString> SourceErrorText(const ESourceError& error) {
  if (!error.Cause()) return QString();
  try {
    std::rethrow_exception(error.Cause());
  } catch (const Exception& cause) {
    return ReportErrorText(cause);
  } catch (const std::bad_alloc&) {
    return ReportErrorText(EOutOfMemory());
  } catch (const std::exception& cause) {
    return QString::fromStdString(WithFullStop(cause.what()));
  }
}

QString SourceErrorDetail(const ESourceError& error) {
  const QString name = SourceName(error.Path());
  const QString cause = CauseInWords(error.Cause());
  return cause.isEmpty() ? name : name + QStringLiteral(": ") + cause;
}

}  // namespace quorvale
