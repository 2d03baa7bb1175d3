// SPDX-License-Identifier: MIT
// The Options menu's items as assistive technology gets them: check boxes,
// checkable, checked as the menu shows them, toggled by their action; the
// other items stay Qt's menu items.
#include "checkable_menu_items.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>
#include <QtTest>

#include "main_window.h"
#include "test_support.h"

namespace {

class CheckableMenuItemsTest : public QObject {
  Q_OBJECT

 private:
  QPointer<quorvale::MainWindow> window_;

  QAction* Action(const char* name) const {
    return window_->findChild<QAction*>(QString::fromLatin1(name));
  }

 private slots:
  void init() {
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }
  void cleanup() { quorvale::QuorvaleApplication::Instance()->ApplicationShutdown(); }

  void optionsAreCheckBoxes_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::newRow("Unix line ends") << "unixLineEndsAction"
                                    << "Unix Line Ends (LF)";
    QTest::newRow("ignore case") << "ignoreCaseAction"
                                 << "Ignore Case";
  }
  void optionsAreCheckBoxes() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    QAction* item = Action(action.toLatin1().constData());
    QVERIFY(item != nullptr);
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    QVERIFY(menu != nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::CheckBox);
    // The shown caption holds its access key's marker; the name does not.
    QVERIFY(item->text().contains(QLatin1Char('&')));
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QVERIFY(accessible->state().checkable);
    QVERIFY(!accessible->state().checked);
    // In the menu's place: its child, and the menu its parent.
    QAccessibleInterface* inMenu = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(inMenu != nullptr);
    const int index = inMenu->indexOfChild(accessible);
    QVERIFY(index >= 0);
    QCOMPARE(inMenu->child(index), accessible);
    QCOMPARE(accessible->parent(), inMenu);

    item->setChecked(true);
    QVERIFY(accessible->state().checked);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions != nullptr);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!item->isChecked());
    QVERIFY(!accessible->state().checked);
    // Where the menu shows, so does the item, within the menu.
    QVERIFY(accessible->state().invisible);
    menu->popup(window_->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QVERIFY(!accessible->state().invisible);
    QVERIFY(menu->geometry().contains(accessible->rect()));
    menu->hide();
    // While a count runs the item is off, and its action does nothing.
    item->setEnabled(false);
    QVERIFY(accessible->state().disabled);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!item->isChecked());
  }

  // The menus without a checkable item keep Qt's interfaces: menu items,
  // in their menus.
  void otherItemsStayMenuItems() {
    for (const char* name : {"fileMenu", "helpMenu"}) {
      auto* menu = window_->findChild<QMenu*>(QString::fromLatin1(name));
      QVERIFY2(menu != nullptr, name);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
      QVERIFY2(accessible != nullptr, name);
      QCOMPARE(accessible->childCount(), menu->actions().size());
      for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* item = accessible->child(i);
        QVERIFY2(item != nullptr, name);
        QCOMPARE(item->role(), QAccessible::MenuItem);
        QCOMPARE(accessible->indexOfChild(item), i);
      }
    }
  }

  // The Options menu is reached from the menu bar's item and leads back to
  // it, as a screen reader walks the tree.
  void optionsMenuSitsUnderTheMenuBar() {
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    QVERIFY(menu != nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::PopupMenu);
    QCOMPARE(accessible->childCount(), 2);
    QAccessibleInterface* opener = accessible->parent();
    QVERIFY(opener != nullptr);
    QCOMPARE(opener->object(), menu->menuAction());
    QCOMPARE(opener->childCount(), 1);
    QCOMPARE(opener->child(0), accessible);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(CheckableMenuItemsTest)
#include "checkable_menu_items_test.moc"
