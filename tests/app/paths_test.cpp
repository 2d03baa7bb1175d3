// SPDX-License-Identifier: MIT
// Splitting paths into folder and name, the dialog's initial folder and the
// program's own path.
#include "paths.h"

#include <QFile>
#include <QtTest>
#include <string>

#include "test_support.h"

Q_DECLARE_METATYPE(quorvale::PathStyle)

namespace {

// Lead bytes of code page 932 (Shift-JIS).
bool isShiftJisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

class PathsTest : public QObject {
  Q_OBJECT

 private slots:
  void folderAndNameOfPath_data() {
    QTest::addColumn<quorvale::PathStyle>("style");
    QTest::addColumn<bool>("doubleByte");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    using quorvale::PathStyle;
    QTest::newRow("posix nested") << PathStyle::Posix << false << QByteArray("/usr/bin/quorvale")
                                  << QByteArray("/usr/bin") << QByteArray("quorvale");
    QTest::newRow("posix root keeps slash") << PathStyle::Posix << false << QByteArray("/quorvale")
                                            << QByteArray("/") << QByteArray("quorvale");
    QTest::newRow("posix bare name") << PathStyle::Posix << false << QByteArray("quorvale")
                                     << QByteArray() << QByteArray("quorvale");
    QTest::newRow("posix relative") << PathStyle::Posix << false << QByteArray("a/b.txt")
                                    << QByteArray("a") << QByteArray("b.txt");
    QTest::newRow("posix colon is ordinary")
        << PathStyle::Posix << false << QByteArray("/tmp/D:x\\y.txt") << QByteArray("/tmp")
        << QByteArray("D:x\\y.txt");
    QTest::newRow("posix double slash kept")
        << PathStyle::Posix << false << QByteArray("//x") << QByteArray("//") << QByteArray("x");
    QTest::newRow("posix trailing slash") << PathStyle::Posix << false << QByteArray("/tmp/dir/")
                                          << QByteArray("/tmp/dir") << QByteArray();
    QTest::newRow("posix non-UTF-8 bytes")
        << PathStyle::Posix << false << QByteArray("/tmp/\xff\xfe/n\x80.txt")
        << QByteArray("/tmp/\xff\xfe") << QByteArray("n\x80.txt");
    QTest::newRow("posix empty") << PathStyle::Posix << false << QByteArray() << QByteArray()
                                 << QByteArray();
    QTest::newRow("windows nested")
        << PathStyle::Windows << false << QByteArray("D:\\Apps\\Tool\\prog.exe")
        << QByteArray("D:\\Apps\\Tool") << QByteArray("prog.exe");
    QTest::newRow("windows drive root") << PathStyle::Windows << false << QByteArray("D:\\prog.exe")
                                        << QByteArray("D:\\") << QByteArray("prog.exe");
    QTest::newRow("windows drive relative")
        << PathStyle::Windows << false << QByteArray("D:prog.exe") << QByteArray("D:")
        << QByteArray("prog.exe");
    QTest::newRow("windows bare name") << PathStyle::Windows << false << QByteArray("prog.exe")
                                       << QByteArray() << QByteArray("prog.exe");
    QTest::newRow("windows unc keeps double backslash")
        << PathStyle::Windows << false << QByteArray("\\\\x") << QByteArray("\\\\")
        << QByteArray("x");
    QTest::newRow("windows single backslash")
        << PathStyle::Windows << false << QByteArray("\\x") << QByteArray("\\") << QByteArray("x");
    // 0x95 0x5C is one Shift-JIS character whose second byte is a backslash.
    QTest::newRow("dbcs second byte is no delimiter")
        << PathStyle::Windows << true << QByteArray("C:\\a\x95\\b") << QByteArray("C:\\")
        << QByteArray("a\x95\\b");
    QTest::newRow("dbcs ignored without double-byte code page")
        << PathStyle::Windows << false << QByteArray("C:\\a\x95\\b") << QByteArray("C:\\a\x95")
        << QByteArray("b");
    // Two lead bytes in a row form one character; the backslash is real.
    QTest::newRow("dbcs even run of lead bytes")
        << PathStyle::Windows << true << QByteArray("C:\\\x95\x95\\b") << QByteArray("C:\\\x95\x95")
        << QByteArray("b");
    // The byte in front of the final backslash is itself a trail byte that
    // looks like a backslash, so the final backslash is dropped.
    QTest::newRow("dbcs trail byte before backslash")
        << PathStyle::Windows << true << QByteArray("C:\x95\\\\x") << QByteArray("C:\x95\\")
        << QByteArray("x");
  }

  void folderAndNameOfPath() {
    QFETCH(quorvale::PathStyle, style);
    QFETCH(bool, doubleByte);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    const quorvale::LeadBytePredicate lead = doubleByte ? isShiftJisLeadByte : nullptr;
    const std::string bytes = path.toStdString();
    QCOMPARE(QByteArray::fromStdString(quorvale::FolderOfPath(bytes, style, lead)), folder);
    QCOMPARE(QByteArray::fromStdString(quorvale::NameOfPath(bytes, style, lead)), name);
  }

  void initialDirDropsOneTrailingSeparator_data() {
    QTest::addColumn<quorvale::PathStyle>("style");
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("expected");
    using quorvale::PathStyle;
    QTest::newRow("posix trailing")
        << PathStyle::Posix << QByteArray("/usr/bin/") << QByteArray("/usr/bin");
    QTest::newRow("posix root") << PathStyle::Posix << QByteArray("/") << QByteArray("/");
    QTest::newRow("posix none") << PathStyle::Posix << QByteArray("/usr") << QByteArray("/usr");
    QTest::newRow("posix only one dropped")
        << PathStyle::Posix << QByteArray("/a//") << QByteArray("/a/");
    QTest::newRow("windows drive root")
        << PathStyle::Windows << QByteArray("D:\\") << QByteArray("D:\\");
    QTest::newRow("windows trailing")
        << PathStyle::Windows << QByteArray("D:\\Apps\\") << QByteArray("D:\\Apps");
    QTest::newRow("windows single") << PathStyle::Windows << QByteArray("\\") << QByteArray("\\");
  }

  void initialDirDropsOneTrailingSeparator() {
    QFETCH(quorvale::PathStyle, style);
    QFETCH(QByteArray, dir);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(quorvale::InitialDirValue(dir.toStdString(), style)),
             expected);
  }

  void programFilePathIsThisExecutable() {
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(quorvale::ProgramFilePath())),
             QCoreApplication::applicationFilePath());
  }
};

}  // namespace

QUORVALE_TEST_MAIN(PathsTest)
#include "paths_test.moc"
