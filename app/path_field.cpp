// SPDX-License-Identifier: MIT
// A field's full path as its tooltip and accessible description.
#include "path_field.h"

#include <QTextDocument>
#include <QWidget>

namespace quorvale {

void ShowFullPath(QWidget* field, const QString& path) {
  // Qt shows a tooltip that looks like markup as markup: such a path is
  // escaped and kept on one line.
  const QString tip = Qt::mightBeRichText(path) ? QStringLiteral("<p style='white-space:pre'>") +
                                                      path.toHtmlEscaped() + QStringLiteral("</p>")
                                                : path;
  if (field->toolTip() != tip) field->setToolTip(tip);
  if (field->accessibleDescription() != path) field->setAccessibleDescription(path);
}

}  // namespace quorvale
