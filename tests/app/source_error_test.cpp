// SPDX-License-Identifier: MIT
// A count's failure with its source: the error box's text as the cause's
// own, and the line under it naming the source and what is wrong.
#include "source_error.h"

#include <QtTest>
#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "error_texts.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"

// Checks the two strings made from an ESourceError, which wraps a cause as a std::exception_ptr
// together with a path in bytes: SourceErrorText for the box and SourceErrorDetail for the line
// under it. Declaring the metatype here lets the cause be a column of the test table. QtTest runs
// textAndDetail once for each row, and each run builds its error afresh from the row. A separate
// slot covers an abort, which has no text.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

using quorvale::EInOutError;
using quorvale::ESourceError;

class SourceErrorTest : public QObject {
  Q_OBJECT

 private slots:
  // Values must be streamed in the order of the columns. Bare literals become QString, so the path
  // is wrapped in QByteArray to match its column.
  void textAndDetail_data() {
    QTest::addColumn<std::exception_ptr>("cause");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // The code alone makes the text; the words given with the error appear only in the detail.
    QTest::newRow("damaged xz data: the counter's words")
        << std::make_exception_ptr(EInOutError(quorvale::kDataError, 0, "corrupt xz data"))
        << QByteArray("/data/list.mbox.xz") << "I/O error 23."
        << "/data/list.mbox.xz: corrupt xz data";
    QTest::newRow("cut gzip data")
        << std::make_exception_ptr(EInOutError(quorvale::kDataError, 0, "truncated gzip data"))
        << QByteArray("/data/a.gz") << "I/O error 23."
        << "/data/a.gz: truncated gzip data";
    QTest::newRow("encrypted zip member")
        << std::make_exception_ptr(
               EInOutError(quorvale::kDataError, 0, "encrypted zip member 'a.txt'"))
        << QByteArray("/data/a.zip") << "I/O error 23."
        << "/data/a.zip: encrypted zip member 'a.txt'";
    // Code 5 gives the same text here as in the EACCES row, so only the errno sets the two details
    // apart.
    QTest::newRow("a folder opened as a file") << std::make_exception_ptr(EInOutError(5, EISDIR))
                                               << QByteArray("/data/spool") << "File access denied."
                                               << "/data/spool: Is a folder";
    QTest::newRow("a missing file: its full name")
        << std::make_exception_ptr(EInOutError(2, ENOENT))
        << QByteArray("/home/user/exports/gone.txt") << "File not found."
        << "/home/user/exports/gone.txt: No such file or directory";
    QTest::newRow("access denied: the system's words")
        << std::make_exception_ptr(EInOutError(5, EACCES)) << QByteArray("/data/locked.txt")
        << "File access denied."
        << "/data/locked.txt: Permission denied";
    // An empty path stands for standard input; with neither errno nor words, no colon and cause
    // follow.
    QTest::newRow("standard input, nothing known but the code")
        << std::make_exception_ptr(EInOutError(6)) << QByteArray() << "I/O error 6."
        << "Standard input";
    QTest::newRow("a name that looks like markup stays as it is")
        << std::make_exception_ptr(EInOutError(2, ENOENT)) << QByteArray("/d/<b>x</b>.txt")
        << "File not found."
        << "/d/<b>x</b>.txt: No such file or directory";
    // The lone byte 0xE9 is not valid UTF-8. The empty detail selects the looser checks in
    // textAndDetail.
    QTest::newRow("a name in Latin-1 bytes is shown, not dropped")
        << std::make_exception_ptr(EInOutError(2, ENOENT)) << QByteArray("/d/caf\xe9.txt")
        << "File not found." << QString();
    // Holds std::bad_alloc to the same text as the library's own EOutOfMemory.
    QTest::newRow("out of memory")
        << std::make_exception_ptr(std::bad_alloc()) << QByteArray("/d/big.xz")
        << quorvale::ReportErrorText(quorvale::EOutOfMemory()).value() << "/d/big.xz";
    QTest::newRow("a foreign error takes a full stop")
        << std::make_exception_ptr(std::runtime_error("boom")) << QByteArray("/d/a.txt") << "boom."
        << "/d/a.txt";
  }
  void textAndDetail() {
    QFETCH(std::exception_ptr, cause);
    QFETCH(QByteArray, path);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    const ESourceError error(cause, path.toStdString());
    // A missing text compares as "(none)", so the row fails with a readable difference.
    QCOMPARE(quorvale::SourceErrorText(error).value_or(QStringLiteral("(none)")), text);
    // Pins both ends of the name and leaves open what is shown for the byte between them.
    if (detail.isEmpty()) {
      // Undecodable bytes still give a name of the same length's start.
      QVERIFY2(quorvale::SourceErrorDetail(error).startsWith(QStringLiteral("/d/caf")),
               qPrintable(quorvale::SourceErrorDetail(error)));
      QVERIFY(quorvale::SourceErrorDetail(error).endsWith(
          QStringLiteral(".txt: No such file or directory")));
    } else {
      QCOMPARE(quorvale::SourceErrorDetail(error), detail);
    }
    // A handler that knows only Exception shows the cause's own text.
    if (text != QStringLiteral("boom."))
      QCOMPARE(quorvale::ReportErrorText(error).value_or(QString()), text);
    // The path is compared as bytes, so 0xE9 must survive here unchanged.
    QCOMPARE(error.Path(), path.toStdString());
  }

  // The empty optional lets a caller tell an abort, which shows no box, from an error with a text.
  void abortShowsNothing() {
    const ESourceError error(std::make_exception_ptr(quorvale::EAbort()), "/d/a.txt");
    QVERIFY(!quorvale::SourceErrorText(error).has_value());
  }
};

}  // namespace

// No widget is used, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(SourceErrorTest)
#include "source_error_test.moc"
