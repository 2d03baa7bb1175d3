// SPDX-License-Identifier: MIT
// The window's words for what another rule would count: the note line under
// the controls, the box after a count of 0, and the buttons that count again
// with a rule added.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/rule_notes.h"

namespace quorvale {

/// The chosen rules with those `added` turned on too.
CountRules WithAdded(CountRules chosen, CountRules added);

/// One note as a sentence, the numbers in the locale's digits: "Ignore Case
/// would count 17 more (49 in all)." `all` is the count with the rule added.
QString RuleNoteSentence(const RuleNote& note, std::uint64_t all);

/// The note line's text: the sentence of each note, one to a line.
QString RuleNoteLine(const std::vector<RuleNote>& notes, CountRules chosen,
                     const RuleCounts& counts);

/// The caption of the button that counts again with `added` turned on:
/// "Count With Unix Line Ends", "Count With &Ignore Case" or "Count With
/// &Both"; the first has no access key of its own and takes the first free
/// letter (CompleteAccessKeys), so that Alt+C keeps counting with Unix line
/// ends, the others name the rule they add.
QString CountWithCaption(CountRules added);

/// The box's text after a count of 0 that other rules would not leave at 0:
/// why nothing was counted, then each note's sentence; with `canCountAgain`
/// false (a source a second Run cannot read again), how to turn the rules on
/// before the next Run.
QString NoPostsText(const std::vector<RuleNote>& notes, CountRules chosen, const RuleCounts& counts,
                    bool canCountAgain);

/// The note that brings the count furthest: the most lines added, the one
/// with fewer rules added among equals. `notes` must not be empty.
const RuleNote& FullestNote(const std::vector<RuleNote>& notes);

}  // namespace quorvale
