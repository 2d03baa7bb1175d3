// SPDX-License-Identifier: MIT
// The window's words for what another rule would count: the note line, the
// box after a count of 0 and the captions of the buttons that count again,
// from the notes the count gives.
#include "rule_note_texts.h"

#include <QLocale>
#include <QtTest>
#include <vector>

#include "quorvale/rule_notes.h"

// Runs sets of four counts through the functions that put them into words. RuleNotesOf compares
// the count under the chosen rules with those under rules that add to them and returns notes for
// the gains; RuleNoteLine and NoPostsText write that list out, and FullestNote picks the note
// whose rules CountWithCaption names. The declaration makes RuleCounts known to Qt's meta-type
// system, through which the data columns and QFETCH pass values. The expected texts are exact
// English with grouped digits, so initTestCase fixes the locale before the first row.
Q_DECLARE_METATYPE(quorvale::RuleCounts)

namespace {

using quorvale::CountRules;
using quorvale::RuleCounts;
using quorvale::RuleNote;

// The first flag is Unix line ends, the second Ignore Case.
constexpr CountRules kNeither{false, false};
constexpr CountRules kUnixLineEnds{true, false};
constexpr CountRules kIgnoreCase{false, true};
constexpr CountRules kBoth{true, true};

class RuleNoteTextsTest : public QObject {
  Q_OBJECT

 private slots:
  // Numbers in the locale's digits, groups marked.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // The note line says, for each rule that would count more, how many more
  // and how many in all, one sentence a line, in the order of the notes.
  void noteLine_data() {
    // A bit mask of the rules in force: 1 for Unix line ends, 2 for Ignore Case. The same number
    // is the position of their count in RuleCounts, so it also picks the count that gains are
    // measured from.
    QTest::addColumn<int>("chosen");
    QTest::addColumn<RuleCounts>("counts");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("button");
    // {default, --lf, -i, both}
    QTest::newRow("Unix line ends alone")
        << 0 << RuleCounts{2, 5, 2, 5} << "Unix (LF) line ends would count 3 more (5 in all)."
        << "Count With Unix Line Ends";
    QTest::newRow("Ignore Case alone")
        << 0 << RuleCounts{32, 32, 49, 49} << "Ignore Case would count 17 more (49 in all)."
        << "Count With &Ignore Case";
    // Both rules reach 4, no more than Ignore Case does alone, so there is no third sentence. The
    // gains are 3 - 1 = 2 and 4 - 1 = 3, and the button takes the larger.
    QTest::newRow("each alone, and both bring no more than the larger")
        << 0 << RuleCounts{1, 3, 4, 4}
        << "Unix (LF) line ends would count 2 more (3 in all).\n"
           "Ignore Case would count 3 more (4 in all)."
        << "Count With &Ignore Case";
    QTest::newRow("both together, neither alone")
        << 0 << RuleCounts{0, 0, 0, 7}
        << "Unix line ends and Ignore Case together would count 7 more (7 in all)."
        << "Count With &Both";
    // Here both rules reach 30, above the 13 of the better single rule, so the pair gets its own
    // sentence and the button.
    QTest::newRow("each alone and both: the fullest is both")
        << 0 << RuleCounts{10, 12, 13, 30}
        << "Unix (LF) line ends would count 2 more (12 in all).\n"
           "Ignore Case would count 3 more (13 in all).\n"
           "Unix line ends and Ignore Case together would count 20 more (30 in all)."
        << "Count With &Both";
    // Measured from the 4 at position 1 to the 9 for both rules. The note names just the rule that
    // would be added, not the pair.
    QTest::newRow("Unix line ends chosen: Ignore Case counted with them")
        << 1 << RuleCounts{0, 4, 0, 9} << "Ignore Case would count 5 more (9 in all)."
        << "Count With &Ignore Case";
    // 19,543 - 13,374 = 6,169; the 1 for Unix line ends alone plays no part, as Ignore Case stays
    // on.
    QTest::newRow("Ignore Case chosen: Unix line ends counted with it")
        << 2 << RuleCounts{0, 1, 13374, 19543}
        << "Unix (LF) line ends would count 6,169 more (19,543 in all)."
        << "Count With Unix Line Ends";
    // Both single rules gain 2, and on this tie the button goes to the note that comes first. The
    // pair also reaches 2 and so gets no note.
    QTest::newRow("equal gains: the one fewer rules add")
        << 0 << RuleCounts{0, 2, 2, 2}
        << "Unix (LF) line ends would count 2 more (2 in all).\n"
           "Ignore Case would count 2 more (2 in all)."
        << "Count With Unix Line Ends";
  }
  void noteLine() {
    QFETCH(int, chosen);
    QFETCH(RuleCounts, counts);
    QFETCH(QString, line);
    QFETCH(QString, button);
    // Unpacks the mask: 2 gives {false, true}, Ignore Case alone.
    const CountRules rules{(chosen & 1) != 0, (chosen & 2) != 0};
    const std::vector<RuleNote> notes = quorvale::RuleNotesOf(rules, counts);
    // An empty list ends the row here, before FullestNote has to pick from it.
    QVERIFY(!notes.empty());
    QCOMPARE(quorvale::RuleNoteLine(notes, rules, counts), line);
    QCOMPARE(quorvale::CountWithCaption(quorvale::FullestNote(notes).added), button);
  }

