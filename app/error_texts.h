// SPDX-License-Identifier: MIT
// The texts of the error boxes: the one the error boundary shows and the
// last-resort "Application Error" box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/errors.h"

namespace quorvale {

/// The text ReportError shows for an error, or nothing for an EAbort, which
/// stays silent. The full-stop rule is WithFullStop's.
std::optional<std::string> ReportErrorText(const Exception& error);

/// The text of the last-resort "Application Error" box for an error that
/// escaped before the message loop ran: "Exception <class> in module <module>
/// at <address as 8 upper-case hex digits>.\n<text>" followed by "." unless
/// the text is empty or already ends with "." (a plain test, unlike
/// ReportError's rule).
std::string StartupErrorText(std::string_view className, std::string_view moduleName,
                             std::uintptr_t relativeAddress, std::string_view errorText);

}  // namespace quorvale
