// SPDX-License-Identifier: MIT
// What the window offers the desktop around it: names and states for
// assistive technology, the standard keys for Open and Quit, Help > About,
// and the icon from the installed icon theme.
#include <QAccessible>
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QtTest>

#include "about_box.h"
#include "main_window.h"
#include "test_support.h"
#include "window_icon.h"

namespace {

using quorvale::test::ExpectBox;
using quorvale::test::ModalWatcher;
using quorvale::test::Parts;
using quorvale::test::RunLoopUntilTerminated;

// The sizes an icon offers, smallest first.
QList<QSize> SortedSizes(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  // The icon engine promises no order for its sizes, so they are sorted before a comparison with a
  // fixed list. Width alone decides, which is enough for the square icons used here.
  std::sort(sizes.begin(), sizes.end(),
            [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
  return sizes;
}

// Each test function, and each row of one with a _data function, runs between init and cleanup, so
// it starts with a fresh, active main window and ends with the application shut down. Tests find
// the window's widgets through Parts or by object name and act on them with real key events.
class WindowDesktopTest : public QObject {
  Q_OBJECT

 private:
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  // Nothing here deletes the window. QPointer turns null by itself when the window is destroyed,
  // so no test can follow a pointer left over from the one before.
  QPointer<quorvale::MainWindow> window_;
  // One folder for the whole run, shared by all rows, so a test that writes files must pick a
  // subfolder of its own.
  quorvale::test::TempFolder dir_{"quorvale-desktop-test"};

 private slots:
  void init() {
    window_ = quorvale::test::CreateMainWindow();
    QVERIFY(window_ != nullptr);
    window_->show();
    // Key shortcuts and focus work only in an active window, and activation comes from the window
    // system some time after show().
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
    // Read-only stops the user's edits, not setText. Two characters are enough to tell start, end
    // and middle offsets apart below.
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
    // An interface for editing would let assistive technology change text that the keyboard
    // cannot.
    QVERIFY(accessible->editableTextInterface() == nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), 2);
    QCOMPARE(text->text(0, 2), QStringLiteral("12"));
    // The end offset is exclusive: 1 to 2 is the second character alone.
    QCOMPARE(text->text(1, 2), QStringLiteral("2"));
    // The first argument is the index of the selection, the other two are its start and end
    // offsets.
    text->setSelection(0, 1, 2);
    QCOMPARE(edit->selectedText(), QStringLiteral("2"));
    // Starting at -1, which is no valid offset, makes the comparisons fail if selection() writes
    // nothing.
    int start = -1;
    int end = -1;
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 2);
    // This drops the highlight and leaves the characters; the last check of this test confirms the
    // text is still "12".
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(1);
    QCOMPARE(text->cursorPosition(), 1);
    // The second character lies right of the first, inside the field.
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    QVERIFY(first.isValid());
    // QRect::right() is left + width - 1, so a character at 10 that is 8 wide has its right edge
    // at 17, and its neighbour may start at 17 or later.
    QVERIFY(second.left() >= first.right());
    // Character rectangles are in screen coordinates, so the field's own rectangle is mapped to
    // the screen before the two are compared.
    QVERIFY(QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(second.center()));
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    QCOMPARE(edit->text(), QStringLiteral("12"));
  }

  void countFieldLabelledByItsCaption() {
    QCOMPARE(Parts(window_).countLabel()->buddy(), Parts(window_).countField());
    QAccessibleInterface* field =
        QAccessible::queryAccessibleInterface(Parts(window_).countField());
    QVERIFY(field != nullptr);
    // Each entry pairs an interface with its relation, hence first().first for the labelling
    // object.
    const auto labels = field->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), Parts(window_).countLabel());
    // The label takes no focus of its own, so it cannot pass any on.
    QCOMPARE(Parts(window_).countLabel()->focusPolicy(), Qt::NoFocus);
  }

  void standardKeysBesideAccessKeys() {
    QVERIFY(Parts(window_).openAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_O)));
    QVERIFY(Parts(window_).exitAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    // The platform decides these lists and may leave one empty, in which case the loop checks
    // nothing. That is why Ctrl+O and Ctrl+Q are also checked by name above.
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Open)) {
      QVERIFY(Parts(window_).openAction()->shortcuts().contains(key));
    }
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Quit)) {
      QVERIFY(Parts(window_).exitAction()->shortcuts().contains(key));
    }
    // The captions keep their access keys.
    QCOMPARE(Parts(window_).openAction()->text(), QStringLiteral("&Open"));
    QCOMPARE(Parts(window_).exitAction()->text(), QStringLiteral("&Exit"));
  }

  void ctrlOOpensTheDialogFromEveryControl_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("fileNameField") << "fileNameField";
    QTest::newRow("countField") << "countField";
    QTest::newRow("runButton") << "runButton";
  }
  void ctrlOOpensTheDialogFromEveryControl() {
    QFETCH(QString, focus);
    auto* control = window_->findChild<QWidget*>(focus);
    QVERIFY(control != nullptr);
    control->setFocus(Qt::TabFocusReason);
    bool sawDialog = false;
    // The watcher must exist before the key is sent: the dialog opens and is closed while keyClick
    // is still running, and Fired() is checked without waiting.
    ModalWatcher watcher([&sawDialog](QWidget* modal) {
      sawDialog = qobject_cast<QFileDialog*>(modal) != nullptr;
      // Closed whatever its type, since a modal window left open would hold up the test instead of
      // failing it.
      modal->close();
    });
    QTest::keyClick(control, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(watcher.Fired());
    QVERIFY(sawDialog);
    QTRY_VERIFY(window_->isActiveWindow());
    // Focus must return to the control that had it, not just to the window. Both checks retry
    // because activation arrives through the event loop.
    QTRY_COMPARE(QApplication::focusWidget(), control);
  }

  void ctrlQEndsTheLoop() {
    // The key is only queued here. It is delivered once RunLoopUntilTerminated turns the loop,
    // after the focus has been set below.
    QTimer::singleShot(0, [this] {
      QTest::keyClick(Parts(window_).countField(), Qt::Key_Q, Qt::ControlModifier);
    });
    Parts(window_).countField()->setFocus(Qt::TabFocusReason);
    QCOMPARE(RunLoopUntilTerminated(), 0);
    QVERIFY(app().TerminateRequested());
  }

  void helpMenuAccessKeysByTheSameRule() {
    // A changed caption gets its key again when the drop-down opens.
    Parts(window_).aboutAction()->setProperty("Caption", QStringLiteral("About Help"));
    QTest::keyClick(window_, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(Parts(window_).helpMenu()->isVisible());
    QCOMPARE(Parts(window_).aboutAction()->text(), QStringLiteral("&About Help"));
    QCOMPARE(Parts(window_).helpMenu()->title(), QStringLiteral("&Help"));
    QTest::keyClick(Parts(window_).helpMenu(), Qt::Key_Escape);
    QTRY_VERIFY(!Parts(window_).helpMenu()->isVisible());
  }

  void altHThenAShowsTheAboutBox() {
    // Set up before the first key, so that the box is recorded in `seen` and dismissed as soon as
    // it appears.
    auto [seen, watcher] = ExpectBox();
    QTest::keyClick(window_, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(Parts(window_).helpMenu()->isVisible());
    QTest::keyClick(Parts(window_).helpMenu(), Qt::Key_A);
    QVERIFY(watcher.Fired());
    QVERIFY(seen->shown);
    QCOMPARE(seen->title, QStringLiteral("About Quorvale"));
    QCOMPARE(seen->text, quorvale::AboutText());
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->parent, window_.data());
    QCOMPARE(seen->modality, Qt::ApplicationModal);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void aboutTextNamesVersionPurposeAndLicence() {
    const QString version = QCoreApplication::applicationVersion();
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)*$")).match(version).hasMatch());
    const QStringList lines = quorvale::AboutText().split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Quorvale ") + version);
    QVERIFY(lines.contains(
        QStringLiteral("Counts the posts in a plain-text export of news articles.")));
    QVERIFY(lines.contains(QStringLiteral("Released under the MIT License.")));
    QCOMPARE(quorvale::AboutCaption(), QStringLiteral("About Quorvale"));
  }

  void iconFromThemeOrBuiltIn_data() {
    QTest::addColumn<QList<int>>("themeSizes");
    QTest::addColumn<QList<QSize>>("expected");
    QTest::newRow("theme has it at several sizes")
        << QList<int>{16, 48, 256} << QList<QSize>{QSize(16, 16), QSize(48, 48), QSize(256, 256)};
    QTest::newRow("no theme has it") << QList<int>{} << QList<QSize>{QSize(32, 32)};
  }
  void iconFromThemeOrBuiltIn() {
    QFETCH(QList<int>, themeSizes);
    QFETCH(QList<QSize>, expected);
    // A theme of our own, holding the program's icon at the sizes given.
    const QString root = quorvale::test::PathIn(dir_, QString::number(themeSizes.size()));
    const QString theme = root + QStringLiteral("/quorvale-test");
    QVERIFY(QDir().mkpath(theme));
    QStringList folders;
    QString sections;
    for (const int size : themeSizes) {
      const QString folder = QStringLiteral("%1x%1/apps").arg(size);
      QVERIFY(QDir().mkpath(theme + '/' + folder));
      QImage image(size, size, QImage::Format_ARGB32);
      // A plain red image cannot be mistaken for the built-in icon, which the last comparison
      // relies on.
      image.fill(Qt::red);
      QVERIFY(image.save(theme + '/' + folder + QStringLiteral("/quorvale.png")));
      folders << folder;
      // The section name must equal the entry in Directories. Size 16 gives the folder 16x16/apps
      // and a section of that name with Size=16.
      sections += QStringLiteral("\n[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(size);
    }
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(QStringLiteral("[Icon Theme]\nName=Test\nDirectories=%1\n%2")
                    .arg(folders.join(','), sections)
                    .toUtf8());
    index.close();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    // Theme settings belong to the whole process, and a failed check returns early, so the guard
    // restores them on every way out.
    const auto restoreTheme = qScopeGuard([&] {
      QIcon::setThemeSearchPaths(searchPaths);
      QIcon::setThemeName(themeName);
    });
    QIcon::setThemeSearchPaths({root});
    QIcon::setThemeName(QStringLiteral("quorvale-test"));
    // The window made by init dates from before the theme change. It is shut down and made anew so
    // that its icon is looked up in the test theme.
    app().ApplicationShutdown();
    window_ = quorvale::test::CreateMainWindow();

    QCOMPARE(SortedSizes(quorvale::ProgramIcon()), expected);
    const QIcon windowIcon = window_->windowIcon();
    QCOMPARE(SortedSizes(windowIcon), expected);
    const QImage builtIn =
        QIcon(QStringLiteral(":/quorvale/quorvale.xpm")).pixmap(32, 32).toImage();
    // The test theme has no 32 pixel image, so with a theme this is one of the red images fitted
    // to the request.
    const QImage shown = windowIcon.pixmap(32, 32).toImage();
    // The images must be equal when no theme has the icon and must differ when one does. Both are
    // brought to one format first, as images in different formats do not compare equal.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32) ==
                 builtIn.convertToFormat(QImage::Format_ARGB32),
             themeSizes.isEmpty());
  }
};

}  // namespace

// The moc output has to be included in this source file because the Q_OBJECT class is defined here
// and not in a header.
QUORVALE_TEST_MAIN(WindowDesktopTest)
#include "window_desktop_test.moc"
