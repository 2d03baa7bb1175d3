// SPDX-License-Identifier: MIT
// The read-only field's caret: drawn over Qt's painting, blinking while the
// field has the focus.
#include "read_only_field.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTimerEvent>

namespace quorvale {

ReadOnlyField::ReadOnlyField(QWidget* parent) : QLineEdit(parent) {
  // A moved caret starts its blink over, visible, as Qt's own does.
  connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
    if (hasFocus()) RestartBlink();
  });
}

QRect ReadOnlyField::CaretRect() const {
  const QRect around = cursorRect();
  return QRect(around.center().x(), around.top(), 1, around.height());
}

void ReadOnlyField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // Qt draws the caret of an editable field itself.
  if (!isReadOnly() || !CaretShown()) return;
  QPainter painter(this);
  painter.fillRect(CaretRect(), palette().color(QPalette::Text));
}

void ReadOnlyField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  RestartBlink();
}

void ReadOnlyField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  blink_.stop();
  caretVisible_ = false;
  update();
}

void ReadOnlyField::timerEvent(QTimerEvent* event) {
  if (event->timerId() != blink_.timerId()) {
    QLineEdit::timerEvent(event);
    return;
  }
  caretVisible_ = !caretVisible_;
  update(CaretRect());
}

void ReadOnlyField::RestartBlink() {
  caretVisible_ = true;
  const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
  // A flash time of 0 means a caret that does not blink.
  if (flashTime >= 2) {
    blink_.start(flashTime / 2, this);
  } else {
    blink_.stop();
  }
  update();
}

}  // namespace quorvale
