// SPDX-License-Identifier: MIT
// The menus' automatic access keys.
#pragma once

#include <QStringList>

namespace quorvale {

/// Automatic access keys for one menu level, in menu order: each caption is
/// marked with "&" before its first character that, in capitals, is a digit or
/// a letter A-Z not taken by an earlier item. "&&" stands for a literal "&" in
/// the result. A caption with no free character is returned unmarked.
/// {"File"} -> {"&File"}; {"Open", "Exit"} -> {"&Open", "&Exit"}.
QStringList AssignAccessKeys(const QStringList& captions);

}  // namespace quorvale
