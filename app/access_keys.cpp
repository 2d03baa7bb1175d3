// SPDX-License-Identifier: MIT
// The menus' automatic access keys; no widgets.
#include "access_keys.h"

#include <QString>
#include <QStringView>

namespace quorvale {

namespace {

constexpr QStringView kAccessKeyCharacters = u"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool isAccessKeyCandidate(QChar c) {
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
    if (keyAt < 0) {
      marked.append(escapeAmpersands(caption));
      continue;
    }
    taken.append(caption.at(keyAt).toUpper());
    marked.append(escapeAmpersands(caption.left(keyAt)) + QLatin1Char('&') +
                  escapeAmpersands(caption.mid(keyAt)));
  }
  return marked;
}

}  // namespace quorvale
