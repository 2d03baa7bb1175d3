// SPDX-License-Identifier: MIT
// The main window's keys and focus: the menus' access keys and the desktop's
// keys for Open and Quit, Enter and the arrow keys on Run and in the fields,
// a field's selection kept across a menu, and the focus given back when a
// menu leaves the window with none.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "access_keys.h"
#include "main_window.h"
#include "ui_main_window.h"

namespace quorvale {

namespace {

// The platform's keys for a standard command, or `fallback` where it names
// none (as a platform with the Windows key scheme does for Quit).
QList<QKeySequence> StandardKeysOr(QKeySequence::StandardKey command,
                                   const QKeySequence& fallback) {
  const QList<QKeySequence> keys = QKeySequence::keyBindings(command);
  return keys.isEmpty() ? QList<QKeySequence>{fallback} : keys;
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Focus that leaves for a menu or another window, and comes back from it: the
// field keeps what it had selected across it.
bool isPassingFocusReason(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
         reason == Qt::MenuBarFocusReason;
}

}  // namespace

void MainWindow::SetUpKeysAndFocus() {
  for (QLineEdit* field : {ui_->fileNameField, ui_->countField}) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this, field] { keptSelections_.remove(field); });
  }
  lastFocused_ = ui_->fileNameField;
  // A menu closed by a click elsewhere, or by keys and clicks mixed, can leave
  // the window with no focused control.
  connect(qApp, &QApplication::focusChanged, this,
          [this, menu = ui_->mainMenu](QWidget*, QWidget* now) {
            if (now == nullptr || now == menu)
              QTimer::singleShot(0, this, &MainWindow::RestoreLostFocus);
          });
  for (QMenu* menu : {ui_->fileMenu, ui_->optionsMenu}) {
    connect(menu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, &MainWindow::RestoreLostFocus); });
  }
  ui_->countLabel->installEventFilter(this);
  ui_->runButton->installEventFilter(this);

  AssignMenuAccessKeys();
  for (QMenu* menu : {ui_->fileMenu, ui_->optionsMenu, ui_->helpMenu})
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::AssignMenuAccessKeys);
  SetStandardKeys();
}

void MainWindow::AssignMenuAccessKeys() {
  const auto assign = [](const QList<QAction*>& items) {
    QStringList captions;
    QList<QAction*> captioned;
    for (QAction* item : items) {
      if (item->isSeparator()) continue;
      // The caption as stored, kept apart from the shown text with its marker.
      if (!item->property("Caption").isValid()) item->setProperty("Caption", item->text());
      captions.append(item->property("Caption").toString());
      captioned.append(item);
    }
    const QStringList marked = AssignAccessKeys(captions);
    for (qsizetype i = 0; i < captioned.size(); ++i) captioned.at(i)->setText(marked.at(i));
  };
  assign(ui_->mainMenu->actions());
  for (const QAction* title : ui_->mainMenu->actions()) {
    if (title->menu() != nullptr) assign(title->menu()->actions());
  }
}

void MainWindow::SetStandardKeys() {
  // Beside the access keys: the desktop's own keys for Open and Quit, which a
  // desktop such as KDE lets the user change.
  ui_->openAction->setShortcuts(
      StandardKeysOr(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
  ui_->exitAction->setShortcuts(
      StandardKeysOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
  // No desktop names a key for opening a folder; Shift beside Open's.
  ui_->openFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
}

void MainWindow::ShowFromStart(QLineEdit* field) {
  keptSelections_.remove(field);
  field->home(false);
}

void MainWindow::RestoreLostFocus() {
  if (!isActiveWindow() || QApplication::activePopupWidget() != nullptr) return;
  QWidget* focus = QApplication::focusWidget();
  QMenuBar* menu = ui_->mainMenu;
  // The menu bar holds the focus rightly while a title of it is highlighted.
  if (focus == menu && menu->activeAction() != nullptr) return;
  if (focus != nullptr && focus != menu && isAncestorOf(focus)) return;
  QWidget* target = lastFocused_ != nullptr ? lastFocused_.data() : ui_->fileNameField;
  target->setFocus(Qt::MenuBarFocusReason);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  QPushButton* runButton = ui_->runButton;
  QLineEdit* fileNameField = ui_->fileNameField;
  QLineEdit* countField = ui_->countField;
  if (event->type() == QEvent::FocusIn &&
      (watched == runButton || watched == fileNameField || watched == countField)) {
    lastFocused_ = static_cast<QWidget*>(watched);
  }
  if (watched == runButton) {
    switch (event->type()) {
      case QEvent::FocusIn:
        // Enter clicks the button while it has the focus, so it is drawn as
        // the default button just then.
        runButton->setDefault(true);
        break;
      case QEvent::FocusOut:
        runButton->setDefault(false);
        break;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (isEnterKey(key->key())) {
          // Shift, Ctrl or Alt with Enter does nothing.
          return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        }
        const bool forward = key->key() == Qt::Key_Right || key->key() == Qt::Key_Down;
        const bool backward = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up;
        if (!forward && !backward) break;
        if ((modifiers & Qt::AltModifier) == 0) focusNextPrevChild(forward);
        return true;
      }
      default:
        break;
    }
    return false;
  }
  if (watched == fileNameField || watched == countField) {
    auto* field = static_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::FontChange) SizeFieldToFont(field);
    if (field == fileNameField && event->type() == QEvent::KeyPress) {
      // Enter in the file-name field runs, as Run's keys do; with Shift, Ctrl
      // or Alt it does nothing.
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      if (isEnterKey(key->key())) {
        if (modifiers == Qt::NoModifier) runAction_->trigger();
        return true;
      }
    }
    if (event->type() == QEvent::FocusOut) {
      // Qt drops a field's selection when the menu bar takes the focus.
      if (isPassingFocusReason(static_cast<QFocusEvent*>(event)->reason())) {
        keptSelections_.insert(
            field, {field->selectionStart(), field->selectionLength(), field->cursorPosition()});
      }
    }
    if (event->type() == QEvent::FocusIn) {
      // A field entered other than by the pointer shows its whole text
      // selected; coming back from a menu or another window gives it what it
      // had.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (isPassingFocusReason(reason)) {
        const auto kept = keptSelections_.constFind(field);
        if (kept != keptSelections_.constEnd()) {
          if (kept->length > 0 && kept->cursor == kept->start) {
            field->setSelection(kept->start + kept->length, -kept->length);
          } else if (kept->length > 0) {
            field->setSelection(kept->start, kept->length);
          } else {
            field->setCursorPosition(kept->cursor);
          }
          keptSelections_.erase(kept);
        }
      } else if (reason != Qt::MouseFocusReason) {
        field->selectAll();
      }
    }
    return false;
  }
  if (watched == ui_->countLabel && event->type() == QEvent::FontChange) SizeLabelToCaption();
  return false;
}

}  // namespace quorvale
