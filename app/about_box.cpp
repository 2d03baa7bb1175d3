// SPDX-License-Identifier: MIT
// The About box and its text.
#include "about_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include "quorvale/program_output.h"
#include "window_icon.h"

namespace quorvale {

QString AboutCaption() {
  //: The About box's title, as Help > About Quorvale names it.
  return QCoreApplication::translate("quorvale::AboutBox", "About Quorvale");
}

QString AboutText() {
  //: The About box's text in plain text; %1 is the version, "1.1.0.0".
  return QCoreApplication::translate("quorvale::AboutBox",
                                     "Quorvale %1\n\n"
                                     "Counts the posts in a plain-text export of news articles.\n\n"
                                     "Released under the MIT License.\n"
                                     "Copyright (c) 2026 The Quorvale authors.")
      .arg(QString::fromLatin1(Version()));
}

void ShowAbout(QWidget* parent) {
  // As the error boxes do, the window active before is active again after.
  const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  QMessageBox box(parent);
  box.setWindowTitle(AboutCaption());
  box.setTextFormat(Qt::PlainText);
  box.setText(AboutText());
  box.setIconPixmap(ProgramIcon().pixmap(32, 32));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  if (previouslyActive) previouslyActive->activateWindow();
}

}  // namespace quorvale
