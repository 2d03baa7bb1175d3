// SPDX-License-Identifier: MIT
// The file-name field's full path: its tooltip and its description to
// assistive technology, for any path, and in the window once a file is chosen.
#include "path_field.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include "main_window.h"
#include "test_support.h"

namespace {

class PathFieldTest : public QObject {
  Q_OBJECT

 private slots:
  void pathBecomesTipAndDescription_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tip");
    QTest::newRow("plain") << "/home/ann/news/linux-raid-publicinbox.mbox.xz"
                           << "/home/ann/news/linux-raid-publicinbox.mbox.xz";
    QTest::newRow("folder") << "/srv/spool/news"
                            << "/srv/spool/news";
    QTest::newRow("looks like markup")
        << "/tmp/<b>bold</b> & co.txt"
        << "<p style='white-space:pre'>/tmp/&lt;b&gt;bold&lt;/b&gt; &amp; co.txt</p>";
    QTest::newRow("none") << ""
                          << "";
  }
  void pathBecomesTipAndDescription() {
    QFETCH(QString, path);
    QFETCH(QString, tip);
    QLineEdit field;
    field.setToolTip(QStringLiteral("before"));
    field.setAccessibleDescription(QStringLiteral("before"));
    quorvale::ShowFullPath(&field, path);
    QCOMPARE(field.toolTip(), tip);
    QCOMPARE(field.accessibleDescription(), path);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Description), path);
  }

  // The field shows the bare name; its tooltip and description the whole
  // path, also for a name that is not valid UTF-8, as the field shows it.
  void chosenFileShowsItsFullPath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("long name") << QByteArray("/srv/lists/linux-raid-publicinbox.mbox.xz");
    QTest::newRow("not UTF-8") << QByteArray("/tmp/caf\xe9.txt");
  }
  void chosenFileShowsItsFullPath() {
    QFETCH(QByteArray, path);
    QPointer<quorvale::MainWindow> window = quorvale::test::CreateMainWindow();
    QVERIFY(window != nullptr);
    const auto close =
        qScopeGuard([] { quorvale::QuorvaleApplication::Instance()->ApplicationShutdown(); });
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("fileNameField"));
    QVERIFY(field != nullptr);
    QCOMPARE(field->toolTip(), QString());
    QCOMPARE(field->accessibleDescription(), QString());
    window->chooseFile(path);
    const QString full = QFile::decodeName(path);
    QCOMPARE(field->text(), full.mid(full.lastIndexOf(QLatin1Char('/')) + 1));
    QCOMPARE(field->toolTip(), full);
    QCOMPARE(field->accessibleDescription(), full);
    // The name given by a drop or the command line next replaces it.
    window->chooseFile(QByteArrayLiteral("/var/tmp/b.txt"));
    QCOMPARE(field->toolTip(), QStringLiteral("/var/tmp/b.txt"));
    QCOMPARE(field->accessibleDescription(), QStringLiteral("/var/tmp/b.txt"));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(PathFieldTest)
#include "path_field_test.moc"
