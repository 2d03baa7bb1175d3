// SPDX-License-Identifier: MIT
// The accessible interface of a menu's checkable items.
#include "checkable_menu_items.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace quorvale {

namespace {

// The menu that shows `action`, if any.
QMenu* MenuOf(const QAction* action) {
  // An action can be shown by other widgets than menus; these are passed over, and where several
  // menus show it the first one listed is taken.
  for (QObject* shown : action->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(shown)) return menu;
  }
  return nullptr;
}

// Whether `menu` holds an item that can be checked: such a menu and all its
// items take the interfaces below.
bool HoldsCheckableItem(const QMenu* menu) {
  if (menu == nullptr) return false;
  const QList<QAction*> items = menu->actions();
  // A menu without items gives false, as any_of does on an empty range.
  return std::any_of(items.begin(), items.end(),
                     [](const QAction* item) { return item->isCheckable(); });
}

// A caption without its access-key marker; "&&" is a literal "&".
QString WithoutMarker(const QString& caption) {
  QString plain;
  plain.reserve(caption.size());
  // "Save && E&xit" becomes "Save & Exit": at each "&" the loop steps on and takes the next
  // character as it is, whether a key or the second "&". An "&" at the very end has nothing to
  // mark and is dropped.
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption.at(i) == QLatin1Char('&')) {
      if (i + 1 == caption.size()) break;
      ++i;
    }
    plain.append(caption.at(i));
  }
  return plain;
}

// An item of such a menu: a check box where it can be checked, a menu item
// or a separator otherwise.
class CheckableMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit CheckableMenuItem(QAction* action) : action_(action) {}

  // Asked anew on each call, since an action can be deleted or taken out of its menu while this
  // interface is still held. Most of the methods below ask it first and give an empty answer when
  // it fails.
  bool isValid() const override { return action_ != nullptr && MenuOf(action_) != nullptr; }
  QObject* object() const override { return action_; }
  QWindow* window() const override {
    const QMenu* menu = isValid() ? MenuOf(action_) : nullptr;
    // Null as well while the menu has no native window of its own.
    return menu != nullptr ? menu->windowHandle() : nullptr;
  }

  QAccessibleInterface* parent() const override {
    // Asked of Qt rather than built here: Qt caches and owns the interfaces, so everyone who asks
    // about the menu gets the same one.
    return isValid() ? QAccessible::queryAccessibleInterface(MenuOf(action_)) : nullptr;
  }
  // An item is a leaf. One that opens a submenu never comes here, as the factory below leaves it
  // to Qt.
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text which) const override {
    if (!isValid()) return {};
    switch (which) {
      case QAccessible::Name:
        return WithoutMarker(action_->text());
      case QAccessible::Accelerator:
        return action_->shortcut().toString(QKeySequence::NativeText);
      case QAccessible::Description:
        // A QAction without a tool tip of its own answers with one made from its caption. Where
        // that equals the name it is left out, so that a screen reader does not say the same words
        // twice.
        return action_->toolTip() == WithoutMarker(action_->text()) ? QString()
                                                                    : action_->toolTip();
      default:
        return {};
    }
  }
  // The caption belongs to the program; a request to change it from outside is ignored.
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const QMenu* menu = MenuOf(action_);
    // actionGeometry is in the menu's coordinates, while accessible rectangles are in the
    // screen's, so the corner is mapped and the size kept.
    const QRect local = menu->actionGeometry(action_);
    return QRect(menu->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::Role role() const override {
    // Asked before the check box, so a separator is one whatever its other properties. With the
    // action gone, the role falls through to a menu item.
    if (action_ != nullptr && action_->isSeparator()) return QAccessible::Separator;
    return action_ != nullptr && action_->isCheckable() ? QAccessible::CheckBox
                                                        : QAccessible::MenuItem;
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invisible = true;
      return state;
    }
    const QMenu* menu = MenuOf(action_);
    // The items of a closed menu can still be asked about, so they are reported as invisible
    // rather than missing.
    if (!menu->isVisible() || !action_->isVisible()) state.invisible = true;
    // The keyboard focus is on the menu, not on an item; the highlighted item is the one reported
    // as focused.
    if (menu->activeAction() == action_) state.focused = true;
    state.focusable = true;
    if (!action_->isEnabled()) state.disabled = true;
    // Two separate flags: an item that is off is checkable and not checked, one that cannot be
    // checked is neither.
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The caller turns the void pointer back into a QAccessibleActionInterface pointer. That is
    // the second base class, which need not begin where the object does, so the cast must come
    // before the conversion to void.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    // doAction and keyBindingsForAction check names against this list, so what is empty here
    // cannot be triggered there either.
    if (!isValid() || !action_->isEnabled() || action_->isSeparator()) return {};
    return {action_->isCheckable() ? toggleAction() : pressAction()};
  }
  void doAction(const QString& name) override {
    if (!actionNames().contains(name)) return;
    // As a click on the item: the menu closes and the item toggles.
    QMenu* menu = MenuOf(action_);
    // Only an open menu gets the highlight; with the menu closed the action is triggered without
    // opening it.
    if (menu->isVisible()) menu->setActiveAction(action_);
    action_->trigger();
    if (menu->isVisible()) menu->hide();
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (!actionNames().contains(name) || action_->shortcut().isEmpty()) return {};
    return {action_->shortcut().toString(QKeySequence::NativeText)};
  }

 private:
  // Becomes null by itself when the action is deleted, which isValid() then reports.
  QPointer<QAction> action_;
};

