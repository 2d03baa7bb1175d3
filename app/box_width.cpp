// SPDX-License-Identifier: MIT
// A message box's least width, put into its layout.
#include "box_width.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <algorithm>

namespace quorvale {

void SetMinimumBoxWidth(QMessageBox& box, int width) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) {
    box.setMinimumWidth(width);
    return;
  }
  // QMessageBox sets its own size from its layout when it shows, so the width
  // goes into the layout as an empty row across every column.
  const QMargins margins = grid->contentsMargins();
  grid->addItem(new QSpacerItem(std::max(0, width - margins.left() - margins.right()), 0,
                                QSizePolicy::Fixed, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
}

}  // namespace quorvale
