// SPDX-License-Identifier: MIT
// The window's own colours whatever the theme and style: a control whose text
// colour is fixed while its background follows the theme falls back to a
// classic background where the theme's would make the text hard to read, and
// an area with a background colour of its own keeps painting it.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace quorvale {

/// Which of a control's colours is fixed and which follows the theme.
struct FixedTextColour {
  /// The role of the fixed text colour: Text for a field, ButtonText for a
  /// push button.
  QPalette::ColorRole text = QPalette::Text;
  /// The role behind that text, which otherwise follows the theme.
  QPalette::ColorRole background = QPalette::Base;
  /// The background used where the theme's gives the text less than
  /// kMinimumContrast.
  QColor classic;
  /// For a field that shows its selection only while it has the focus: its
  /// inactive selection is drawn as its background and its text colour.
  bool selectionOnlyWithFocus = false;
};

/// Keeps the text colour the control's palette holds now, active and
/// inactive, readable: the background follows the theme unless the theme's
/// gives less than kMinimumContrast against the text, and then it is
/// `rule.classic`. Holds from now on, through every change of the
/// application's palette or of a parent's; the watcher it installs is a child
/// of the control.
void KeepTextReadable(QWidget* control, const FixedTextColour& rule);

/// Keeps `area` painting its own background, its palette's Window colour,
/// whatever the style: some styles (Adwaita's, like KDE's Breeze) turn that
/// off for the contents of a scroll area without a frame, which then shows
/// the theme's window colour instead. Holds through every change of style;
/// the watcher it installs is a child of the area.
void KeepBackgroundFilled(QWidget* area);

}  // namespace quorvale
