// SPDX-License-Identifier: MIT
// Run, over and over, on files that fail at random points: every failure is
// shown with its text, the window stays usable, and neither descriptors nor
// memory pile up. QUORVALE_ENDURANCE_RUNS sets the number of Runs.
#include <unistd.h>

#include <QLineEdit>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "application.h"
#include "descriptors.h"
#include "failing_calls.h"
#include "files.h"
#include "main_window.h"
#include "quorvale/io_check.h"
#include "quorvale/system_calls.h"
#include "test_support.h"

namespace {

using quorvale::test::FailingCalls;
using quorvale::test::ModalWatcher;
using quorvale::test::OpenDescriptors;
using quorvale::test::Parts;
using quorvale::test::WriteFile;

enum class Fault { None, Open, Read, Close, ReadAndClose };

// What the user sees for an errno of the file layer.
QString TextFor(int error) {
  switch (error) {
    case ENOENT:
      return QStringLiteral("File not found.");
    case EACCES:
      return QStringLiteral("File access denied.");
    case EMFILE:
      return QStringLiteral("Too many open files.");
    case EIO:
      return QStringLiteral("I/O error 1117.");
    case ENOMEM:
      return QStringLiteral("I/O error 8.");
    default:
      return QStringLiteral("I/O error 31.");
  }
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class EnduranceTest : public QObject {
  Q_OBJECT

  quorvale::QuorvaleApplication& app() { return *quorvale::QuorvaleApplication::Instance(); }

 private slots:
  void initTestCase() {
    QVERIFY(std::filesystem::is_directory(dir_.Path()));
    // More than four system reads of the file layer, so reads can fail at
    // many points; 12000 posts.
    QByteArray big;
    for (int i = 0; i < 12000; ++i) {
      big += "Path: news.example.invalid\r\nMessage-ID: <" + QByteArray::number(i) +
             "@example.invalid>\r\nSubject: post\r\n\r\nBody text of the post.\r\n";
    }
    bigPath_ = quorvale::test::PathIn(dir_, QStringLiteral("big.txt"));
    smallPath_ = quorvale::test::PathIn(dir_, QStringLiteral("small.txt"));
    QVERIFY(WriteFile(bigPath_.toStdString(), big.toStdString()));
    QVERIFY(WriteFile(smallPath_.toStdString(), "Message-ID: <1@x>\r\nMessage-ID: <2@x>"));
    window_ = quorvale::test::CreateMainWindow();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  void cleanupTestCase() { app().ApplicationShutdown(); }

  void runsOverFailingFilesKeepTheWindowUsable() {
    const int runs = qEnvironmentVariableIsSet("QUORVALE_ENDURANCE_RUNS")
                         ? qEnvironmentVariableIntValue("QUORVALE_ENDURANCE_RUNS")
                         : 100;
    std::mt19937 random(20261214);
    const auto pick = [&random](int count) {
      return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    const int openErrors[] = {ENOENT, EACCES, EMFILE, EIO};
    const int readErrors[] = {EIO, EACCES, ENOMEM, EXDEV};
    const int settled = runs / 5;
    int descriptorsWhenSettled = 0;
    long memoryWhenSettled = 0;

    for (int run = 0; run < runs; ++run) {
      const bool big = pick(2) == 0;
      const QString path = big ? bigPath_ : smallPath_;
      const QString count = big ? QStringLiteral("12000") : QStringLiteral("2");
      const auto fault = static_cast<Fault>(pick(5));
      const int error = fault == Fault::Open ? openErrors[pick(4)] : readErrors[pick(4)];
      // Up to the read that finds the end: 5 for the big file, 2 for the small.
      const int failReadAt = 1 + pick(big ? 5 : 2);
      FailingCalls calls;
      if (fault == Fault::Open) calls.openError = error;
      if (fault == Fault::Read || fault == Fault::ReadAndClose) {
        calls.failReadAt = failReadAt;
        calls.readError = error;
      }
      if (fault == Fault::Close || fault == Fault::ReadAndClose) calls.closeError = EIO;

      // Something on show before: every outcome replaces or empties it.
      const QString before = QStringLiteral("before %1").arg(run);
      Parts(window_).countField()->setText(before);
      window_->setSelectedFileName(QFile::encodeName(path));

      QString boxText;
      QString countWhenBoxShowed;
      ModalWatcher watcher([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        boxText = box != nullptr ? box->text() : QStringLiteral("not a message box");
        countWhenBoxShowed = Parts(window_).countField()->text();
        if (box != nullptr) {
          QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else {
          modal->close();
        }
      });
      {
        const quorvale::ScopedSystemCalls scoped(calls);
        QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
      }

      const QString context = QStringLiteral("run %1, fault %2, errno %3, read %4, %5")
                                  .arg(run)
                                  .arg(static_cast<int>(fault))
                                  .arg(error)
                                  .arg(failReadAt)
                                  .arg(path);
      switch (fault) {
        case Fault::None:
          QVERIFY2(!watcher.Fired(), qPrintable(context));
          QCOMPARE(Parts(window_).countField()->text(), count);
          break;
        case Fault::Open:
        case Fault::Read:
        case Fault::ReadAndClose:
          // The open's or the read's error is the one shown, also when the
          // clean-up close fails; no count, the earlier one neither.
          QVERIFY2(watcher.Fired(), qPrintable(context));
          QCOMPARE(boxText, TextFor(error));
          QCOMPARE(Parts(window_).countField()->text(), QString());
          break;
        case Fault::Close:
          QVERIFY2(watcher.Fired(), qPrintable(context));
          QCOMPARE(boxText, QStringLiteral("I/O error 1117."));
          QCOMPARE(countWhenBoxShowed, count);
          QCOMPARE(Parts(window_).countField()->text(), count);
          break;
      }
      QCOMPARE(quorvale::PendingIoCode(), 0);
      QCOMPARE(OpenDescriptors(path.toStdString()), 0);
      QVERIFY(window_->isEnabled());
      QTRY_VERIFY(window_->isActiveWindow());

      if (run == settled) {
        descriptorsWhenSettled = OpenDescriptors();
        memoryWhenSettled = ResidentKiB();
      }
    }
    // Flat: no descriptor gained, and memory within what the toolkit's caches
    // may still claim.
    qInfo(
        "%d runs: descriptors %d after run %d, %d at the end; resident memory %ld KiB, then %ld "
        "KiB",
        runs, descriptorsWhenSettled, settled, OpenDescriptors(), memoryWhenSettled, ResidentKiB());
    QCOMPARE(OpenDescriptors(), descriptorsWhenSettled);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back on purpose, so memory is
    // judged in the build that ships.
    const long grown = ResidentKiB() - memoryWhenSettled;
    QVERIFY2(grown < 4096, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(grown)));
#endif

    // And the window still counts.
    window_->setSelectedFileName(QFile::encodeName(bigPath_));
    QTest::mouseClick(Parts(window_).runButton(), Qt::LeftButton);
    QCOMPARE(Parts(window_).countField()->text(), QStringLiteral("12000"));
  }

 private:
  quorvale::test::TempFolder dir_{"quorvale-endurance"};
  QString bigPath_;
  QString smallPath_;
  QPointer<quorvale::MainWindow> window_;
};

}  // namespace

QUORVALE_TEST_MAIN(EnduranceTest)
#include "endurance_test.moc"
