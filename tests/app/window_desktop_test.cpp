// SPDX-License-Identifier: MIT
// What the window offers the desktop around it: names and states for
// assistive technology.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "main_window.h"
#include "test_support.h"

namespace {

class WindowDesktopTest : public QObject {
  Q_OBJECT

 private:
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  QPointer<quorvale::MainWindow> window_;

 private slots:
  void init() {
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  void cleanup() { app().ApplicationShutdown(); }

  void fieldsNamedAndReadOnlyForAssistiveTechnology_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::newRow("file name") << "fileNameField"
                               << "File name";
    QTest::newRow("count") << "countField"
                           << "Number of Posts";
  }
  void fieldsNamedAndReadOnlyForAssistiveTechnology() {
    QFETCH(QString, field);
    QFETCH(QString, name);
    auto* edit = window_->findChild<QLineEdit*>(field);
    QVERIFY(edit != nullptr);
    edit->setText(QStringLiteral("12"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    const QAccessible::State state = accessible->state();
    QVERIFY(state.readOnly);
    QVERIFY(!state.editable);
    QVERIFY(state.focusable);
    // The text can be read and selected, but not changed.
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("12"));
    QVERIFY(accessible->editableTextInterface() == nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), 2);
    QCOMPARE(text->text(0, 2), QStringLiteral("12"));
    QCOMPARE(text->text(1, 2), QStringLiteral("2"));
    text->setSelection(0, 1, 2);
    QCOMPARE(edit->selectedText(), QStringLiteral("2"));
    int start = -1;
    int end = -1;
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 2);
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(1);
    QCOMPARE(text->cursorPosition(), 1);
    // The second character lies right of the first, inside the field.
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    QVERIFY(first.isValid());
    QVERIFY(second.left() >= first.right());
    QVERIFY(QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(second.center()));
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    QCOMPARE(edit->text(), QStringLiteral("12"));
  }

  void countFieldLabelledByItsCaption() {
    QCOMPARE(window_->countLabel->buddy(), window_->countField);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(window_->countField);
    QVERIFY(field != nullptr);
    const auto labels = field->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), window_->countLabel);
    // The label takes no focus of its own, so it cannot pass any on.
    QCOMPARE(window_->countLabel->focusPolicy(), Qt::NoFocus);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(WindowDesktopTest)
#include "window_desktop_test.moc"
