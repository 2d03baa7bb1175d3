// Pure rules of the window shell; no widgets, no I/O.
#include "shell_rules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "quorvale/io_check.h"

namespace quorvale {

int MulDivRound(int value, int n, int d) {
  // As the platform's MulDiv answers a zero divisor.
  if (d == 0) return -1;
  const std::int64_t product = std::int64_t{value} * n;
  // Widened before its sign is dropped, since the lowest int has no positive counterpart in 32
  // bits.
  const std::int64_t divisor = d;
  const std::int64_t absProduct = product < 0 ? -product : product;
  const std::int64_t absDivisor = divisor < 0 ? -divisor : divisor;
  // Rounding works on magnitudes because integer division cuts towards zero; 7 * 1 / 2 gives (14 +
  // 2) / 4 = 4, and -7 gives -4.
  const std::int64_t magnitude = (absProduct * 2 + absDivisor) / (absDivisor * 2);
  const bool negative = (product < 0) != (divisor < 0);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect ScaleEdges(const QRect& rect, int n, int d) {
  const int left = MulDivRound(rect.x(), n, d);
  const int top = MulDivRound(rect.y(), n, d);
  // The right edge is rounded as a position, not the width by itself, so two controls that share
  // an edge round it alike.
  const int right = MulDivRound(rect.x() + rect.width(), n, d);
  const int bottom = MulDivRound(rect.y() + rect.height(), n, d);
  return QRect(left, top, right - left, bottom - top);
}

int ScaleFontHeight(int pixelHeight, int h, int designH, int dpi) {
  // The sign is dropped here and put back at the end, so the result is never positive when the
  // scale and dpi are positive.
  const int points = std::abs(MulDivRound(pixelHeight, 72, dpi));
  const int scaledPoints = MulDivRound(points, h, designH);
  return -MulDivRound(scaledPoints, dpi, 72);
}

namespace {

constexpr QStringView kAccessKeyCharacters = u"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool isAccessKeyCandidate(QChar c) {
  // Compared in capitals, so "f" and "F" compete for the same key.
  const QChar upper = c.toUpper();
  return upper.unicode() < 128 && kAccessKeyCharacters.contains(upper);
}

// Doubles every "&" so that Qt shows it as itself rather than as a marker.
QString escapeAmpersands(const QString& caption) {
  QString escaped = caption;
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  return escaped;
}

}  // namespace

QStringList AssignAccessKeys(const QStringList& captions) {
  // Holds the capitals already given out: for {"File", "Find"} it holds "F" when the second
  // caption is reached, which becomes "F&ind".
  QString taken;
  QStringList marked;
  marked.reserve(captions.size());
  for (const QString& caption : captions) {
    qsizetype keyAt = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
      const QChar c = caption.at(i);
      if (isAccessKeyCandidate(c) && !taken.contains(c.toUpper())) {
        keyAt = i;
        break;
      }
    }
    // An empty caption ends here too, as the search loop never runs for it.
    if (keyAt < 0) {
      marked.append(escapeAmpersands(caption));
      continue;
    }
    taken.append(caption.at(keyAt).toUpper());
    // The two halves are escaped apart so that the marker between them is not doubled: "A&B"
    // becomes "&A&&B".
    marked.append(escapeAmpersands(caption.left(keyAt)) + QLatin1Char('&') +
                  escapeAmpersands(caption.mid(keyAt)));
  }
  return marked;
}

StartupState StartupStateOf(int showCommand) noexcept {
  constexpr int kShowMaximized = 3;
  constexpr int kShowMinNoActive = 7;
  if (showCommand == kShowMaximized) return StartupState::Maximized;
  if (showCommand == kShowMinNoActive) return StartupState::Minimized;
  return StartupState::Normal;
}

int StartupShowCommand() noexcept {
  constexpr int kShowDefault = 10;
  // Passed to StartupStateOf, 10 matches neither of its two named values and gives Normal.
  return kShowDefault;
}

QList<NameFilter> ParseFilter(const QString& filter) {
  QList<NameFilter> entries;
  if (filter.isEmpty()) return entries;
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Stepping by two needs a full pair: "A|*.a|B" has three parts, so index 0 makes an entry and
  // index 2 ends the loop.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    NameFilter entry;
    entry.description = parts.at(i);
    // Empty patterns are skipped, so "*.a;;*.b" gives two; a pair with no pattern text still makes
    // an entry, with an empty list.
    for (const QString& pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      entry.patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    entries.append(entry);
  }
  return entries;
}

QString QtNameFilter(const NameFilter& entry) {
  return entry.description + QLatin1String(" (") + entry.patterns.join(QLatin1Char(' ')) +
         QLatin1Char(')');
}

std::optional<std::string> ReportErrorText(const Exception& error) {
  // The pointer form of the cast gives null for other errors instead of throwing, and also matches
  // types derived from EAbort.
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return std::nullopt;
  return WithFullStop(error.ErrorText());
}

std::string StartupErrorText(std::string_view className, std::string_view moduleName,
                             std::uintptr_t relativeAddress, std::string_view errorText) {
  // Two hex digits for each byte and the closing zero: 17 characters with 64-bit addresses.
  char address[2 * sizeof(std::uintptr_t) + 1];
  // Eight digits is a minimum: 0x1A2B prints as "00001A2B", while a longer address keeps all its
  // digits.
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
    // A placeholder beyond the fifth argument is dropped. Inserted text is not scanned again, so a
    // "%s" inside the error text stays as it is.
    if (next < std::size(arguments)) text.append(arguments[next++]);
    ++i;
  }
  return text;
}

}  // namespace quorvale
