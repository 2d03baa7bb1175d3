// SPDX-License-Identifier: MIT
// The window's words for what another rule would count; no widgets.
#include "rule_note_texts.h"

#include <QCoreApplication>
#include <QLocale>

namespace quorvale {

namespace {

QString Translated(const char* text) {
  return QCoreApplication::translate("quorvale::MainWindow", text);
}

QString Number(std::uint64_t value) { return QLocale().toString(static_cast<qulonglong>(value)); }

}  // namespace

CountRules WithAdded(CountRules chosen, CountRules added) {
  return {chosen.unixLineEnds || added.unixLineEnds, chosen.ignoreCase || added.ignoreCase};
}

QString RuleNoteSentence(const RuleNote& note, std::uint64_t all) {
  const char* text = nullptr;
  if (note.added.unixLineEnds && note.added.ignoreCase) {
    //: A note under the count: both rules of the Options menu together would
    //: count %1 more posts, %2 in all.
    text = QT_TRANSLATE_NOOP("quorvale::MainWindow",
                             "Unix line ends and Ignore Case together would count %1 more (%2 in "
                             "all).");
  } else if (note.added.unixLineEnds) {
    //: A note under the count: Options > Unix Line Ends (LF) would count %1
    //: more posts, %2 in all.
    text = QT_TRANSLATE_NOOP("quorvale::MainWindow",
                             "Unix (LF) line ends would count %1 more (%2 in all).");
  } else {
    //: A note under the count: Options > Ignore Case would count %1 more
    //: posts ("Message-Id:" and other cases), %2 in all.
    text =
        QT_TRANSLATE_NOOP("quorvale::MainWindow", "Ignore Case would count %1 more (%2 in all).");
  }
  return Translated(text).arg(Number(note.more), Number(all));
}

QString RuleNoteLine(const std::vector<RuleNote>& notes, CountRules chosen,
                     const RuleCounts& counts) {
  QStringList sentences;
  for (const RuleNote& note : notes)
    sentences.append(RuleNoteSentence(note, counts.Of(WithAdded(chosen, note.added))));
  return sentences.join(QLatin1Char('\n'));
}

QString CountWithCaption(CountRules added) {
  if (added.unixLineEnds && added.ignoreCase) {
    //: The button that counts again with both rules of the Options menu. Its
    //: access key (after "&") must differ from the other buttons' and OK's.
    return Translated(QT_TRANSLATE_NOOP("quorvale::MainWindow", "Count With &Both"));
  }
  //: The box's button that counts the same file again with Unix line ends;
  //: it takes its first free letter as its access key.
  if (added.unixLineEnds)
    return Translated(QT_TRANSLATE_NOOP("quorvale::MainWindow", "Count With Unix Line Ends"));
  //: The button that counts again with Options > Ignore Case. Its access key
  //: (after "&") must differ from the other buttons' and OK's.
  return Translated(QT_TRANSLATE_NOOP("quorvale::MainWindow", "Count With &Ignore Case"));
}

QString NoPostsText(const std::vector<RuleNote>& notes, CountRules chosen, const RuleCounts& counts,
                    bool canCountAgain) {
  QStringList parts;
  bool unixLineEnds = false;
  bool ignoreCase = false;
  for (const RuleNote& note : notes) {
    unixLineEnds = unixLineEnds || note.added.unixLineEnds;
    ignoreCase = ignoreCase || note.added.ignoreCase;
  }
  if (unixLineEnds) {
    //: Why a file of posts counted none. "Message-ID:" is the marker itself and
    //: stays as it is; a word joiner (U+2060) after its hyphen keeps the box
    //: from breaking the line there.
    parts.append(Translated(QT_TRANSLATE_NOOP(
        "quorvale::MainWindow",
        "No post was counted: this file has Unix (LF) line ends. A post is counted only where "
        "\"Message-ID:\" begins a line, and only CR or CR LF ends a line.")));
  }
  if (ignoreCase && !unixLineEnds) {
    //: Why a file of posts counted none: its markers are spelt in another
    //: case. "Message-ID:" is the marker itself and stays as it is.
    parts.append(Translated(QT_TRANSLATE_NOOP(
        "quorvale::MainWindow",
        "No post was counted: this file spells the marker in another case, such as "
        "\"Message-Id:\". A post is counted only where \"Message-ID:\" begins a line in exactly "
        "this case.")));
  }
  parts.append(RuleNoteLine(notes, chosen, counts));
  if (!canCountAgain && unixLineEnds) {
    //: The way to count such posts, for a source the box cannot count again;
    //: names the item Options > Unix Line Ends (LF) as the menu shows it.
    parts.append(Translated(QT_TRANSLATE_NOOP(
        "quorvale::MainWindow", "Turn on Options > Unix Line Ends (LF) to count such posts.")));
  }
  if (!canCountAgain && ignoreCase) {
    //: The way to count such posts, for a source the box cannot count again;
    //: names the item Options > Ignore Case as the menu shows it.
    parts.append(Translated(QT_TRANSLATE_NOOP(
        "quorvale::MainWindow", "Turn on Options > Ignore Case to count such posts.")));
  }
  return parts.join(QStringLiteral("\n\n"));
}

const RuleNote& FullestNote(const std::vector<RuleNote>& notes) {
  const RuleNote* fullest = &notes.front();
  for (const RuleNote& note : notes) {
    if (note.more > fullest->more) fullest = &note;
  }
  return *fullest;
}

}  // namespace quorvale
