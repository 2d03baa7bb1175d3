// SPDX-License-Identifier: MIT
// The file dialog's rules: its filter list and its place on the screen.
#include "open_dialog_settings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "test_support.h"

namespace {

// Checks the file dialog's settings, from plain filter text up to a running dialog. A string of
// descriptions and patterns split by | goes through ParseFilter into entries, and QtNameFilter
// turns an entry into Qt's form; WithMailAndNewsArchives adds one entry to such a string. The
// later slots hand the result to a real QFileDialog through Configure and check the arithmetic of
// OpenDialogPosition. Slots ending in _data supply the rows that Qt Test feeds to the slot of the
// same name, and the slots share no state.
class OpenDialogSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void filterBecomesNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // The description already ends in (*.txt) and the patterns are appended all the same, so the
    // group shows twice. *.* becomes *, which also fits names without a dot.
    QTest::newRow("the window's filter")
        << "Exported News files (*.txt)|*.txt|All files|*.*"
        << QStringList{"Exported News files (*.txt) (*.txt)", "All files (*)"};
    // Semicolons part the patterns in the input, spaces in Qt's form.
    QTest::newRow("several patterns") << "Texts|*.txt;*.log" << QStringList{"Texts (*.txt *.log)"};
    // The string splits into three parts; B has no pattern to pair with, so one entry is left.
    QTest::newRow("description without pattern dropped") << "A|*.a|B" << QStringList{"A (*.a)"};
    QTest::newRow("empty") << "" << QStringList{};
  }

  void filterBecomesNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const quorvale::NameFilter& entry : quorvale::ParseFilter(filter))
      got.append(quorvale::QtNameFilter(entry));
    QCOMPARE(got, expected);
  }

  void archivesEntryComesSecond_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("descriptions");
    QTest::newRow("the window's filter")
        << "Exported News files (*.txt)|*.txt|All files|*.*"
        << QStringList{"Exported News files (*.txt)", "Mail and news archives", "All files"};
    QTest::newRow("one entry") << "Texts|*.txt" << QStringList{"Texts", "Mail and news archives"};
    QTest::newRow("empty") << "" << QStringList{"Mail and news archives"};
    // ParseFilter drops Texts for want of a pattern, so this row ends like the empty one.
    QTest::newRow("description alone") << "Texts" << QStringList{"Mail and news archives"};
  }
  void archivesEntryComesSecond() {
    QFETCH(QString, filter);
    QFETCH(QStringList, descriptions);
    const QList<quorvale::NameFilter> given = quorvale::ParseFilter(filter);
    // The result is again a filter string, so it is parsed a second time to compare it entry by
    // entry.
    const QList<quorvale::NameFilter> entries =
        quorvale::ParseFilter(quorvale::WithMailAndNewsArchives(filter));
    QStringList got;
    for (const quorvale::NameFilter& entry : entries) got.append(entry.description);
    // A wrong number or order of entries ends the slot here, before the at() calls below, which
    // need an index within the list.
    QCOMPARE(got, descriptions);
    // The given entries stay as they were, patterns and all.
    for (qsizetype i = 0; i < given.size(); ++i)
      QCOMPARE(entries.at(i == 0 ? 0 : i + 1), given.at(i));
    // With two entries given, they land at 0 and 2 and the archives at 1; with none given, the
    // archives come first.
    const qsizetype archives = given.isEmpty() ? 0 : 1;
    QCOMPARE(entries.at(archives).patterns, quorvale::MailAndNewsArchivePatterns());
  }

  // Names as the dialog matches them, letters of either case alike.
  void archivePatternsMatchWhatTheCounterReads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    for (const char* name : {"list-2026-11.mbox",
                             "message.eml",
                             "comp.lang.c.news",
                             "export.txt",
                             "EXPORT.TXT",
                             "list-2026-11.mbox.xz",
                             "spool.tar.gz",
                             "spool.tgz",
                             "a.txz",
                             "a.lzma",
                             "a.tlz",
                             "a.mbox.zst",
                             "a.tzst",
                             "a.bz2",
                             "a.tbz",
                             "a.tbz2",
                             "a.lz4",
                             "a.lz",
                             "old.mbox.Z",
                             "a.taz",
                             "mail.zip",
                             "MAIL.ZIP",
                             "spool.tar",
                             "a.7z",
                             "a.cpio",
                             "a.ar",
                             "cd.iso",
                             "a.xar",
                             "a.cab",
                             "a.lha",
                             "a.lzh",
                             "crawl.warc",
                             "a.rar"})
      QTest::newRow(name) << name << true;
    // Files the counter refuses or never reads as mail, and names that only
    // contain a pattern's letters.
    for (const char* name : {"notes.pdf", "a.lzo", "a.lrz", "mbox", "a.mbox.bak", "agz", "a.gzip"})
      QTest::newRow(name) << name << false;
  }
  void archivePatternsMatchWhatTheCounterReads() {
    QFETCH(QString, name);
    QFETCH(bool, listed);
    // One fitting pattern is enough, but it must fit the whole name: a.mbox.bak is not listed for
    // the .mbox in its middle.
    QCOMPARE(QDir::match(quorvale::MailAndNewsArchivePatterns(), name), listed);
  }

  // The real dialog as File > Open runs it: the three entries, the first
  // chosen, and the archives' entry listing the archives of a folder.
  void dialogListsArchivesUnderTheirEntry() {
    // The folder is deleted when the slot ends. The dialog is declared later, so it is destroyed
    // before the folder goes.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Empty files will do, since the dialog filters by name. notes.pdf fits neither of the two
    // entries tried below.
    for (const char* name : {"export.txt", "list.mbox.xz", "spool.tar.gz", "notes.pdf"}) {
      QFile file(folder.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    quorvale::OpenDialogSettings settings(nullptr);
    settings.Filter = quorvale::WithMailAndNewsArchives(
        QStringLiteral("Exported News files (*.txt)|*.txt|All files|*.*"));
    settings.SetInitialDir(folder.path());
    QFileDialog dialog;
    // The filter and the folder must be set by now, as this call carries them into the dialog.
    settings.Configure(dialog);
    QCOMPARE(dialog.nameFilters().size(), 3);
    // The chosen entry reads back as its bare description, without the pattern group that
    // QtNameFilter appends.
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("Exported News files (*.txt)"));
    // Reads the names from Qt's own list widget, found by its object name, counting rows under the
    // folder the view shows. Without that widget or its model the list is empty, so the comparison
    // fails instead of a null pointer being followed. Sorting makes the result independent of the
    // model's order.
    const auto listed = [&dialog]() {
      auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
      QStringList names;
      if (view == nullptr || view->model() == nullptr) return names;
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.append(view->model()->index(row, 0, root).data().toString());
      names.sort();
      return names;
    };
    dialog.show();
    // The file system model reads the folder in the background, so the list is polled until it
    // fits or time runs out.
    QTRY_COMPARE(listed(), QStringList{"export.txt"});
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    QTRY_COMPARE(listed(), (QStringList{"export.txt", "list.mbox.xz", "spool.tar.gz"}));
  }

  // The dialog stands at half the spare width and a third of the spare height, counted from the
  // monitor's top left corner.
  void dialogPositionRule_data() {
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");
    // (1024 - 500) / 2 = 262 and (768 - 300) / 3 = 156.
    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QSize(500, 300) << QPoint(262, 156);
    // The monitor's own offset is added: 1920 + 779 / 2 = 2309, the half dropped, and 723 / 3 =
    // 241.
    QTest::newRow("second monitor")
        << QRect(1920, 0, 1280, 1024) << QSize(501, 301) << QPoint(2309, 241);
    // The spare room is negative: -101 / 2 gives -50 and -11 / 3 gives -3, where rounding down
    // would give -51 and -4.
    QTest::newRow("dialog larger truncates toward zero")
        << QRect(0, 0, 400, 300) << QSize(501, 311) << QPoint(-50, -3);
  }
  void dialogPositionRule() {
    QFETCH(QRect, monitor);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    QCOMPARE(quorvale::OpenDialogPosition(monitor, dialog), expected);
  }
};

}  // namespace

QUORVALE_TEST_MAIN(OpenDialogSettingsTest)
#include "open_dialog_settings_test.moc"
