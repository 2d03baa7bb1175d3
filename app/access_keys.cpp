// SPDX-License-Identifier: MIT
// Automatic access keys: the rules on captions, and a box's buttons.
#include "access_keys.h"

#include <QAbstractButton>
#include <QString>
#include <QStringView>

namespace quorvale {

namespace {

// Only ASCII capitals stand here, so a character has to be put in capitals before it is looked up.
constexpr QStringView kAccessKeyCharacters = u"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The test is on the capital, so "f" and "F" are the same key, and a non-ASCII letter whose
// capital is ASCII counts too: U+0131 becomes "I".
bool isAccessKeyCandidate(QChar c) {
  const QChar upper = c.toUpper();
  return upper.unicode() < 128 && kAccessKeyCharacters.contains(upper);
}

// Doubles every "&" so that Qt shows it as itself rather than as a marker.
QString escapeAmpersands(const QString& caption) {
  QString escaped = caption;
  // QString::replace goes on behind the text it put in, so "&" becomes "&&" and is not doubled
  // again.
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  return escaped;
}

// Where a caption's access-key marker stands (the "&" before its key), or -1;
// "&&" is a literal "&".
qsizetype MarkerAt(const QString& caption) {
  // Stopping one short of the end means a lone "&" at the end is no marker, and that the character
  // after a marker can be read without a check. In "A&&B&C" the pair at 1 is skipped and 4 is
  // returned.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption.at(i) != QLatin1Char('&')) continue;
    if (caption.at(i + 1) != QLatin1Char('&')) return i;
    ++i;
  }
  return -1;
}

}  // namespace

// Two passes: the keys already marked in all captions are collected first, so an earlier caption
// cannot take a later one's key. {"Open", "&Original"} gives {"O&pen", "&Original"}.
QStringList CompleteAccessKeys(const QStringList& captions) {
  QString taken;
  for (const QString& caption : captions) {
    const qsizetype marker = MarkerAt(caption);
    if (marker >= 0) taken.append(caption.at(marker + 1).toUpper());
  }
  QStringList marked;
  marked.reserve(captions.size());
  for (const QString& caption : captions) {
    if (MarkerAt(caption) >= 0) {
      marked.append(caption);
      continue;
    }
    qsizetype keyAt = -1;
    for (qsizetype i = 0; i < caption.size() && keyAt < 0; ++i) {
      const QChar c = caption.at(i);
      if (c == QLatin1Char('&')) {
        // The second "&" of a literal one.
        ++i;
        continue;
      }
      if (isAccessKeyCandidate(c) && !taken.contains(c.toUpper())) keyAt = i;
    }
    if (keyAt < 0) {
      marked.append(caption);
      continue;
    }
    taken.append(caption.at(keyAt).toUpper());
    // The rest is not escaped, unlike in AssignAccessKeys: a "&&" here already is a literal "&".
    marked.append(caption.left(keyAt) + QLatin1Char('&') + caption.mid(keyAt));
  }
  return marked;
}

// CompleteAccessKeys returns one caption for each it is given, in the same order, so one index
// serves both lists. The pointers must not be null.
void CompleteButtonAccessKeys(const QList<QAbstractButton*>& buttons) {
  QStringList captions;
  for (const QAbstractButton* button : buttons) captions.append(button->text());
  const QStringList marked = CompleteAccessKeys(captions);
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    if (buttons.at(i)->text() != marked.at(i)) buttons.at(i)->setText(marked.at(i));
  }
}

// The captions are plain text here, so an "&" in them is text and never a marker. {"R&D", "Run"}
// gives {"&R&&D", "R&un"}: "R" is taken by the first.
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
    // The two halves are escaped before they are joined, or the new marker would be doubled as
    // well.
    marked.append(escapeAmpersands(caption.left(keyAt)) + QLatin1Char('&') +
                  escapeAmpersands(caption.mid(keyAt)));
  }
  return marked;
}

}  // namespace quorvale
