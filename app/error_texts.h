// SPDX-License-Identifier: MIT
// The texts of the error boxes: the one the error boundary shows and the
// last-resort "Application Error" box, in the window's language.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/errors.h"

namespace quorvale {

/// An error's text in the window's language, without a full stop: an I/O
/// error's by its code alone (the message table's text, or "I/O error N"),
/// the texts of the program's other errors translated where the translation
/// has them, and any other text as it stands. With no translation installed,
/// exactly the error's ErrorText().
QString ErrorMessage(const Exception& error);

/// The text ReportError shows for an error, or nothing for an EAbort, which
/// stays silent: ErrorMessage with a full stop by WithFullStop's rule.
std::optional<QString> ReportErrorText(const Exception& error);

/// The caption of the last-resort box, "Application Error", in the window's
/// language.
QString ApplicationErrorCaption();

/// The text of the last-resort "Application Error" box for an error that
/// escaped before the message loop ran: "Exception <class> in module <module>
/// at <address as 8 upper-case hex digits>.\n<text>" in the window's language,
/// followed by "." unless the text is empty or already ends with "." (a plain
/// test, unlike ReportError's rule). `errorText` is taken as it is.
std::string StartupErrorText(std::string_view className, std::string_view moduleName,
                             std::uintptr_t relativeAddress, std::string_view errorText);

}  // namespace quorvale
