// SPDX-License-Identifier: MIT
// The window's commands end to end: File > Open through the real dialog, Run
// with the counting core (its failures through the file layer's seam), and
// the state each outcome leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application.h"
#include "command_line.h"
#include "descriptors.h"
#include "failing_calls.h"
#include "files.h"
#include "main_window.h"
#include "open_dialog_settings.h"
#include "paths.h"
#include "process_runner.h"
#include "quorvale/io_check.h"
#include "quorvale/system_calls.h"
#include "standard_input.h"
#include "test_support.h"

namespace {

using quorvale::test::ExpectBox;
using quorvale::test::FailingCalls;
using quorvale::test::ModalWatcher;
using quorvale::test::OpenDescriptors;
using quorvale::test::Parts;
using quorvale::test::RedirectedStandardInput;

class WindowCommandsTest : public QObject {
  Q_OBJECT

 private:
  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }
  quorvale::test::TempFolder dir_{"quorvale-app-test"};
  QString exportPath_;
  QString bigExportPath_;
  QPointer<quorvale::MainWindow> window_;

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = quorvale::test::PathIn(dir_, name);
    if (!quorvale::test::WriteFile(
            path.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
      return {};
    }
    return path;
  }

  // Opens the File menu with Alt+F, chooses Open with O, and lets `drive`
  // work the dialog once it shows.
  void openWith(const std::function<void(QFileDialog*)>& drive) {
    ModalWatcher watcher([drive](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) {
        modal->close();
        return;
      }
      drive(dialog);
      // A failed check inside `drive` returns early; never leave the dialog up.
      if (dialog->isVisible()) dialog->reject();
    });
    QTest::keyClick(window_, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(Parts(window_).fileMenu()->isVisible());
    QTest::keyClick(Parts(window_).fileMenu(), Qt::Key_O);
    QVERIFY(watcher.Fired());
    QTRY_VERIFY(window_->isActiveWindow());
  }

  static void typeAndAccept(QFileDialog* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    // Typed key by key, each "/" makes Qt's dialog complete and move on, so the
    // path goes in whole, as a paste would put it.
    edit->setText(path);
    QTRY_COMPARE(dialog->selectedFiles().value(0), path);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons != nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    QVERIFY(open != nullptr && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
  }

  // Runs `command` in the scratch folder, where export.txt is, with the real
  // tools; returns the path of the file "packed" it made, empty on failure.
  QString packedFile(const QString& command) {
    const quorvale::test::ProcessResult made = quorvale::test::RunProcess(
        "/bin/sh", {"-c", command.toStdString()}, {.workingFolder = dir_.Path().string()});
    if (made.status != 0 || !made.failure.empty()) {
      qWarning("%s: %s%s", qPrintable(command), made.failure.c_str(), made.err.c_str());
      return {};
    }
    return quorvale::test::PathIn(dir_, QStringLiteral("packed"));
  }

  void chooseFile(const QString& path) {
    openWith([path](QFileDialog* dialog) { typeAndAccept(dialog, path); });
  }

  void run() { QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton); }

  // What the message box of a Run said, and the count on show meanwhile.
  struct SeenBox {
    QString text;
    QString countWhenShown = QStringLiteral("unset");
  };

