// SPDX-License-Identifier: MIT
// The program's icon from the icon theme, with the built-in one behind it.
#include "window_icon.h"

#include <QString>

namespace quorvale {

QIcon ProgramIcon() {
  return QIcon::fromTheme(QStringLiteral("quorvale"),
                          QIcon(QStringLiteral(":/quorvale/quorvale.xpm")));
}

}  // namespace quorvale