  // With nothing more to count there is no note, under any rules.
  void noNoteWhenNoRuleCountsMore_data() {
    QTest::addColumn<int>("chosen");
    QTest::addColumn<RuleCounts>("counts");
    QTest::newRow("nothing at all") << 0 << RuleCounts{0, 0, 0, 0};
    QTest::newRow("every rule the same") << 0 << RuleCounts{5, 5, 5, 5};
    // No rule is left to add, so the differing counts do not matter.
    QTest::newRow("both chosen") << 3 << RuleCounts{1, 2, 3, 9};
    // The count in force is 4 and both rules also give 4, a gain of 0; the 1 for Ignore Case alone
    // is not compared.
    QTest::newRow("Unix line ends chosen, Ignore Case adds none") << 1 << RuleCounts{1, 4, 1, 4};
  }
  void noNoteWhenNoRuleCountsMore() {
    QFETCH(int, chosen);
    QFETCH(RuleCounts, counts);
    QVERIFY(quorvale::RuleNotesOf({(chosen & 1) != 0, (chosen & 2) != 0}, counts).empty());
  }

  // The two sets are joined flag by flag. A note's added rules leave out those already chosen, so
  // without the join, counting again with Ignore Case would lose Unix line ends.
  void withAddedKeepsTheChosenRules() {
    QCOMPARE(quorvale::WithAdded(kNeither, kUnixLineEnds), kUnixLineEnds);
    QCOMPARE(quorvale::WithAdded(kIgnoreCase, kUnixLineEnds), kBoth);
    QCOMPARE(quorvale::WithAdded(kUnixLineEnds, kIgnoreCase), kBoth);
    QCOMPARE(quorvale::WithAdded(kNeither, kBoth), kBoth);
  }

  // The box at 0 says why for each rule that would count, then the notes;
  // for a source read once it names the menu items instead of a button.
  void noPostsText_data() {
    // The counts start with 0 in these rows, as the box belongs to a count of 0 with neither rule
    // chosen. The texts are checked by fragments that must or must not occur, not word for word.
    QTest::addColumn<RuleCounts>("counts");
    QTest::addColumn<bool>("canCountAgain");
    QTest::addColumn<QStringList>("has");
    QTest::addColumn<QStringList>("lacks");
    // Ignore Case adds nothing here, so its reason, posts written in another case, must stay out
    // of the text.
    QTest::newRow("Unix line ends, a file")
        << RuleCounts{0, 2, 0, 2} << true
        << QStringList{"Unix (LF) line ends", "would count 2 more (2 in all)"}
        << QStringList{"Options >", "another case"};
    QTest::newRow("Ignore Case, a file")
        << RuleCounts{0, 0, 3, 3} << true
        << QStringList{"another case", "\"Message-Id:\"",
                       "Ignore Case would count 3 more (3 in all)."}
        << QStringList{"Options >", "Unix (LF) line ends"};
    // 5 for both is more than 3 for the better single rule, so the sentence for the pair is
    // expected too.
    QTest::newRow("each rule, a file")
        << RuleCounts{0, 2, 3, 5} << true
        << QStringList{"this file has Unix (LF) line ends",
                       "Unix (LF) line ends would count 2 more (2 in all).",
                       "Ignore Case would count 3 more (3 in all).",
                       "together would count 5 more (5 in all)."}
        << QStringList{"Options >"};
    // The same counts as the row above, so the change from buttons to menu items comes from
    // canCountAgain alone.
    QTest::newRow("each rule, standard input")
        << RuleCounts{0, 2, 3, 5} << false
        << QStringList{"Turn on Options > Unix Line Ends (LF) to count such posts.",
                       "Turn on Options > Ignore Case to count such posts."}
        << QStringList{};
  }
  void noPostsText() {
    QFETCH(RuleCounts, counts);
    QFETCH(bool, canCountAgain);
    QFETCH(QStringList, has);
    QFETCH(QStringList, lacks);
    const std::vector<RuleNote> notes = quorvale::RuleNotesOf(kNeither, counts);
    const QString text = quorvale::NoPostsText(notes, kNeither, counts, canCountAgain);
    // A failure prints the whole text, since the missing fragment alone would not show what was
    // written instead.
    for (const QString& part : has) QVERIFY2(text.contains(part), qPrintable(text));
    for (const QString& part : lacks) QVERIFY2(!text.contains(part), qPrintable(text));
  }
};

}  // namespace

// The functions under test build strings and need no widgets, so a main without a GUI application
// is enough and the test runs without a display.
QTEST_GUILESS_MAIN(RuleNoteTextsTest)
#include "rule_note_texts_test.moc"
