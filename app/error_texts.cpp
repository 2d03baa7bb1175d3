// SPDX-License-Identifier: MIT
// The texts of the error boxes; no widgets.
#include "error_texts.h"

#include <cstdio>
#include <iterator>

#include "quorvale/io_check.h"

namespace quorvale {

std::optional<std::string> ReportErrorText(const Exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return std::nullopt;
  return WithFullStop(error.ErrorText());
}

std::string StartupErrorText(std::string_view className, std::string_view moduleName,
                             std::uintptr_t relativeAddress, std::string_view errorText) {
  char address[2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(address, sizeof address, "%08llX",
                static_cast<unsigned long long>(relativeAddress));
  const std::string_view fullStop = !errorText.empty() && errorText.back() != '.' ? "." : "";
  // The template's placeholders take, in order: class, module, address, text
  // and the full stop. Only %s and %p occur in it.
  const std::string_view arguments[] = {className, moduleName, address, errorText, fullStop};
  const std::string_view format = LoadResString(SExceptionInModule);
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
