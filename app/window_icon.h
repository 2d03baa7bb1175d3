// SPDX-License-Identifier: MIT
// The program's icon: the installed icon theme's, at every size it has, or
// the one built into the program.
#pragma once

#include <QIcon>

namespace quorvale {

/// The icon "quorvale" of the current icon theme (and the themes it falls
/// back on, hicolor last) at every size installed; where no theme has it, the
/// built-in 32 x 32 icon. The program's resources must be initialised.
QIcon ProgramIcon();

}  // namespace quorvale
