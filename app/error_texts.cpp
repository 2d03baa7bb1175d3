// SPDX-License-Identifier: MIT
// The texts of the error boxes, translated; no widgets.
#include "error_texts.h"

#include <QCoreApplication>
#include <cstdio>
#include <iterator>

#include "quorvale/io_messages.h"

namespace quorvale {

namespace {

// The counting library's fixed texts that a box shows, for the translation
// tools: at run time each is looked up by its English text, as the library
// gives it, so that without a translation the text stays exactly the same.
[[maybe_unused]] constexpr const char* kLibraryTexts[] = {
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "File not found"),
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Invalid filename"),
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Too many open files"),
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "File access denied"),
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Out of memory"),
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Integer overflow"),
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Application Error"),
    //: The last-resort box's text: an error's class, the module and the
    //: address it was raised at, then on a line of its own the error's text
    //: and a full stop when it has none. Keep the five placeholders in this
    //: order.
    QT_TRANSLATE_NOOP("quorvale::ErrorTexts", "Exception %s in module %s at %p.\n%s%s"),
};

QString Translated(std::string_view english) {
  return QCoreApplication::translate("quorvale::ErrorTexts", std::string(english).c_str());
}

}  // namespace

QString ErrorMessage(const Exception& error) {
  const auto* io = dynamic_cast<const EInOutError*>(&error);
  if (io == nullptr) return Translated(error.ErrorText());
  const int id = IoMessageId(io->IoCode());
  if (id != SInOutError) return Translated(LoadResString(id));
  //: An I/O error without a text of its own; %1 is its code, "23".
  return QCoreApplication::translate("quorvale::ErrorTexts", "I/O error %1").arg(io->IoCode());
}

std::optional<QString> ReportErrorText(const Exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return std::nullopt;
  return QString::fromStdString(WithFullStop(ErrorMessage(error).toStdString()));
}

QString ApplicationErrorCaption() { return Translated(LoadResString(SApplicationError)); }

std::string StartupErrorText(std::string_view className, std::string_view moduleName,
                             std::uintptr_t relativeAddress, std::string_view errorText) {
  char address[2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(address, sizeof address, "%08llX",
                static_cast<unsigned long long>(relativeAddress));
  const std::string_view fullStop = !errorText.empty() && errorText.back() != '.' ? "." : "";
  // The template's placeholders take, in order: class, module, address, text
  // and the full stop. Only %s and %p occur in it.
  const std::string_view arguments[] = {className, moduleName, address, errorText, fullStop};
  const std::string format = Translated(LoadResString(SExceptionInModule)).toStdString();
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const bool placeholder =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'p');
    if (!placeholder) {
      text.push_back(format[i]);
      continue;
    }
    if (next < std::size(arguments)) text.append(arguments[next++]);
    ++i;
  }
  return text;
}

}  // namespace quorvale
