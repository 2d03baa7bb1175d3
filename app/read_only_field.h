// SPDX-License-Identifier: MIT
// A one-line field whose text can be selected and copied but not changed, and
// which shows a blinking caret while it has the focus, read-only or not, and
// tells assistive technology that it is read-only.
#pragma once

#include <QBasicTimer>
#include <QLineEdit>
#include <QRect>

namespace quorvale {

/// A QLineEdit that draws its caret also when it is read-only (Qt draws none
/// then), blinking at the platform's rate, while it has the focus. To
/// assistive technology a read-only field is read-only and not editable, and
/// offers its text to read and select but not to change.
class ReadOnlyField : public QLineEdit {
  Q_OBJECT

 public:
  explicit ReadOnlyField(QWidget* parent = nullptr);

  /// Whether the caret is drawn now: the field has the focus and the blink
  /// is in its visible half.
  bool CaretShown() const { return hasFocus() && caretVisible_; }
  /// Where the caret is drawn, in the field's coordinates.
  QRect CaretRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void RestartBlink();

  QBasicTimer blink_;
  bool caretVisible_ = false;
};

}  // namespace quorvale
