// Pure rules of the window shell: scaling to the screen, menu access keys, the
// start-up show command, the dialog's filter list and the error-box texts.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/errors.h"

namespace quorvale {

/// value * n / d rounded to the nearest whole number, halves away from zero,
/// with a 64-bit product. d must not be 0.
int MulDivRound(int value, int n, int d);

/// Scales a control's rectangle by n/d edge by edge: left, top, right
/// (left + width) and bottom (top + height) are each scaled and the new size is
/// the difference of the scaled edges, so neighbouring controls stay flush.
QRect ScaleEdges(const QRect& rect, int n, int d);

/// A control's font height (negative, in pixels, as stored) scaled in whole
/// points by h/designH at dpi: points = |pixels| * 72 / dpi, scaled, and back.
/// With h == designH the height comes back unchanged only if it is a whole
/// number of points; callers skip scaling altogether in that case.
int ScaleFontHeight(int pixelHeight, int h, int designH, int dpi);

/// Automatic access keys for one menu level, in menu order: each caption is
/// marked with "&" before its first character that, in capitals, is a digit or
/// a letter A-Z not taken by an earlier item. "&&" stands for a literal "&" in
/// the result. A caption with no free character is returned unmarked.
/// {"File"} -> {"&File"}; {"Open", "Exit"} -> {"&Open", "&Exit"}.
QStringList AssignAccessKeys(const QStringList& captions);

/// How the main window first appears for a start-up show command.
enum class StartupState { Normal, Maximized, Minimized };

/// 3 (SW_SHOWMAXIMIZED) maximised, 7 (SW_SHOWMINNOACTIVE) minimised, any other
/// value normal.
StartupState StartupStateOf(int showCommand) noexcept;

/// The process's start-up show command. Linux has none, so this is always
/// SW_SHOWDEFAULT (10).
int StartupShowCommand() noexcept;

/// One entry of the file dialog's filter list as Qt wants it: the description
/// shown to the user and the patterns it stands for.
struct NameFilter {
  QString description;
  QStringList patterns;
  friend bool operator==(const NameFilter&, const NameFilter&) = default;
};

/// Splits a filter such as "Text (*.txt)|*.txt|All files|*.*" at every "|"
/// into description and pattern pairs. Patterns of one entry are separated by
/// ";"; "*.*" means every file and becomes "*". A trailing description without
/// a pattern is dropped.
QList<NameFilter> ParseFilter(const QString& filter);

/// The entry as one of Qt's name filters, "description (patterns)". Shown with
/// QFileDialog::HideNameFilterDetails the user sees the description unchanged.
QString QtNameFilter(const NameFilter& entry);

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
