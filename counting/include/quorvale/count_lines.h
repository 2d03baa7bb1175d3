// SPDX-License-Identifier: MIT
// The forms a count is printed in: a member of an archive named as ugrep
// names one, and the line of its count.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quorvale/message_count.h"

namespace quorvale {

/// A member's name for output, in ugrep's form: the archive's own name, then
/// each name of the member's path (MemberCount::path) in braces, from the
/// outermost: "a.tar{m.txt}", "a.tar{inner.zip}{m.txt}"; an empty path gives
/// the archive's name alone, an empty name "{}". Every name is written as it
/// is, its bytes unchanged, so a name that holds "{" or "}" gives a line that
/// cannot be taken apart again without doubt: "x{a}{b}" may be a's member b
/// or the one member "a}{b".
std::string MemberName(std::string_view archive, std::span<const std::string> path);

/// The line of one member's count: "NAME:COUNT" and an LF, NAME as MemberName
/// writes it; with `afterName` '\0' (for names that may hold any byte),
/// "NAME", a NUL, "COUNT" and an LF.
std::string MemberCountLine(std::string_view archive, const MemberCount& member,
                            char afterName = ':');

}  // namespace quorvale
