// SPDX-License-Identifier: MIT
// Paths as bytes: a path's name, a relative path made absolute, the current
// folder, the program's own path and the local file a URL names.
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtTest>
#include <string>

#include "temp_folder.h"
#include "test_support.h"

namespace {

// Checks the path functions mostly through tables of input and expected bytes, and the ones that
// ask the running process against its real state. Columns hold QByteArray rather than QString,
// because a name that is not valid UTF-8 would not survive the conversion to QString. Rows go to
// the functions as std::string and results come back as QByteArray, both of which keep every byte.
// One test changes the working folder of the whole process and has to put it back for the others.
class PathsTest : public QObject {
  Q_OBJECT

 private slots:
  void nameOfPath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("nested") << QByteArray("/usr/share/export.txt") << QByteArray("export.txt");
    QTest::newRow("in the root") << QByteArray("/export.txt") << QByteArray("export.txt");
    QTest::newRow("bare name") << QByteArray("export.txt") << QByteArray("export.txt");
    QTest::newRow("relative") << QByteArray("a/b.txt") << QByteArray("b.txt");
    QTest::newRow("backslash and colon are ordinary bytes")
        << QByteArray("/tmp/D:x\\y.txt") << QByteArray("D:x\\y.txt");
    // The name is what follows the last slash, so here it is empty and not "dir".
    QTest::newRow("trailing slash names no file") << QByteArray("/tmp/dir/") << QByteArray();
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("/tmp/\xff\xfe/caf\xe9.txt") << QByteArray("caf\xe9.txt");
    QTest::newRow("empty") << QByteArray() << QByteArray();
  }

  void nameOfPath() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, name);
    QCOMPARE(QByteArray::fromStdString(quorvale::NameOfPath(path.toStdString())), name);
  }

  void absolutePath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("currentDir");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("bare name") << QByteArray("export.txt") << QByteArray("/home/u")
                               << QByteArray("/home/u/export.txt");
    // The two parts are only joined: "a/.." stays, since resolving it as text could name another
    // file where "a" is a symbolic link.
    QTest::newRow("relative with folders")
        << QByteArray("a/../b.txt") << QByteArray("/home/u") << QByteArray("/home/u/a/../b.txt");
    QTest::newRow("dot slash kept")
        << QByteArray("./x.txt") << QByteArray("/w") << QByteArray("/w/./x.txt");
    // The root already ends in a slash, so adding another would give "//x.txt".
    QTest::newRow("current folder is the root")
        << QByteArray("x.txt") << QByteArray("/") << QByteArray("/x.txt");
    QTest::newRow("absolute stays")
        << QByteArray("/tmp/x.txt") << QByteArray("/home/u") << QByteArray("/tmp/x.txt");
    QTest::newRow("name beginning with a dash")
        << QByteArray("-x.txt") << QByteArray("/w") << QByteArray("/w/-x.txt");
    QTest::newRow("bytes that are not UTF-8, in both parts")
        << QByteArray("caf\xe9.txt") << QByteArray("/tmp/\xff")
        << QByteArray("/tmp/\xff/caf\xe9.txt");
    // With an empty folder, a joined slash would turn the relative name into "/x.txt", a file in
    // the root.
    QTest::newRow("no current folder leaves it relative")
        << QByteArray("x.txt") << QByteArray() << QByteArray("x.txt");
  }

  void absolutePath() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, currentDir);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(
                 quorvale::AbsolutePath(path.toStdString(), currentDir.toStdString())),
             expected);
  }

  void currentDirectoryKeepsItsBytes() {
    const quorvale::test::TempFolder scratch("quorvale-paths-test");
    // The byte e9 alone is not valid UTF-8, so a current folder read through QString would come
    // back different.
    const std::string folder = scratch.Path().string() + "/caf\xe9";
    QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
    // Taken before the chdir, while the current folder is still one that QString is expected to
    // hold.
    const QString before = QDir::currentPath();
    QCOMPARE(::chdir(folder.c_str()), 0);
    const std::string got = quorvale::CurrentDirectory();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests in a folder that the scratch object is about to clean up.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(QByteArray::fromStdString(got), QByteArray::fromStdString(folder));
  }

  void programFilePathIsThisExecutable() {
    // Qt gives its own answer as a QString, so the bytes are decoded the way Qt decodes file names
    // before the two are compared.
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(quorvale::ProgramFilePath())),
             QCoreApplication::applicationFilePath());
  }

  void localFileBytes_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("local file") << QByteArray("file:///tmp/export.txt")
                                << QByteArray("/tmp/export.txt");
    QTest::newRow("encoded space, hash and question mark")
        << QByteArray("file:///tmp/a%20b%23%3F.txt") << QByteArray("/tmp/a b#?.txt");
    QTest::newRow("UTF-8 name") << QByteArray("file:///tmp/caf%C3%A9.txt")
                                << QByteArray("/tmp/caf\xc3\xa9.txt");
    // %E9 has to become the single byte e9, whereas the same letter in the row above is the two
    // bytes c3 a9.
    QTest::newRow("name that is not UTF-8")
        << QByteArray("file:///tmp/caf%E9.txt") << QByteArray("/tmp/caf\xe9.txt");
    // A URL with a host or a scheme other than file gives empty bytes, which stand for no local
    // file.
    QTest::newRow("file on another host") << QByteArray("file://server/tmp/x.txt") << QByteArray();
    QTest::newRow("web address") << QByteArray("https://example.org/x.txt") << QByteArray();
  }

  void localFileBytes() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, bytes);
    QCOMPARE(quorvale::LocalFileBytes(QUrl::fromEncoded(url)), bytes);
  }

  void localFileBytesOfQtsOwnUrl() {
    // What a file manager's drag holds for a name Qt can show.
    const QString path = QStringLiteral("/tmp/News Export #3 (é).txt");
    // The space and the # must come through the URL as part of the name; encodeName gives the
    // bytes Qt itself would use to open the file.
    QCOMPARE(quorvale::LocalFileBytes(QUrl::fromLocalFile(path)), QFile::encodeName(path));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(PathsTest)
#include "paths_test.moc"