  // Runs, expecting a message box, which it answers.
  SeenBox runAndAnswerTheBox() {
    SeenBox seen;
    ModalWatcher watcher([this, &seen](QWidget* modal) {
      seen.countWhenShown = Parts(window_).countField()->text();
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        modal->close();
        return;
      }
      seen.text = box->text();
      box->accept();
    });
    run();
    if (!watcher.Fired()) seen.text = QStringLiteral("(no box)");
    return seen;
  }

 private slots:
  void initTestCase() {
    QVERIFY(std::filesystem::is_directory(dir_.Path()));
    exportPath_ = writeFile("export.txt",
                            "Message-ID: <1@x>\r\nSubject: a\r\nMessage-ID: <2@x>\r\n"
                            "message-id: lower\r\nMessage-ID:<3@x>");
    // Larger than one read of the file layer, so a read can fail mid-file.
    QByteArray big;
    while (big.size() < 600 * 1024) big += "Message-ID: <n@x>\r\nBody line of some length here\r\n";
    bigExportPath_ = writeFile("big.txt", big);
    QVERIFY(!exportPath_.isEmpty() && !bigExportPath_.isEmpty());
  }

  void init() {
    window_ = quorvale::test::CreateMainWindow();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  void cleanup() {
    app().ApplicationShutdown();
    QCOMPARE(quorvale::PendingIoCode(), 0);
  }

  void dialogAsConfigured() {
    openWith([this](QFileDialog* dialog) {
      QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
      QCOMPARE(dialog->parentWidget(), window_.data());
      QVERIFY(dialog->isSizeGripEnabled());
      const QStringList filters = dialog->nameFilters();
      QCOMPARE(filters.size(), 3);
      QCOMPARE(filters.at(0), QStringLiteral("Exported News files (*.txt) (*.txt)"));
      QVERIFY(filters.at(1).startsWith(QStringLiteral("Mail and news archives (*.mbox ")));
      QCOMPARE(filters.at(2), QStringLiteral("All files (*)"));
      QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Exported News files (*.txt)"));
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types != nullptr);
      QCOMPARE(types->itemText(0), QStringLiteral("Exported News files (*.txt)"));
      QCOMPARE(types->itemText(1), QStringLiteral("Mail and news archives"));
      QCOMPARE(types->itemText(2), QStringLiteral("All files"));
      // Nothing chosen yet: the folder the program was started in.
      QCOMPARE(dialog->directory().absolutePath(), QDir::currentPath());
      // Centred across and a third of the way down the main window's monitor.
      QCOMPARE(dialog->frameGeometry().topLeft(),
               quorvale::OpenDialogPosition(window_->screen()->geometry(),
                                            dialog->frameGeometry().size()));
      dialog->reject();
    });
    QCOMPARE(Parts(window_).openDialog()->InitialDir(), QDir::currentPath());
    QCOMPARE(QApplication::focusWidget(), Parts(window_).fileNameField());
  }

  void patternsMatchEitherCase() {
    const QString folder = quorvale::test::PathIn(dir_, "listing");
    QVERIFY(QDir().mkpath(folder));
    for (const char* name : {"NEWS.TXT", "b.txt", "notes.log"}) {
      QFile file(folder + '/' + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Parts(window_).openDialog()->FileName = folder + "/b.txt";
    openWith([folder](QFileDialog* dialog) {
      auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
      QVERIFY(view != nullptr);
      const auto listed = [view] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
          names.append(view->model()->index(row, 0, root).data().toString());
        }
        names.sort();
        return names;
      };
      QTRY_COMPARE(listed(), (QStringList{"NEWS.TXT", "b.txt"}));
      dialog->selectNameFilter(dialog->nameFilters().constLast());
      QTRY_COMPARE(listed(), (QStringList{"NEWS.TXT", "b.txt", "notes.log"}));
      dialog->reject();
    });
  }

  void openThenRunShowsTheCount() {
    chooseFile(exportPath_);
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(exportPath_));
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("export.txt"));
    QCOMPARE(Parts(window_).countField()->text(), QString());
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
    QCOMPARE(OpenDescriptors(exportPath_.toStdString()), 0);
  }

  void runTwiceCountsFromStart() {
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    run();
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
  }

  void cancelKeepsEverythingAndNextOpenOffersLastChoice() {
    const QString logPath = writeFile("notes.log", "Message-ID: <1@x>\r\n");
    // First choice: the last filter, All files, a .log file.
    openWith([logPath](QFileDialog* dialog) {
      dialog->selectNameFilter(dialog->nameFilters().constLast());
      typeAndAccept(dialog, logPath);
    });
    QCOMPARE(Parts(window_).openDialog()->FilterIndex, 3);
    QCOMPARE(Parts(window_).openDialog()->FileName, logPath);
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("1"));

    // The next Open offers that file and that filter; Cancel changes nothing.
    openWith([logPath](QFileDialog* dialog) {
      QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("All files"));
      QCOMPARE(dialog->selectedFiles().value(0), logPath);
      QCOMPARE(dialog->directory().absolutePath(), QFileInfo(logPath).absolutePath());
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(logPath));
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("notes.log"));
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("1"));
    QCOMPARE(Parts(window_).openDialog()->FilterIndex, 3);
    QCOMPARE(Parts(window_).openDialog()->FileName, logPath);
  }

  void longNameShowsItsBeginning() {
    const QString name = QString(120, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString path = writeFile(name, "Message-ID: <1@x>\r\n");
    QVERIFY(!path.isEmpty());
    chooseFile(path);
    QCOMPARE(Parts(window_).fileNameField()->text(), name);
    QCOMPARE(Parts(window_).fileNameField()->cursorPosition(), 0);
  }

  void typedNameRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>(
        "folder");  // where the dialog is afterwards, below the scratch folder
    QTest::addColumn<QStringList>("filter");  // the list's patterns afterwards; empty: unchanged
    // What the name field holds afterwards: what was typed, as in Qt's own
    // dialog, which offers no public way to change the field while it is
    // being typed in.
    QTest::addColumn<QString>("nameField");
    QTest::newRow("pattern") << "*.mbox"
                             << "rules" << QStringList{"*.mbox"} << "*.mbox";
    QTest::newRow("pattern with ?") << "?.txt"
                                    << "rules" << QStringList{"?.txt"} << "?.txt";
    QTest::newRow("two patterns") << "*.mbox;*.txt"
                                  << "rules" << QStringList{"*.mbox", "*.txt"} << "*.mbox;*.txt";
    QTest::newRow("pattern after a folder") << "sub/*.mbox"
                                            << "rules/sub" << QStringList{"*.mbox"} << "sub/*.mbox";
    QTest::newRow("pattern after a missing folder") << "nodir/*.mbox"
                                                    << "rules" << QStringList{} << "nodir/*.mbox";
    QTest::newRow("folder") << "sub"
                            << "rules/sub" << QStringList{} << "sub";
    QTest::newRow("folder with a slash") << "sub/"
                                         << "rules/sub" << QStringList{} << "sub/";
    QTest::newRow("missing folder with a slash") << "nodir/"
                                                 << "rules" << QStringList{} << "nodir/";
  }
  void typedNameRules() {
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QFETCH(QStringList, filter);
    QFETCH(QString, nameField);
    QVERIFY(QDir(quorvale::test::FolderPath(dir_)).mkpath(QStringLiteral("rules/sub")));
    QVERIFY(!writeFile(QStringLiteral("rules/a.mbox"), "Message-ID: <1@x>\r\n").isEmpty());
    QVERIFY(!writeFile(QStringLiteral("rules/sub/b.mbox"), "Message-ID: <1@x>\r\n").isEmpty());
    bool stayedOpen = false;
    QString shownFolder;
    QStringList shownFilter;
    QString shownName;
    openWith([&](QFileDialog* dialog) {
      dialog->setDirectory(quorvale::test::PathIn(dir_, QStringLiteral("rules")));
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* model = dialog->findChild<QFileSystemModel*>();
      QVERIFY(edit != nullptr && model != nullptr);
      const QStringList filterBefore = model->nameFilters();
      edit->setText(typed);
      QTest::keyClick(edit, Qt::Key_Return);
      stayedOpen = dialog->isVisible();
      shownFolder = QDir(dialog->directory()).canonicalPath();
      shownFilter = model->nameFilters() == filterBefore ? QStringList{} : model->nameFilters();
      shownName = edit->text();
    });
    QVERIFY(stayedOpen);
    QCOMPARE(shownFolder, QDir(quorvale::test::PathIn(dir_, folder)).canonicalPath());
    QCOMPARE(shownFilter, filter);
    QCOMPARE(shownName, nameField);
    // Nothing was chosen.
    QVERIFY(window_->selectedFileName().isEmpty());
    QCOMPARE(Parts(window_).fileNameField()->text(), QString());
  }

  void typedFolderThenNameChoosesTheFileInIt() {
    QVERIFY(QDir(quorvale::test::FolderPath(dir_)).mkpath(QStringLiteral("inner")));
    const QString path = writeFile(QStringLiteral("inner/c.txt"), "Message-ID: <1@x>\r\n");
    QVERIFY(!path.isEmpty());
    openWith([this, path](QFileDialog* dialog) {
      dialog->setDirectory(quorvale::test::FolderPath(dir_));
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(edit != nullptr);
      edit->setText(QStringLiteral("inner"));
      QTest::keyClick(edit, Qt::Key_Return);
      QVERIFY(dialog->isVisible());
      // The name typed over the field, as a user selects it and types.
      edit->setText(QStringLiteral("c.txt"));
      QTRY_COMPARE(dialog->selectedFiles().value(0), path);
      auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QVERIFY(buttons != nullptr);
      QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(path));
  }

  void openEmptiesTheCountOfTheFileBefore() {
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
    chooseFile(exportPath_);
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  void typedMissingNameAcceptedRunFails_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file, folder exists") << "missing.txt"
                                                 << "File not found.";
    QTest::newRow("missing folder") << "no-such-folder/missing.txt"
                                    << "Invalid filename.";
  }
  void typedMissingNameAcceptedRunFails() {
    QFETCH(QString, relative);
    QFETCH(QString, message);
    const QString path = quorvale::test::PathIn(dir_, relative);
    chooseFile(path);
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(path));
    QCOMPARE(Parts(window_).fileNameField()->text(), QFileInfo(path).fileName());
    QCOMPARE(Parts(window_).countField()->text(), QString());
    auto [seen, watcher] = ExpectBox();
    run();
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, message);
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  void nameThatIsNotUtf8IsCountedByItsBytes() {
    const QByteArray bytes = QFile::encodeName(quorvale::test::FolderPath(dir_)) + "/caf\xe9.txt";
    const QByteArray content("Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n");
    const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), static_cast<std::size_t>(content.size())),
             static_cast<ssize_t>(content.size()));
    ::close(fd);
    chooseFile(QFile::decodeName(bytes));
    QCOMPARE(window_->selectedFileName(), bytes);
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));
    ::unlink(bytes.constData());
  }

  void firstOpenStartsInTheCurrentFolderAndTakesABareNameThere() {
    QVERIFY(QDir(quorvale::test::FolderPath(dir_)).mkpath(QStringLiteral("started-here")));
    const QString here = quorvale::test::PathIn(dir_, QStringLiteral("started-here"));
    const QString inHere = writeFile(QStringLiteral("started-here/export.txt"),
                                     "Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n");
    QVERIFY(!inHere.isEmpty());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    QString firstFolder;
    openWith([&firstFolder](QFileDialog* dialog) {
      firstFolder = dialog->directory().absolutePath();
      // The bare name, as a user who started the program beside the file
      // types it.
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(edit != nullptr);
      edit->setText(QStringLiteral("export.txt"));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QCOMPARE(firstFolder, here);
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(inHere));
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("export.txt"));
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));

    // Once a file is chosen, Open starts in its folder, wherever the program
    // now runs.
    QVERIFY(QDir::setCurrent(quorvale::test::FolderPath(dir_)));
    QString secondFolder;
    openWith([&secondFolder](QFileDialog* dialog) {
      secondFolder = dialog->directory().absolutePath();
      dialog->reject();
    });
    QCOMPARE(secondFolder, here);
    QCOMPARE(Parts(window_).openDialog()->InitialDir(), here);
  }

  void fileChosenOutsideTheDialogIsChosenAsTheDialogWould() {
    // A name that is not valid UTF-8, as the command line or a drop hands it.
    const QByteArray folder = QFile::encodeName(quorvale::test::FolderPath(dir_));
    const QByteArray bytes = folder + "/caf\xe9 outside.txt";
    const QByteArray content("Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\nMessage-ID: <3@x>\r\n");
    QVERIFY(quorvale::test::WriteFile(
        bytes.toStdString(),
        std::string_view(content.constData(), static_cast<std::size_t>(content.size()))));
    const auto remove = qScopeGuard([&bytes] { ::unlink(bytes.constData()); });
    Parts(window_).countField()->setText(QStringLiteral("7"));
    window_->chooseFile(bytes);
    QCOMPARE(window_->selectedFileName(), bytes);
    QCOMPARE(Parts(window_).fileNameField()->text(), QFile::decodeName("caf\xe9 outside.txt"));
    QCOMPARE(Parts(window_).countField()->text(), QString());
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
    // The dialog next opens in the file's folder, offering it.
    QString shownFolder;
    openWith([&shownFolder](QFileDialog* dialog) {
      shownFolder = dialog->directory().absolutePath();
      dialog->reject();
    });
    QCOMPARE(QFile::encodeName(shownFolder), folder);
    QCOMPARE(Parts(window_).openDialog()->FileName, QFile::decodeName(bytes));
    // Cancel kept the file, byte for byte.
    QCOMPARE(window_->selectedFileName(), bytes);
  }

  void dropChoosesLocalFiles_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("where");  // the control the drop lands on
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("shown");  // the file-name field after the drop
    QTest::newRow("one file on the name field")
        << QStringList{"file:///tmp/dropped.txt"} << "fileNameField" << true << "dropped.txt";
    QTest::newRow("one file on the count field")
        << QStringList{"file:///tmp/dropped.txt"} << "countField" << true << "dropped.txt";
    QTest::newRow("one file on the button")
        << QStringList{"file:///tmp/dropped.txt"} << "runButton" << true << "dropped.txt";
    QTest::newRow("two files") << QStringList{"file:///tmp/dropped.txt", "file:///tmp/b.txt"}
                               << "fileNameField" << true << "2 files";
    QTest::newRow("a file and a web address")
        << QStringList{"file:///tmp/dropped.txt", "https://example.org/a.txt"} << "fileNameField"
        << false << QString();
    QTest::newRow("web address") << QStringList{"https://example.org/a.txt"} << "fileNameField"
                                 << false << QString();
    QTest::newRow("text, no file") << QStringList{} << "fileNameField" << false << QString();
  }
  void dropChoosesLocalFiles() {
    QFETCH(QStringList, urls);
    QFETCH(QString, where);
    QFETCH(bool, taken);
    QFETCH(QString, shown);
    QWidget* target = window_->findChild<QWidget*>(where);
    QVERIFY(target != nullptr);
    Parts(window_).countField()->setText(QStringLiteral("7"));
    QMimeData data;
    QList<QUrl> list;
    for (const QString& url : urls) list.append(QUrl(url));
    if (list.isEmpty()) {
      data.setText(QStringLiteral("/tmp/dropped.txt"));
    } else {
      data.setUrls(list);
    }
    // Through the platform window, as a drag from another program arrives,
    // so that Qt finds the widget under the pointer as it would.
    const QPointF at = target->mapTo(window_.data(), QPointF(target->rect().center()));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(window_->windowHandle(), &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (!taken) {
      QVERIFY(window_->selectedFileName().isEmpty());
      return;
    }
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_->windowHandle(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(window_->selectedFileName(), QByteArray("/tmp/dropped.txt"));
    QCOMPARE(window_->countsSeveral(), urls.size() > 1);
    QCOMPARE(Parts(window_).fileNameField()->text(), shown);
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  // A Run that fails never leaves the count of an earlier Run beside its
  // error: the count is emptied before the source is opened.
  void failedRunLeavesNoEarlierCount_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::newRow("file deleted") << QStringLiteral("delete") << QStringLiteral("File not found.");
    QTest::newRow("file replaced by a folder")
        << QStringLiteral("folder") << QStringLiteral("File access denied.");
    QTest::newRow("open refused") << QStringLiteral("refuse")
                                  << QStringLiteral("File access denied.");
  }
  void failedRunLeavesNoEarlierCount() {
    QFETCH(QString, change);
    QFETCH(QString, error);
    const QString path = writeFile("doomed.txt", "Message-ID: a\r\nMessage-ID: b\r\n");
    chooseFile(path);
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));
    FailingCalls calls;
    if (change == QStringLiteral("refuse")) calls.openError = EACCES;
    quorvale::ScopedSystemCalls scoped(calls);
    if (change != QStringLiteral("refuse")) QVERIFY(QFile::remove(path));
    if (change == QStringLiteral("folder")) QVERIFY(QDir().mkdir(path));
    const auto [boxText, countWhenBoxShowed] = runAndAnswerTheBox();
    QCOMPARE(boxText, error);
    QCOMPARE(countWhenBoxShowed, QString());
    QCOMPARE(Parts(window_).countField()->text(), QString());
    // The choice itself stays.
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(path));
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("doomed.txt"));
    if (change == QStringLiteral("folder")) QVERIFY(QDir().rmdir(path));
  }

  void readFailureMidFileEmptiesCountAndClosesFile() {
    window_->setSelectedFileName(QFile::encodeName(bigExportPath_));
    {
      FailingCalls calls;
      calls.failReadAt = 2;
      quorvale::ScopedSystemCalls scoped(calls);
      auto [seen, watcher] = ExpectBox();
      run();
      QCOMPARE(seen->text, QStringLiteral("I/O error 1117."));
      QCOMPARE(Parts(window_).countField()->text(), QString());
      QVERIFY(calls.reads >= 2);  // it failed after the first read, mid-file
      QCOMPARE(calls.opens, 1);
      QCOMPARE(calls.closes, 1);
    }
    QCOMPARE(OpenDescriptors(bigExportPath_.toStdString()), 0);
    // The same file opens again at once.
    run();
    QVERIFY(Parts(window_).countField()->text().toInt() > 0);
  }

  void cleanUpCloseFailureNeitherReplacesNorLingers() {
    window_->setSelectedFileName(QFile::encodeName(bigExportPath_));
    FailingCalls calls;
    calls.failReadAt = 2;
    calls.closeError = EBADF;
    quorvale::ScopedSystemCalls scoped(calls);
    auto [seen, watcher] = ExpectBox();
    run();
    QCOMPARE(seen->text, QStringLiteral("I/O error 1117."));
    QCOMPARE(calls.closes, 1);
    QCOMPARE(quorvale::PendingIoCode(), 0);
  }

  void closeFailureShowsCountThenBox() {
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    FailingCalls calls;
    calls.closeError = EIO;
    quorvale::ScopedSystemCalls scoped(calls);
    QString countWhenBoxShowed;
    ModalWatcher watcher([this, &countWhenBoxShowed](QWidget* modal) {
      countWhenBoxShowed = Parts(window_).countField()->text();
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      QCOMPARE(box->text(), QStringLiteral("I/O error 1117."));
      box->accept();
    });
    run();
    QVERIFY(watcher.Fired());
    QCOMPARE(countWhenBoxShowed, QStringLiteral("3"));
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
  }

  void filesWithoutMarkerShowZero_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("note");
    QTest::newRow("no marker") << QByteArray("Subject: x\r\nFrom: y\r\n message-ID: z\r\n")
                               << QStringLiteral("0") << false;
    QTest::newRow("empty") << QByteArray() << QStringLiteral("0") << false;
    // Unix line ends hide the posts: the count is still 0, and a word says why.
    QTest::newRow("LF line ends are one line")
        << QByteArray("x\nMessage-ID: a\n") << QStringLiteral("0") << true;
    // The note comes only with a count of 0.
    QTest::newRow("marker at the start, then LF line ends")
        << QByteArray("Message-ID: a\nMessage-ID: b\n") << QStringLiteral("1") << false;
    QTest::newRow("marker after an LF past byte 26")
        << QByteArray("x\x1a\nMessage-ID: a\n") << QStringLiteral("0") << false;
  }
  void filesWithoutMarkerShowZero() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, count);
    QFETCH(bool, note);
    const QString path = writeFile("zero.txt", contents);
    chooseFile(path);
    auto [seen, watcher] = ExpectBox();
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(seen->shown, note);
    if (note) {
      QCOMPARE(seen->title, QStringLiteral("Quorvale"));
      QCOMPARE(seen->icon, QMessageBox::Information);
      QVERIFY(seen->text.contains(QStringLiteral("Unix (LF) line ends")));
      // The box showed over the count it explains.
      QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("0"));
    }
  }

  // Each rule of the Options menu counts its own posts, so the four states
  // of the menu give four counts of one file: one post in any case, one in
  // lower case, two after a lone LF, one in capitals after a lone LF.
  void runCountsWithTheOptionsChosen_data() {
    QTest::addColumn<bool>("unixLineEnds");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("count");
    QTest::newRow("neither") << false << false << QStringLiteral("1");
    QTest::newRow("ignore case") << false << true << QStringLiteral("2");
    QTest::newRow("Unix line ends") << true << false << QStringLiteral("3");
    QTest::newRow("both") << true << true << QStringLiteral("5");
  }
  void runCountsWithTheOptionsChosen() {
    QFETCH(bool, unixLineEnds);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, count);
    const QString path = writeFile("rules.txt",
                                   "Message-ID: <1@x>\r\n"
                                   "message-id: <2@x>\r\n"
                                   "Path: a\nMessage-ID: <3@x>\r\n"
                                   "Path: b\nMessage-ID: <4@x>\r\n"
                                   "Path: c\nMESSAGE-ID: <5@x>\r\n");
    window_->setSelectedFileName(QFile::encodeName(path));
    // Chosen in the menu, by its access keys, as a user would.
    const auto toggle = [this](Qt::Key key) {
      QTest::keyClick(window_, Qt::Key_O, Qt::AltModifier);
      QTRY_VERIFY(Parts(window_).optionsMenu()->isVisible());
      QTest::keyClick(Parts(window_).optionsMenu(), key);
      QTRY_VERIFY(!Parts(window_).optionsMenu()->isVisible());
    };
    if (unixLineEnds) toggle(Qt::Key_U);
    if (ignoreCase) toggle(Qt::Key_I);
    // No count here is 0, so no box may show.
    auto [seen, watcher] = ExpectBox();
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QVERIFY(!seen->shown);
    // Run leaves the rules as they were, and a second Run counts the same.
    QCOMPARE(window_->countRules(), (quorvale::CountRules{unixLineEnds, ignoreCase}));
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
  }

  // The command line's rules and file are the window's when it starts: with
  // --lf an export with Unix line ends counts its posts, and no box explains
  // a count of 0.
  void startWithTheCommandLine_data() {
    QTest::addColumn<std::vector<std::string>>("options");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("box");
    QTest::newRow("nothing") << std::vector<std::string>{} << QStringLiteral("0") << true;
    QTest::newRow("--lf") << std::vector<std::string>{"--lf"} << QStringLiteral("2") << false;
    QTest::newRow("-i") << std::vector<std::string>{"-i"} << QStringLiteral("0") << true;
    QTest::newRow("--lf --ignore-case")
        << std::vector<std::string>{"--lf", "--ignore-case"} << QStringLiteral("3") << false;
  }
  void startWithTheCommandLine() {
    QFETCH(std::vector<std::string>, options);
    QFETCH(QString, count);
    QFETCH(bool, box);
    const QString path = writeFile("unix.txt",
                                   "Path: a\nMessage-ID: <1@x>\nSubject: b\n\n"
                                   "Message-ID: <2@x>\nmessage-id: <3@x>\n");
    app().ApplicationShutdown();
    window_ = quorvale::test::CreateMainWindow();
    std::vector<std::string> arguments = options;
    arguments.emplace_back("unix.txt");
    const quorvale::CommandLine commandLine =
        quorvale::ParseCommandLine(arguments, QFile::encodeName(quorvale::test::FolderPath(dir_)));
    QCOMPARE(commandLine.action, quorvale::CommandLine::Action::Start);
    window_->startWith(commandLine);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(path));
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("unix.txt"));
    QCOMPARE(window_->countRules(), commandLine.rules);
    QCOMPARE(Parts(window_).unixLineEndsAction()->isChecked(),
             std::find(options.begin(), options.end(), "--lf") != options.end());
    auto [seen, watcher] = ExpectBox();
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(seen->shown, box);
  }

  // The command line's memory limit bounds the decoder of every Run: an xz
  // file whose dictionary needs 65 MiB fails in a box below it and counts
  // within it or the default.
  void startWithTheCommandLinesMemoryLimit_data() {
    QTest::addColumn<std::vector<std::string>>("options");
    QTest::addColumn<QString>("count");  // empty: the Run fails in a box
    QTest::newRow("by default") << std::vector<std::string>{} << QStringLiteral("1");
    QTest::newRow("below") << std::vector<std::string>{"--memory-limit=32M"} << QString();
    QTest::newRow("within") << std::vector<std::string>{"--memory-limit", "66MiB"}
                            << QStringLiteral("1");
  }
  void startWithTheCommandLinesMemoryLimit() {
    QFETCH(std::vector<std::string>, options);
    QFETCH(QString, count);
    QVERIFY(!writeFile("limit.txt", "Message-ID: <1@x>\r\n").isEmpty());
    QVERIFY(!packedFile("xz -c --lzma2=dict=64MiB limit.txt >packed").isEmpty());
    app().ApplicationShutdown();
    window_ = quorvale::test::CreateMainWindow();
    std::vector<std::string> arguments = options;
    arguments.emplace_back("packed");
    const quorvale::CommandLine commandLine =
        quorvale::ParseCommandLine(arguments, QFile::encodeName(quorvale::test::FolderPath(dir_)));
    QCOMPARE(commandLine.action, quorvale::CommandLine::Action::Start);
    window_->startWith(commandLine);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    auto [seen, watcher] = ExpectBox();
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(seen->shown, count.isEmpty());
    // Every Run of the window keeps the limit, not only the first.
    auto [again, againWatcher] = ExpectBox();
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(again->shown, count.isEmpty());
  }

  // The box after a count of 0 with posts after lone LFs: its button turns
  // Unix line ends on and counts the same file again, clicked or by its
  // access key (Alt+C, or C alone as a box takes it); OK, Enter and Escape
  // leave the count and the rules as they are.
  void unixLineEndsBoxCountsAgain_data() {
    QTest::addColumn<QString>("pack");  // how the export is packed first; empty: not
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("unixLineEnds");
    QTest::newRow("Count With Unix Line Ends")
        << QString() << "button" << QStringLiteral("2") << true;
    QTest::newRow("Count With Unix Line Ends, xz file") << "xz -c again.txt >packed"
                                                        << "button" << QStringLiteral("2") << true;
    QTest::newRow("Count With Unix Line Ends, tar of two")
        << "cp again.txt again2.txt && tar -cf packed again.txt again2.txt"
        << "button" << QStringLiteral("4") << true;
    QTest::newRow("Alt+C") << QString() << "alt+c" << QStringLiteral("2") << true;
    QTest::newRow("C") << QString() << "c" << QStringLiteral("2") << true;
    QTest::newRow("OK") << QString() << "ok" << QStringLiteral("0") << false;
    QTest::newRow("Enter") << QString() << "enter" << QStringLiteral("0") << false;
    QTest::newRow("Escape") << QString() << "escape" << QStringLiteral("0") << false;
  }
  void unixLineEndsBoxCountsAgain() {
    QFETCH(QString, pack);
    QFETCH(QString, answer);
    QFETCH(QString, count);
    QFETCH(bool, unixLineEnds);
    QString path =
        writeFile("again.txt", "Path: a\nMessage-ID: <1@x>\nSubject: b\n\nMessage-ID: <2@x>\n");
    if (!pack.isEmpty()) path = packedFile(pack);
    QVERIFY(!path.isEmpty());
    window_->setSelectedFileName(QFile::encodeName(path));
    Parts(window_).ignoreCaseAction()->setChecked(true);
    int boxes = 0;
    QStringList buttons;
    QString text;
    QString countWhenBoxShowed;
    ModalWatcher watcher([&](QWidget* modal) {
      ++boxes;
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      // Whatever goes wrong below, the box must not stay up.
      const auto close = qScopeGuard([box] {
        if (box->isVisible()) box->reject();
      });
      text = box->text();
      countWhenBoxShowed = Parts(window_).countField()->text();
      for (const QAbstractButton* button : box->buttons()) buttons.append(button->text());
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
      QCOMPARE(box->escapeButton(), box->button(QMessageBox::Ok));
      if (answer == "button") {
        for (QAbstractButton* button : box->buttons()) {
          if (button->text() == QStringLiteral("&Count With Unix Line Ends"))
            QTest::mouseClick(button, Qt::LeftButton);
        }
      } else if (answer == "alt+c" || answer == "c") {
        // Access keys reach the window that has the keyboard, which a window
        // manager gives a new box; the offscreen platform has none.
        box->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), box);
        QTest::keyClick(box, Qt::Key_C, answer == "c" ? Qt::NoModifier : Qt::AltModifier);
        // The access key clicks the button as the mouse would, a moment later.
        QTRY_VERIFY(!box->isVisible());
      } else if (answer == "ok") {
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      } else {
        QTest::keyClick(box, answer == "enter" ? Qt::Key_Return : Qt::Key_Escape);
      }
    });
    run();
    QVERIFY(watcher.Fired());
    QCOMPARE(boxes, 1);
    QVERIFY(text.contains(QStringLiteral("Unix (LF) line ends")));
    QVERIFY2(!text.contains(QStringLiteral("Options >")), qPrintable(text));
    QCOMPARE(buttons.size(), 2);
    QVERIFY2(buttons.contains(QStringLiteral("&Count With Unix Line Ends")),
             qPrintable(buttons.join(", ")));
    QCOMPARE(countWhenBoxShowed, QStringLiteral("0"));
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(Parts(window_).unixLineEndsAction()->isChecked(), unixLineEnds);
    // The other rule stays as the user set it.
    QVERIFY(Parts(window_).ignoreCaseAction()->isChecked());
    QCOMPARE(window_->selectedFileName(), QFile::encodeName(path));
    QCOMPARE(OpenDescriptors(path.toStdString()), 0);
    QTRY_COMPARE(QApplication::activeWindow(), window_.data());
    // The window takes Run again, which counts with the rules as they are
    // now: the box comes again only while Unix line ends are still off.
    auto [again, againWatcher] = ExpectBox();
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(again->shown, !unixLineEnds);
  }

  // A compressed file or an archive that is damaged shows the data error's
  // code alone, and no count: the one before it is gone too.
  void damagedPackedFileShowsIoError23_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("gzip cut short") << "gzip -c export.txt | head -c 40 >packed";
    QTest::newRow("xz cut short") << "xz -c export.txt | head -c 40 >packed";
    QTest::newRow("zstd cut short") << "zstd -q -c export.txt | head -c 30 >packed";
    QTest::newRow("bzip2 cut short") << "bzip2 -c export.txt | head -c 40 >packed";
    QTest::newRow("encrypted zip member")
        << "rm -f packed.zip && zip -q -P secret packed.zip export.txt && mv packed.zip packed";
  }
  void damagedPackedFileShowsIoError23() {
    QFETCH(QString, command);
    const QString packed = packedFile(command);
    QVERIFY(!packed.isEmpty());
    window_->setSelectedFileName(QFile::encodeName(exportPath_));
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
    window_->setSelectedFileName(QFile::encodeName(packed));
    const auto [boxText, countWhenBoxShowed] = runAndAnswerTheBox();
    QCOMPARE(boxText, QStringLiteral("I/O error 23."));
    QCOMPARE(countWhenBoxShowed, QString());
    QCOMPARE(Parts(window_).countField()->text(), QString());
    QCOMPARE(OpenDescriptors(packed.toStdString()), 0);
  }

  // The second count reads the file as it is then, and a failure of it is
  // shown like any Run's.
  void countAgainThatFailsShowsItsError() {
    const QString path = writeFile("gone.txt", "Path: a\nMessage-ID: <1@x>\n");
    window_->setSelectedFileName(QFile::encodeName(path));
    QStringList texts;
    std::unique_ptr<ModalWatcher> errorWatcher;
    ModalWatcher watcher([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      texts.append(box->text());
      errorWatcher = std::make_unique<ModalWatcher>([&texts](QWidget* next) {
        auto* error = qobject_cast<QMessageBox*>(next);
        if (error != nullptr) texts.append(error->text());
        next->close();
      });
      QVERIFY(QFile::remove(path));
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("&Count With Unix Line Ends"))
          QTest::mouseClick(button, Qt::LeftButton);
      }
      if (box->isVisible()) box->reject();
    });
    run();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(1), QStringLiteral("File not found."));
    QCOMPARE(Parts(window_).countField()->text(), QString());
    QVERIFY(Parts(window_).unixLineEndsAction()->isChecked());
  }

  // Standard input, or a chosen pipe or FIFO, may give other data or none
  // when read again: the box explains the count with OK alone and names the
  // menu item that counts such posts.
  void unixLineEndsBoxForASourceReadOnce_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("standard input from a pipe") << "stdin";
    QTest::newRow("a chosen FIFO") << "fifo";
  }
  void unixLineEndsBoxForASourceReadOnce() {
    QFETCH(QString, source);
    const QByteArray bytes("Path: a\nMessage-ID: <1@x>\n");
    int ends[2] = {-1, -1};
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    const auto closeEnds = qScopeGuard([&ends] {
      for (const int end : ends) {
        if (end >= 0) ::close(end);
      }
    });
    std::optional<RedirectedStandardInput> redirect;
    QString fifo;
    if (source == "stdin") {
      QCOMPARE(::write(ends[1], bytes.constData(), std::size_t(bytes.size())), bytes.size());
      ::close(ends[1]);
      ends[1] = -1;
      redirect.emplace(ends[0]);
      QVERIFY(redirect->Ok());
    } else {
      fifo = quorvale::test::PathIn(dir_, QStringLiteral("export.fifo"));
      QFile::remove(fifo);
      QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
      window_->setSelectedFileName(QFile::encodeName(fifo));
    }
    // The FIFO's writer: its open waits for the count's, then the export
    // goes in whole.
    std::thread writer;
    if (!fifo.isEmpty()) {
      writer = std::thread([fifo, bytes] {
        const int out = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (out < 0) return;
        [[maybe_unused]] const ssize_t written =
            ::write(out, bytes.constData(), std::size_t(bytes.size()));
        ::close(out);
      });
    }
    auto [seen, watcher] = ExpectBox();
    run();
    if (writer.joinable()) {
      // A Run that never opened the FIFO would leave the writer waiting in its
      // open: a reader of our own lets it go.
      const int release =
          ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer.join();
      if (release >= 0) ::close(release);
    }
    QVERIFY(seen->shown);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->icon, QMessageBox::Information);
    QVERIFY(seen->text.contains(QStringLiteral("Unix (LF) line ends")));
    QVERIFY2(seen->text.contains(QStringLiteral("Options > Unix Line Ends (LF)")),
             qPrintable(seen->text));
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("0"));
    QVERIFY(!Parts(window_).unixLineEndsAction()->isChecked());
    if (!fifo.isEmpty()) QVERIFY(QFile::remove(fifo));
  }

  void runBeforeOpenReadsStandardInput_data() {
    QTest::addColumn<bool>("pipe");
    QTest::newRow("file") << false;
    QTest::newRow("pipe") << true;
  }
  void runBeforeOpenReadsStandardInput() {
    QFETCH(bool, pipe);
    QVERIFY(window_->selectedFileName().isEmpty());
    int input = -1;
    if (pipe) {
      QFile exportFile(exportPath_);
      QVERIFY(exportFile.open(QIODevice::ReadOnly));
      const QByteArray bytes = exportFile.readAll();
      int ends[2] = {-1, -1};
      QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
      // Small enough for the pipe's buffer: written whole before the count.
      QCOMPARE(::write(ends[1], bytes.constData(), std::size_t(bytes.size())), bytes.size());
      ::close(ends[1]);
      input = ends[0];
    } else {
      input = ::open(QFile::encodeName(exportPath_).constData(), O_RDONLY | O_CLOEXEC);
    }
    QVERIFY(input >= 0);
    {
      RedirectedStandardInput redirect(input);
      QVERIFY(redirect.Ok());
      run();
      QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
    }
    ::close(input);
  }

  void nothingToReadOnStandardInputGivesError6_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("terminal") << "terminal";
    QTest::newRow("closed") << "closed";
    QTest::newRow("/dev/null, as a desktop launcher gives it") << "/dev/null";
  }
  void nothingToReadOnStandardInputGivesError6() {
    QFETCH(QString, input);
    Parts(window_).countField()->setText(QStringLiteral("7"));
    FailingCalls calls;
    calls.standardInputIsTerminal = input == "terminal";
    quorvale::ScopedSystemCalls scoped(calls);
    int ends[2] = {-1, -1};
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    {
      // A pipe nobody writes to would block a read; the terminal rule must
      // answer before any read is tried.
      RedirectedStandardInput redirect =
          input == "terminal" ? RedirectedStandardInput(ends[0])
          : input == "closed" ? RedirectedStandardInput::Closed()
                              : RedirectedStandardInput::FromFile(input.toStdString());
      QVERIFY(redirect.Ok());
      auto [seen, watcher] = ExpectBox();
      run();
      QCOMPARE(seen->text, QStringLiteral("I/O error 6."));
    }
    ::close(ends[0]);
    ::close(ends[1]);
    // The open succeeded, so the count was emptied before the read failed.
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  // After a count that another rule would raise, the line under the
  // controls says by how much, screen readers get it with the count, and its
  // button counts again with the rule that brings the most; the window grows
  // for the line and gives the room back when it goes.
  void ruleNoteShowsAndItsButtonCountsAgain_data() {
    QTest::addColumn<bool>("unixLineEnds");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("fullCount");
    // An LF mbox whose markers are spelt in two cases, its last post after
    // a CR LF.
    QTest::newRow("Unix line ends on: Ignore Case adds")
        << true << "Ignore Case would count 3 more (6 in all)."
        << "Count With &Ignore Case"
        << "3"
        << "6";
    QTest::newRow("neither rule: both together bring the most")
        << false
        << "Unix (LF) line ends would count 2 more (3 in all).\n"
           "Ignore Case would count 1 more (2 in all).\n"
           "Unix line ends and Ignore Case together would count 5 more (6 in all)."
        << "Count With &Both"
        << "1"
        << "6";
  }
  void ruleNoteShowsAndItsButtonCountsAgain() {
    QFETCH(bool, unixLineEnds);
    QFETCH(QString, note);
    QFETCH(QString, button);
    QFETCH(QString, count);
    QFETCH(QString, fullCount);
    const QString path = writeFile("mixed.mbox",
                                   "Message-Id: <0@x>\nFrom a\nMessage-ID: <1@x>\n\nFrom "
                                   "b\nMessage-Id: <2@x>\n\nFrom c\nMessage-ID: <3@x>\n"
                                   "\nFrom d\nmessage-id: <4@x>\r\nMessage-ID: <5@x>\r\n");
    window_->setSelectedFileName(QFile::encodeName(path));
    Parts(window_).unixLineEndsAction()->setChecked(unixLineEnds);
    const int heightBefore = window_->height();
    QVERIFY(Parts(window_).ruleNotePanel()->isHidden());
    run();
    QCOMPARE(Parts(window_).countField()->text(), count);
    QVERIFY(Parts(window_).ruleNotePanel()->isVisible());
    QCOMPARE(Parts(window_).ruleNote()->text(), note);
    QCOMPARE(Parts(window_).countField()->accessibleDescription(), note);
    QCOMPARE(Parts(window_).ruleNoteButton()->text(), button);
    QVERIFY(Parts(window_).ruleNoteButton()->isVisible());
    // The line takes room of its own: the client area keeps its size, and
    // every line of the note is shown whole.
    QLabel* label = Parts(window_).ruleNote();
    QTRY_VERIFY2(window_->ClientArea()->viewport()->height() >= window_->ControlsExtent().height(),
                 qPrintable(QStringLiteral("client area %1 high for controls of %2")
                                .arg(window_->ClientArea()->viewport()->height())
                                .arg(window_->ControlsExtent().height())));
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("label %1 high, its text %2")
                            .arg(label->height())
                            .arg(label->heightForWidth(label->width()))));
    QVERIFY(window_->height() > heightBefore);
    QTest::mouseClick(Parts(window_).ruleNoteButton(), Qt::LeftButton);
    QCOMPARE(Parts(window_).countField()->text(), fullCount);
    QVERIFY(Parts(window_).unixLineEndsAction()->isChecked());
    QVERIFY(Parts(window_).ignoreCaseAction()->isChecked());
    // Both rules on: nothing more to say.
    QVERIFY(Parts(window_).ruleNotePanel()->isHidden());
    QVERIFY(Parts(window_).ruleNote()->text().isEmpty());
    QVERIFY(Parts(window_).countField()->accessibleDescription().isEmpty());
    QCOMPARE(window_->height(), heightBefore);
  }

  // A new choice takes the note away with the count it belonged to.
  void ruleNoteGoesWithTheCount() {
    const QString path = writeFile("lf.txt", "Message-ID: <1@x>\nMessage-ID: <2@x>\n");
    window_->setSelectedFileName(QFile::encodeName(path));
    const int heightBefore = window_->height();
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("1"));
    QVERIFY(Parts(window_).ruleNotePanel()->isVisible());
    window_->chooseFile(QFile::encodeName(exportPath_));
    QVERIFY(Parts(window_).ruleNotePanel()->isHidden());
    QCOMPARE(window_->height(), heightBefore);
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("3"));
    // export.txt's lower-case marker: Ignore Case would add one.
    QVERIFY(Parts(window_).ruleNotePanel()->isVisible());
    QCOMPARE(Parts(window_).ruleNote()->text(),
             QStringLiteral("Ignore Case would count 1 more (4 in all)."));
  }

  // At a count of 0 the box names every rule that would count more, with a
  // button for each, and the one chosen counts again with it.
  void noPostsBoxHasAButtonForEachRule_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("unixLineEnds");
    QTest::addColumn<bool>("ignoreCase");
    QTest::newRow("Count With Unix Line Ends") << "&Count With Unix Line Ends"
                                               << "1" << true << false;
    QTest::newRow("Count With Ignore Case") << "Count With &Ignore Case"
                                            << "1" << false << true;
    QTest::newRow("Count With Both") << "Count With &Both"
                                     << "2" << true << true;
    QTest::newRow("OK") << "&OK"
                        << "0" << false << false;
  }
  void noPostsBoxHasAButtonForEachRule() {
    QFETCH(QString, choice);
    QFETCH(QString, count);
    QFETCH(bool, unixLineEnds);
    QFETCH(bool, ignoreCase);
    // By CR and CR LF: "Path: a\nMessage-ID: <1@x>" and "message-id: <2@x>".
    const QString path =
        writeFile("none.txt", "Path: a\nMessage-ID: <1@x>\r\nmessage-id: <2@x>\r\n");
    window_->setSelectedFileName(QFile::encodeName(path));
    QStringList buttons;
    QString text;
    ModalWatcher watcher([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      const auto close = qScopeGuard([box] {
        if (box->isVisible()) box->reject();
      });
      text = box->text();
      for (QAbstractButton* shown : box->buttons()) buttons.append(shown->text());
      for (QAbstractButton* shown : box->buttons()) {
        if (shown->text() == choice) QTest::mouseClick(shown, Qt::LeftButton);
      }
    });
    run();
    QVERIFY(watcher.Fired());
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"&Count With Unix Line Ends", "&OK", "Count With &Both",
                                   "Count With &Ignore Case"}));
    for (const QString& part :
         {QStringLiteral("Unix (LF) line ends would count 1 more (1 in all)."),
          QStringLiteral("Ignore Case would count 1 more (1 in all)."),
          QStringLiteral("together would count 2 more (2 in all).")}) {
      QVERIFY2(text.contains(part), qPrintable(text));
    }
    QCOMPARE(Parts(window_).countField()->text(), count);
    QCOMPARE(Parts(window_).unixLineEndsAction()->isChecked(), unixLineEnds);
    QCOMPARE(Parts(window_).ignoreCaseAction()->isChecked(), ignoreCase);
  }

  // The error box keeps its text and says under it which file and why.
  void errorBoxNamesTheFileAndTheCause_data() {
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cause");
    QTest::newRow("damaged xz") << "xz -c export.txt >packed && printf 'zz' | dd of=packed bs=1 "
                                   "seek=30 conv=notrunc 2>/dev/null"
                                << "packed"
                                << "I/O error 23."
                                << "xz";
    QTest::newRow("gzip cut short") << "gzip -c export.txt | head -c 40 >packed"
                                    << "packed"
                                    << "I/O error 23."
                                    << "truncated gzip data";
    QTest::newRow("encrypted zip member")
        << "rm -f packed.zip && zip -q -P secret packed.zip export.txt && mv packed.zip packed"
        << "packed"
        << "I/O error 23."
        << "encrypted zip member 'export.txt'";
    QTest::newRow("a folder") << "mkdir -p afolder"
                              << "afolder"
                              << "File access denied."
                              << "Is a folder";
    QTest::newRow("a missing file, its full name") << "rm -f missing.txt"
                                                   << "missing.txt"
                                                   << "File not found."
                                                   << "No such file or directory";
  }
  void errorBoxNamesTheFileAndTheCause() {
    QFETCH(QString, make);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, cause);
    QVERIFY(!packedFile(make).isEmpty());
    const QString path = quorvale::test::PathIn(dir_, name);
    window_->setSelectedFileName(QFile::encodeName(path));
    auto [seen, watcher] = ExpectBox();
    run();
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, text);
    QVERIFY2(seen->informativeText.startsWith(path + QStringLiteral(": ")),
             qPrintable(seen->informativeText));
    QVERIFY2(seen->informativeText.contains(cause), qPrintable(seen->informativeText));
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  // Standard input is counted once: a second Run after it was read to its
  // end, or cut by Cancel, says so and shows no count; one that could not be
  // read at all has not been used.
  void standardInputCountsOnce_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("read to its end") << "pipe";
    QTest::newRow("cut by Cancel") << "cancelled";
    QTest::newRow("null handle, never used") << "/dev/null";
  }
  void standardInputCountsOnce() {
    QFETCH(QString, input);
    int ends[2] = {-1, -1};
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    std::atomic<bool> stopWriting{false};
    std::thread writer;
    const auto closeAll = qScopeGuard([&] {
      stopWriting = true;
      if (writer.joinable()) writer.join();
      for (const int end : ends) {
        if (end >= 0) ::close(end);
      }
    });
    std::optional<RedirectedStandardInput> redirect;
    if (input == "/dev/null") {
      redirect.emplace(RedirectedStandardInput::FromFile("/dev/null"));
    } else {
      if (input == "pipe") {
        const QByteArray bytes("Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n");
        QCOMPARE(::write(ends[1], bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(ends[1]);
        ends[1] = -1;
      } else {
        // A stream that goes on until the count is cancelled.
        writer = std::thread([&stopWriting, out = ends[1]] {
          const std::string chunk(4096, 'x');
          while (!stopWriting) {
            if (::write(out, chunk.data(), chunk.size()) < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        });
      }
      redirect.emplace(ends[0]);
    }
    QVERIFY(redirect->Ok());
    if (input == "cancelled") {
      QTimer::singleShot(800, Parts(window_).cancelAction(), &QAction::trigger);
      run();
      QCOMPARE(Parts(window_).countField()->text(), QString());
    } else if (input == "pipe") {
      run();
      QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("2"));
    } else {
      auto [first, firstWatcher] = ExpectBox();
      run();
      QCOMPARE(first->text, QStringLiteral("I/O error 6."));
    }
    auto [seen, watcher] = ExpectBox();
    run();
    QVERIFY(seen->shown);
    if (input == "/dev/null") {
      QCOMPARE(seen->text, QStringLiteral("I/O error 6."));
      QCOMPARE(seen->icon, QMessageBox::Critical);
    } else {
      QCOMPARE(seen->icon, QMessageBox::Information);
      QVERIFY2(seen->text.contains(input == "pipe" ? QStringLiteral("read to its end")
                                                   : QStringLiteral("cut short by Cancel")),
               qPrintable(seen->text));
    }
    QCOMPARE(Parts(window_).countField()->text(), QString());
  }

  // Several files and a folder: the field names them, its tooltip gives the
  // paths, Run shows the total, and files that could not be counted are
  // listed in a box that says the count is the others' total.
  void severalSourcesCountTheirTotal() {
    std::filesystem::create_directories(dir_.Path() / "several/sub");
    const QString one = writeFile("several/one.txt", "Message-ID: <1@x>\r\n");
    const QString two =
        writeFile("several/sub/two.txt", "Message-ID: <2@x>\r\nMessage-ID: <3@x>\r\n");
    QVERIFY(!packedFile("gzip -c several/one.txt >several/sub/one.gz").isEmpty());
    const QString folder = quorvale::test::PathIn(dir_, QStringLiteral("several"));
    window_->chooseSources({QFile::encodeName(one), QFile::encodeName(two),
                            QFile::encodeName(folder + QStringLiteral("/sub/one.gz"))});
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("3 files"));
    QCOMPARE(Parts(window_).fileNameField()->toolTip(),
             QStringList({one, two, folder + QStringLiteral("/sub/one.gz")}).join('\n'));
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("4"));

    window_->chooseSources({QFile::encodeName(folder + QStringLiteral("/"))});
    QCOMPARE(Parts(window_).fileNameField()->text(), QStringLiteral("several"));
    QCOMPARE(Parts(window_).fileNameField()->toolTip(), folder);
    QCOMPARE(Parts(window_).countField()->text(), QString());
    run();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("4"));

    QVERIFY(!packedFile("gzip -c several/one.txt | head -c 20 >several/sub/cut.gz").isEmpty());
    auto [seen, watcher] = ExpectBox();
    run();
    QVERIFY(seen->shown);
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->text, QStringLiteral("Files that could not be counted: 1. The count, 4, is the "
                                        "total of the other files."));
    QCOMPARE(seen->informativeText, folder + QStringLiteral("/sub/cut.gz: truncated gzip data"));
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("4"));
    QVERIFY(QFile::remove(folder + QStringLiteral("/sub/cut.gz")));
  }

  // A FIFO among several files waits for a writer; Cancel still stops the
  // count at once, whichever thread opened it.
  void cancelStopsSeveralFilesWaitingOnAFifo() {
    const QString fifo = quorvale::test::PathIn(dir_, QStringLiteral("several.fifo"));
    QFile::remove(fifo);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const auto removeFifo = qScopeGuard([&fifo] { QFile::remove(fifo); });
    // Should Cancel not reach the open, a writer of our own lets it go after
    // a while, so that a failure shows as the time taken, not as a hang.
    std::atomic<bool> cancelled{false};
    std::thread releaser([&fifo, &cancelled] {
      for (int i = 0; i < 200 && !cancelled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int out =
          ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (out >= 0) ::close(out);
    });
    const auto joinReleaser = qScopeGuard([&] {
      cancelled = true;
      releaser.join();
    });
    window_->chooseSources({QFile::encodeName(exportPath_), QFile::encodeName(fifo)});
    QElapsedTimer sinceCancel;
    QTimer::singleShot(700, Parts(window_).cancelAction(), [&] {
      sinceCancel.start();
      Parts(window_).cancelAction()->trigger();
    });
    QElapsedTimer clock;
    clock.start();
    run();
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 3000,
             qPrintable(
                 QStringLiteral("the count ended %1 ms after Cancel").arg(sinceCancel.elapsed())));
    QCOMPARE(Parts(window_).countField()->text(), QString());
    QVERIFY(!window_->isCounting());
    // With a writer, the FIFO's posts are in the total.
    std::thread writer([&fifo] {
      const int out = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
      if (out < 0) return;
      const char post[] = "Message-ID: <f@x>\r\n";
      [[maybe_unused]] const ssize_t written = ::write(out, post, sizeof post - 1);
      ::close(out);
    });
    run();
    writer.join();
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("4"));
  }

  void dialogWritesNoSettings() {
    chooseFile(exportPath_);
    openWith([](QFileDialog* dialog) { dialog->reject(); });
    app().ApplicationShutdown();
    window_ = quorvale::test::CreateMainWindow();
    const QDir configHome(QStringLiteral(QUORVALE_TEST_CONFIG_HOME));
    QVERIFY2(!configHome.exists() ||
                 configHome.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
             qPrintable(configHome.entryList().join(", ")));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
