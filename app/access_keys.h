// SPDX-License-Identifier: MIT
// Automatic access keys: the menus', and those of a box's buttons.
#pragma once

#include <QList>
#include <QStringList>

class QAbstractButton;

namespace quorvale {

/// Automatic access keys for one menu level, in menu order: each caption is
/// marked with "&" before its first character that, in capitals, is a digit or
/// a letter A-Z not taken by an earlier item. "&&" stands for a literal "&" in
/// the result. A caption with no free character is returned unmarked.
/// {"File"} -> {"&File"}; {"Open", "Exit"} -> {"&Open", "&Exit"}.
QStringList AssignAccessKeys(const QStringList& captions);

/// Access keys for captions shown side by side, some of which may already
/// hold one (Qt's standard buttons' "&OK"): those stay as they are, and each
/// caption without one is marked, in order, before its first character that
/// in capitals is a digit or a letter A-Z no other caption has as its key.
/// Here "&&" is already a literal "&" and stays so. A caption with no free
/// character is returned unmarked.
/// {"&OK", "Count With Unix Line Ends"} -> {"&OK", "&Count With Unix Line Ends"}.
QStringList CompleteAccessKeys(const QStringList& captions);

/// Gives each of `buttons` (a box's, say) that has no access key one, by
/// CompleteAccessKeys over all their captions.
void CompleteButtonAccessKeys(const QList<QAbstractButton*>& buttons);

}  // namespace quorvale
