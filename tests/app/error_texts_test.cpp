// SPDX-License-Identifier: MIT
// The texts of the error boxes.
#include "error_texts.h"

#include <QtTest>
#include <cerrno>
#include <string>

#include "full_stop_rows.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"
#include "test_support.h"

namespace {

// Checks the two functions that word an error. ReportErrorText turns an exception into an optional
// text, which is empty for an abort; StartupErrorText writes a line with the exception's class,
// the module and the address, and puts the message below it. Both may add a full stop, but each
// has its own rows for when: kFullStopRows for the first, a plain look at the last character for
// the second.
class ErrorTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void reportErrorText_data() {
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("expected");
    for (const quorvale::test::FullStopRow& row : quorvale::test::kFullStopRows) {
      // Data and size are passed together, so the length does not depend on a closing zero byte.
      QTest::newRow(row.name) << QString::fromUtf8(row.text.data(), qsizetype(row.text.size()))
                              << QString::fromUtf8(row.shown.data(), qsizetype(row.shown.size()));
    }
  }

  void reportErrorText() {
    QFETCH(QString, errorText);
    QFETCH(QString, expected);
    const std::optional<QString> text =
        quorvale::ReportErrorText(quorvale::Exception(errorText.toStdString()));
    // Has to come before the dereference below: QVERIFY leaves the method on failure, and reading
    // an empty optional is undefined.
    QVERIFY(text.has_value());
    QCOMPARE(*text, expected);
  }

  // An I/O error shows the message table's text for its code alone: neither
  // the errno nor the words a damaged archive carries reach the box.
  void ioErrorText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file not found") << 2 << ENOENT << QString() << "File not found.";
    QTest::newRow("access denied") << 5 << EACCES << QString() << "File access denied.";
    // A code without words of its own is shown by its number.
    QTest::newRow("nothing to read") << 6 << 0 << QString() << "I/O error 6.";
    QTest::newRow("device error") << 1117 << EIO << QString() << "I/O error 1117.";
    // The cast fits the constant to the int column; the expected text shows that its value is 23.
    QTest::newRow("xz cut short") << int(quorvale::kDataError) << 0 << "truncated xz data"
                                  << "I/O error 23.";
    QTest::newRow("encrypted zip member")
        << int(quorvale::kDataError) << 0 << "encrypted zip member 'a.txt'"
        << "I/O error 23.";
  }

  void ioErrorText() {
    QFETCH(int, code);
    QFETCH(int, systemError);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    const quorvale::EInOutError error(code, systemError, detail.toStdString());
    const std::optional<QString> text = quorvale::ReportErrorText(error);
    QVERIFY(text.has_value());
    QCOMPARE(*text, expected);
  }

  void abortHasNoText() {
    // The second check guards against an empty result for other exceptions: running out of memory
    // must still give a text.
    QVERIFY(!quorvale::ReportErrorText(quorvale::EAbort()).has_value());
    QVERIFY(quorvale::ReportErrorText(quorvale::EOutOfMemory()).has_value());
  }

  void startupErrorText_data() {
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full stop added")
        << "File not found"
        << "Exception EInOutError in module quorvale at 0001A2F0.\nFile not found.";
    QTest::newRow("plain test: ? also gets one")
        << "Why?"
        << "Exception EInOutError in module quorvale at 0001A2F0.\nWhy?.";
    QTest::newRow("plain test: ! also gets one")
        << "Stop!"
        << "Exception EInOutError in module quorvale at 0001A2F0.\nStop!.";
    QTest::newRow("already ends with .")
        << "Done."
        << "Exception EInOutError in module quorvale at 0001A2F0.\nDone.";
    // With no message there is no full stop either, and the text ends with the line break after
    // the address.
    QTest::newRow("empty text") << ""
                                << "Exception EInOutError in module quorvale at 0001A2F0.\n";
  }

  void startupErrorText() {
    QFETCH(QString, errorText);
    QFETCH(QString, expected);
    // The address is padded with zeros to eight digits: 0x1A2F0 is shown as 0001A2F0.
    QCOMPARE(QString::fromStdString(quorvale::StartupErrorText("EInOutError", "quorvale", 0x1A2F0,
                                                               errorText.toStdString())),
             expected);
  }

  void startupErrorAddressIsUpperCaseHex() {
    // Eight digits need no padding, the letters show the case, and the value lies above the signed
    // 32-bit range, so it must be printed as unsigned.
    const std::string text = quorvale::StartupErrorText("E", "m", 0xABCDEF12u, "x");
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral("Exception E in module m at ABCDEF12.\nx."));
  }
};

}  // namespace

QUORVALE_TEST_MAIN(ErrorTextsTest)
#include "error_texts_test.moc"
