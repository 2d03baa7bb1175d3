// SPDX-License-Identifier: MIT
// What assistive technology learns of a menu's checkable items: that each is
// one, checked or not, where Qt's own menu item tells only "checked".
#pragma once

namespace quorvale {

/// From now on, every checkable item of a menu (a checkable QAction shown in
/// a QMenu) is a check box to assistive technology, in the menu's place: its
/// caption without the access-key marker as its name, its state checkable and
/// checked or not, its shortcut, and a toggle action. Over AT-SPI, whose Qt
/// bridge passes no "checkable" state on, the role says it: a screen reader
/// reads "check box, not checked". Items that cannot be checked keep Qt's
/// own interface, but in a menu that holds a checkable item, every item and
/// the menu take this program's, since Qt's menu would count a check box as
/// none of its items. Installing twice changes nothing.
void InstallCheckableMenuItems();

}  // namespace quorvale
