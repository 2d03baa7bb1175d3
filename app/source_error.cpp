// SPDX-License-Identifier: MIT
// A count's failure with its source, and its words for the error box.
#include "source_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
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

namespace {

QString Translated(const char* text) {
  return QCoreApplication::translate("quorvale::ErrorTexts", text);
}

// The decoders' words in the window's language, for the forms most damage
// takes; any other stays in the counter's words.
QString DetailInWords(const std::string& detail) {
  static const QRegularExpression corrupt(QStringLiteral("^corrupt (\\S+) data$"));
  static const QRegularExpression truncated(QStringLiteral("^truncated (\\S+) data$"));
  static const QRegularExpression encrypted(QStringLiteral("^encrypted zip member (.+)$"));
  const QString words = QString::fromStdString(detail);
  if (const QRegularExpressionMatch m = corrupt.match(words); m.hasMatch()) {
    //: What is wrong with a compressed file: %1 is the format, "xz", "gzip".
    return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "corrupt %1 data"))
        .arg(m.captured(1));
  }
  if (const QRegularExpressionMatch m = truncated.match(words); m.hasMatch()) {
    //: What is wrong with a compressed file cut short: %1 is the format.
    return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "truncated %1 data"))
        .arg(m.captured(1));
  }
  if (const QRegularExpressionMatch m = encrypted.match(words); m.hasMatch()) {
    //: A zip member that needs a password: %1 is its name in quotes.
    return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "encrypted zip member %1"))
        .arg(m.captured(1));
  }
  return words;
}

}  // namespace

QString SystemErrorInWords(int error) {
  // The system's own words, in the window's language for the errors a file
  // or folder gives.
  switch (error) {
    case ENOENT:
      //: The cause of an error box: as the system says ENOENT.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "No such file or directory"));
    case EACCES:
      //: The cause of an error box: as the system says EACCES.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Permission denied"));
    case EPERM:
      //: The cause of an error box: as the system says EPERM.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Operation not permitted"));
    case ENOTDIR:
      //: The cause of an error box: a name on the path is a file, not a folder.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Not a directory"));
    case ENAMETOOLONG:
      //: The cause of an error box: as the system says ENAMETOOLONG.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "File name too long"));
    case ELOOP:
      //: The cause of an error box: as the system says ELOOP.
      return Translated(
          QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Too many levels of symbolic links"));
    case EIO:
      //: The cause of an error box: as the system says EIO.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Input/output error"));
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

QString CauseInWords(const std::exception_ptr& cause) {
  if (!cause) return {};
  try {
    std::rethrow_exception(cause);
  } catch (const EInOutError& error) {
    if (!error.Detail().empty()) return DetailInWords(error.Detail());
    if (error.SystemError() == EISDIR)
      //: What is wrong with a folder chosen where a file is counted.
      return Translated(QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Is a folder"));
    if (error.SystemError() != 0) return SystemErrorInWords(error.SystemError());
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
