// SPDX-License-Identifier: MIT
// The read-only field's caret: drawn over Qt's painting, blinking while the
// field has the focus; and what assistive technology is told about the field.
#include "read_only_field.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTimerEvent>

namespace quorvale {

namespace {

// Qt's own interface for a line edit calls a read-only one editable too, and
// offers to change its text; screen readers then announce an editable field.
// This one reports the read-only state and offers the text to read, select
// and follow with the caret only.
class ReadOnlyFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ReadOnlyFieldAccessible(ReadOnlyField* field)
      : QAccessibleWidget(field, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return field()->displayText();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = field()->isReadOnly();
    state.editable = !field()->isReadOnly();
    state.selectableText = true;
    return state;
  }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !field()->hasSelectedText()) return;
    *startOffset = field()->selectionStart();
    *endOffset = *startOffset + field()->selectionLength();
  }
  int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) field()->deselect();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) field()->setSelection(startOffset, endOffset - startOffset);
  }

  int cursorPosition() const override { return field()->cursorPosition(); }
  void setCursorPosition(int position) override { field()->setCursorPosition(position); }

  QString text(int startOffset, int endOffset) const override {
    if (startOffset < 0 || endOffset < startOffset) return {};
    return field()->displayText().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(field()->displayText().size()); }

  QRect characterRect(int offset) const override {
    const QString shown = field()->displayText();
    if (offset < 0 || offset >= shown.size()) return {};
    // Measured from the caret, which stands where the text is scrolled to.
    const QFontMetrics metrics(field()->font());
    const QRect caret = field()->CaretRect();
    const int x = caret.left() + metrics.horizontalAdvance(shown.left(offset)) -
                  metrics.horizontalAdvance(shown.left(field()->cursorPosition()));
    const QRect local(x, caret.top(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
    return QRect(field()->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
  }
  void scrollToSubstring(int startIndex, int /*endIndex*/) override {
    field()->setCursorPosition(startIndex);
  }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  ReadOnlyField* field() const { return static_cast<ReadOnlyField*>(widget()); }
};

QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
  if (className != QLatin1String(ReadOnlyField::staticMetaObject.className())) return nullptr;
  auto* field = qobject_cast<ReadOnlyField*>(object);
  return field != nullptr ? new ReadOnlyFieldAccessible(field) : nullptr;
}

}  // namespace

ReadOnlyField::ReadOnlyField(QWidget* parent) : QLineEdit(parent) {
  [[maybe_unused]] static const bool accessibleInstalled = [] {
    QAccessible::installFactory(&AccessibleFor);
    return true;
  }();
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