// The menu itself: Qt's own would count a check box as none of its items.
class CheckableMenu : public QAccessibleWidget {
 public:
  explicit CheckableMenu(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

  // Separators and hidden items count too: child and indexOfChild number the same list, and the
  // three must agree.
  int childCount() const override { return static_cast<int>(Menu()->actions().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QAction*> items = Menu()->actions();
    if (index < 0 || index >= items.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(items.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    // A child that stands for something other than a QAction casts to null, which is not in the
    // list, and so gives -1.
    return static_cast<int>(Menu()->actions().indexOf(qobject_cast<QAction*>(child->object())));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point comes in screen coordinates, and actionAt wants the menu's.
    QAction* item = Menu()->actionAt(Menu()->mapFromGlobal(QPoint(x, y)));
    return item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
  }
  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Name) return Menu()->windowTitle();
    return QAccessibleWidget::text(which);
  }
  // The menu bar's item that opens the menu, as with Qt's own menus.
  QAccessibleInterface* parent() const override {
    for (QObject* shown : Menu()->menuAction()->associatedObjects()) {
      QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(shown);
      // The menu itself is passed over, so that it cannot be found as its own parent.
      if (bar == nullptr || shown == Menu()) continue;
      for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* item = bar->child(i);
        if (item != nullptr && item->object() == Menu()->menuAction()) return item;
      }
    }
    // A menu that no bar or other menu shows gets the parent Qt gives a plain widget.
    return QAccessibleWidget::parent();
  }

 private:
  // The constructor takes nothing but a QMenu, so the static cast holds.
  QMenu* Menu() const { return static_cast<QMenu*>(widget()); }
};

// Null means "not mine", and Qt goes on to its own interface. Menu and items are judged by the
// same HoldsCheckableItem, so they change over together: with one checkable and one plain item,
// the menu and both items are answered for here.
QAccessibleInterface* CheckableMenuItemFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QMenu")) {
    auto* menu = qobject_cast<QMenu*>(object);
    return HoldsCheckableItem(menu) ? new CheckableMenu(menu) : nullptr;
  }
  if (className != QLatin1String("QAction")) return nullptr;
  auto* action = qobject_cast<QAction*>(object);
  if (action == nullptr || action->menu() != nullptr) return nullptr;
  // An action that no menu shows gives a null menu and so false.
  if (!HoldsCheckableItem(MenuOf(action))) return nullptr;
  return new CheckableMenuItem(action);
}

}  // namespace

void InstallCheckableMenuItems() {
  // The static's initializer runs at the first call alone, so later calls do not register the
  // factory again.
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory(&CheckableMenuItemFactory);
    return true;
  }();
}

}  // namespace quorvale
