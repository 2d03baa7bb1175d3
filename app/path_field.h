// SPDX-License-Identifier: MIT
// The full path behind a field that shows only a file's name: its tooltip
// and its description to assistive technology.
#pragma once

#include <QString>

class QWidget;

namespace quorvale {

/// Gives `field` the full path it stands for, `path` (a folder's for a
/// folder), as its tooltip and its accessible description, so that a long
/// name cut by the field and the folder it lies in can be read; an empty
/// path takes both away. The tooltip shows the path exactly, never read as
/// markup.
void ShowFullPath(QWidget* field, const QString& path);

}  // namespace quorvale
