// SPDX-License-Identifier: MIT
// Help > About: the program's name, version, purpose and licence.
#pragma once

#include <QString>

class QWidget;

namespace quorvale {

/// The caption of the About box: "About Quorvale".
QString AboutCaption();

/// The About box's text, in plain text: the name with the program's version,
/// what it does in one sentence, and its licence.
QString AboutText();

/// Shows the About box, modal to `parent`, with the program's icon and an OK
/// button; returns when it is closed.
void ShowAbout(QWidget* parent);

}  // namespace quorvale
