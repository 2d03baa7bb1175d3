// SPDX-License-Identifier: MIT
// The main window's geometry: its fonts and places scaled to the screen, the
// controls sized to their fonts, the scrolling client area, and the outer
// size fitted to the frame and to the menu bar's font.
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <cstdlib>

#include "main_window.h"
#include "scaling.h"
#include "ui_main_window.h"

namespace quorvale {

namespace {

// The platform's thin-border height: the fields' sunken edge is drawn from it.
constexpr int kThinBorderHeight = 1;
// Pixels one click on a scroll bar's arrow moves the client area.
constexpr int kScrollLineStep = 8;
// What the stored outer size holds besides the client area on the classic
// platform the description was made for, at 96 pixels per inch: a 4-pixel
// frame on each side, a 19-pixel title bar and a 19-pixel menu bar. The rest
// is the client area the controls were placed in (232 x 55 as stored).
constexpr QSize kDesignedNonClient(2 * 4, 2 * 4 + 19 + 19);

// The font height as the description stores it: negative for a character
// height in pixels.
void ApplyFontHeight(QWidget* control, int height) {
  QFont font = control->font();
  font.setPixelSize(std::abs(height));
  control->setFont(font);
}

}  // namespace

QScrollArea* MainWindow::ClientArea() const { return ui_->clientArea; }

QSize MainWindow::ControlsExtent() const {
  QSize extent(0, 0);
  for (const QWidget* control :
       ui_->clientWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isHidden()) continue;
    extent =
        extent.expandedTo(QSize(control->x() + control->width(), control->y() + control->height()));
  }
  return extent;
}

void MainWindow::ApplyStoredFonts() {
  for (QWidget* control :
       {static_cast<QWidget*>(ui_->countLabel), static_cast<QWidget*>(ui_->fileNameField),
        static_cast<QWidget*>(ui_->countField), static_cast<QWidget*>(ui_->runButton)}) {
    ApplyFontHeight(control, control->property("FontHeight").toInt());
  }
}

void MainWindow::ScaleToScreen() {
  const int designPixelsPerInch = property("PixelsPerInch").toInt();
  const int designTextHeight = property("TextHeight").toInt();
  const int pixelsPerInch = logicalDpiY();
  QFont windowFont(property("WindowFontName").toString());
  int windowFontHeight = property("WindowFontHeight").toInt();
  if (pixelsPerInch != designPixelsPerInch) {
    windowFontHeight = MulDivRound(windowFontHeight, pixelsPerInch, designPixelsPerInch);
  }
  windowFont.setPixelSize(std::abs(windowFontHeight));
  windowTextHeight_ =
      QFontMetrics(windowFont).size(Qt::TextSingleLine, QStringLiteral("0")).height();
  if (windowTextHeight_ == designTextHeight) return;

  for (QWidget* control :
       {static_cast<QWidget*>(ui_->countLabel), static_cast<QWidget*>(ui_->fileNameField),
        static_cast<QWidget*>(ui_->countField), static_cast<QWidget*>(ui_->runButton)}) {
    control->setGeometry(ScaleEdges(control->geometry(), windowTextHeight_, designTextHeight));
    const int fontHeight = ScaleFontHeight(control->property("FontHeight").toInt(),
                                           windowTextHeight_, designTextHeight, pixelsPerInch);
    control->setProperty("FontHeight", fontHeight);
    ApplyFontHeight(control, fontHeight);
  }
}

void MainWindow::SizeLabelToCaption() {
  QLabel* label = ui_->countLabel;
  // An empty caption is measured as one space.
  const QString caption = label->text().isEmpty() ? QStringLiteral(" ") : label->text();
  label->resize(QFontMetrics(label->font()).size(Qt::TextSingleLine | Qt::TextExpandTabs, caption));
  UpdateScrollRange();
}

void MainWindow::SizeFieldToFont(QLineEdit* field) {
  field->resize(field->width(), QFontMetrics(field->font()).height() + 8 * kThinBorderHeight);
  UpdateScrollRange();
}

void MainWindow::SetUpScrolling() {
  for (QScrollBar* bar : {ClientArea()->horizontalScrollBar(), ClientArea()->verticalScrollBar()}) {
    bar->setSingleStep(kScrollLineStep);
    // A dragged thumb takes effect when it is released.
    bar->setTracking(false);
  }
  UpdateScrollRange();
}

void MainWindow::UpdateScrollRange() {
  if (ui_ == nullptr || ui_->clientWidget == nullptr) return;
  ui_->clientWidget->setMinimumSize(ControlsExtent());
}

QSize MainWindow::StoredClientSize() const { return outerGeometry_.size() - kDesignedNonClient; }

QSize MainWindow::SizeForFonts() const {
  // The menu bar's real height follows the desktop's font, and it wraps to
  // more lines when its titles do not fit the width.
  const QSize client = StoredClientSize();
  const QMenuBar* menu = ui_->mainMenu;
  const int menuHeight =
      menu->hasHeightForWidth() ? menu->heightForWidth(client.width()) : menu->sizeHint().height();
  const int barHeight = statusBar()->isVisible() ? statusBar()->sizeHint().height() : 0;
  return {client.width(), menuHeight + client.height() + barHeight};
}

void MainWindow::FitOuterGeometry() {
  if (!outerFitPending_ || !isVisible() || windowState() != Qt::WindowNoState) return;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  if (margins.isNull()) return;
  outerFitPending_ = false;
  // The stored outer size, unless the desktop's fonts make the menu bar
  // taller than the classic one: then the window grows, so that the stored
  // client area stays whole below it.
  const QSize stored(outerGeometry_.width() - margins.left() - margins.right(),
                     outerGeometry_.height() - margins.top() - margins.bottom());
  resize(stored.expandedTo(SizeForFonts()));
  move(outerGeometry_.topLeft());
}

void MainWindow::FitToFonts() {
  if (windowState() != Qt::WindowNoState) return;
  // A larger font grows the window as far as the client area needs; a
  // smaller one leaves the size the user has.
  const QSize needed = size().expandedTo(SizeForFonts());
  if (needed != size()) resize(needed);
}

}  // namespace quorvale
