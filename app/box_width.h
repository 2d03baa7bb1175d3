// SPDX-License-Identifier: MIT
// The least width of the program's message boxes, so that the window manager
// has room for their whole caption.
#pragma once

class QMessageBox;

namespace quorvale {

/// The least width of an error box, in pixels: the main window's outer width,
/// so that the window manager has room for the whole caption.
inline constexpr int kErrorBoxMinimumWidth = 240;

/// Makes `box` at least `width` pixels wide; Qt sizes a message box to its
/// text alone, and a window manager shortens a caption that does not fit.
void SetMinimumBoxWidth(QMessageBox& box, int width);

}  // namespace quorvale
