// SPDX-License-Identifier: MIT
// The count of a folder or several files in the window's terms: the total
// and each rule's counts as `quorvale-count -r --total` gives them, and the
// files that could not be counted listed with their causes.
#include "source_total.h"

#include <sys/stat.h>

#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "quorvale/reader_options.h"
#include "quorvale/system_calls.h"
#include "source_error.h"
#include "temp_folder.h"

namespace {

using quorvale::CountRules;

// Opens of any file named denied.txt fail as a file without read permission
// does for an ordinary user; the test runs as whoever builds, root included.
class DeniedCalls : public quorvale::SystemCalls {
 public:
  int Open(const char* path, int flags) override {
    if (isDenied(path)) return refuse();
    return SystemCalls::Open(path, flags);
  }
  int OpenAt(int folder, const char* name, int flags) override {
    if (isDenied(name)) return refuse();
    return SystemCalls::OpenAt(folder, name, flags);
  }

 private:
  static bool isDenied(const char* path) {
    const std::string_view name(path);
    return name == "denied.txt" || name.ends_with("/denied.txt");
  }
  static int refuse() {
    errno = EACCES;
    return -1;
  }
};

class SourceTotalTest : public QObject {
  Q_OBJECT

 private:
  quorvale::test::TempFolder dir_{"quorvale-total-test"};
  std::string spool_;

  bool write(const std::string& name, std::string_view bytes) {
    return quorvale::test::WriteFile(dir_.File(name), bytes);
  }

  bool shell(const std::string& command) {
    const quorvale::test::ProcessResult made = quorvale::test::RunProcess(
        "/bin/sh", {"-c", command}, {.workingFolder = dir_.Path().string()});
    if (made.status == 0 && made.failure.empty()) return true;
    qWarning("%s: %s%s", command.c_str(), made.failure.c_str(), made.err.c_str());
    return false;
  }

  // The counter's --total over `operands` with `flags`, as an ordinary user,
  // so that denied.txt's mode holds for it.
  static QString counterTotal(const std::vector<std::string>& operands,
                              const std::vector<std::string>& flags) {
    std::vector<std::string> args = flags;
    args.emplace_back("--total");
    args.insert(args.end(), operands.begin(), operands.end());
    const quorvale::test::ProcessResult counted =
        quorvale::test::RunProcess(QUORVALE_COUNT_PATH, args, {.asOrdinaryUser = true});
    if (!counted.failure.empty()) return QString::fromStdString("failed: " + counted.failure);
    return QString::fromStdString(counted.out).trimmed();
  }

 private slots:
  // A spool of subfolders, plain, CR LF, LF and mixed-case exports, packed
  // files and archives, a damaged file and one without read permission.
  void initTestCase() {
    const std::string crlf = "Path: a\r\nMessage-ID: <1@x>\r\n\r\nMessage-ID: <2@x>\r\n";
    const std::string lf = "Path: a\nMessage-ID: <3@x>\nMessage-Id: <4@x>\n";
    const std::string mixed = "Message-ID: <5@x>\r\nmessage-id: <6@x>\r\nMessage-ID: <7@x>\n";
    std::filesystem::create_directories(dir_.Path() / "spool/a/deep");
    std::filesystem::create_directories(dir_.Path() / "spool/b");
    QVERIFY(write("spool/top.txt", crlf));
    QVERIFY(write("spool/a/lf.mbox", lf));
    QVERIFY(write("spool/a/deep/mixed.txt", mixed));
    QVERIFY(write("spool/b/denied.txt", crlf));
    QVERIFY(write("spool/b/empty.txt", ""));
    QVERIFY(shell("gzip -c spool/top.txt >spool/a/top.txt.gz"));
    QVERIFY(shell("xz -c spool/a/lf.mbox >spool/b/lf.mbox.xz"));
    QVERIFY(shell("cd spool/a && tar -cf ../b/two.tar lf.mbox deep/mixed.txt"));
    QVERIFY(shell("gzip -c spool/a/deep/mixed.txt | head -c 25 >spool/a/cut.gz"));
    QVERIFY(shell("chmod -R a+rX . && chmod 0000 spool/b/denied.txt"));
    QVERIFY(shell("chmod a+rx " + dir_.Path().string()));
    spool_ = dir_.File("spool");
  }

  // Every choice of the rules, on one thread and on several: the total is
  // the counter's, and so is each rule's count behind the notes.
  void totalAsTheCounterCountsIt_data() {
    QTest::addColumn<unsigned>("threads");
    QTest::addColumn<bool>("several");
    QTest::newRow("a folder, one thread") << 1u << false;
    QTest::newRow("a folder, four threads") << 4u << false;
    QTest::newRow("several files, one thread") << 1u << true;
    QTest::newRow("several files, four threads") << 4u << true;
  }
  void totalAsTheCounterCountsIt() {
    QFETCH(unsigned, threads);
    QFETCH(bool, several);
    const std::vector<std::string> operands =
        several ? std::vector<std::string>{spool_ + "/top.txt", spool_ + "/b/two.tar",
                                           spool_ + "/a/cut.gz", spool_ + "/b/denied.txt",
                                           spool_ + "/b/lf.mbox.xz"}
                : std::vector<std::string>{spool_};
    std::vector<std::string> counterOperands = operands;
    if (!several) counterOperands.insert(counterOperands.begin(), "-r");
    DeniedCalls denied;
    quorvale::ScopedSystemCalls scoped(denied);
    for (const CountRules rules : {CountRules{false, false}, CountRules{true, false},
                                   CountRules{false, true}, CountRules{true, true}}) {
      std::vector<std::string> flags;
      if (rules.unixLineEnds) flags.emplace_back("--lf");
      if (rules.ignoreCase) flags.emplace_back("-i");
      quorvale::ReaderOptions options;
      options.rules = rules;
      std::atomic<std::uint64_t> bytesDone{0};
      const quorvale::SourceTotal total =
          quorvale::CountTotal(operands, options, threads, bytesDone);
      const QString expected = counterTotal(counterOperands, flags);
      QVERIFY2(QString::number(total.total) == expected,
               qPrintable(QStringLiteral("%1 %2: %3 against the counter's %4")
                              .arg(rules.unixLineEnds)
                              .arg(rules.ignoreCase)
                              .arg(total.total)
                              .arg(expected)));
      QCOMPARE(total.counts.Of(rules), total.total);
      // The damaged and the denied file, in walk order, with their causes.
      QCOMPARE(total.failed, std::size_t(2));
      QCOMPARE(total.failures.size(), std::size_t(2));
      QCOMPARE(total.failures[0].path, spool_ + "/a/cut.gz");
      QCOMPARE(total.failures[1].path, spool_ + "/b/denied.txt");
      QCOMPARE(quorvale::CauseInWords(total.failures[0].error),
               QStringLiteral("truncated gzip data"));
      QCOMPARE(quorvale::CauseInWords(total.failures[1].error),
               QStringLiteral("Permission denied"));
      QCOMPARE(total.counted, several ? std::size_t(3) : std::size_t(7));
    }
  }

  // Progress: the sizes found before the count, and each file's added as it
  // is counted, come to the same bytes.
  void bytesDoneReachTheSizeOfTheSources() {
    const std::atomic<bool> stop{false};
    const std::uint64_t size = quorvale::SizeOfSources({spool_}, stop);
    std::uint64_t expected = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_)) {
      if (entry.is_regular_file()) expected += entry.file_size();
    }
    QCOMPARE(size, expected);
    std::atomic<std::uint64_t> bytesDone{0};
    DeniedCalls denied;
    quorvale::ScopedSystemCalls scoped(denied);
    quorvale::CountTotal({spool_}, {}, 2, bytesDone);
    QCOMPARE(bytesDone.load(), expected);
  }

  // A folder the walk cannot read is a failure of its own, with its errno;
  // the files beside it still count.
  void unreadableFolderIsListed() {
    std::filesystem::create_directories(dir_.Path() / "walk/shut");
    QVERIFY(write("walk/one.txt", "Message-ID: <1@x>\r\n"));
    QVERIFY(write("walk/shut/two.txt", "Message-ID: <2@x>\r\n"));
    class ShutCalls : public quorvale::SystemCalls {
     public:
      int OpenAt(int folder, const char* name, int flags) override {
        if (std::strcmp(name, "shut") == 0) {
          errno = EACCES;
          return -1;
        }
        return SystemCalls::OpenAt(folder, name, flags);
      }
    } shut;
    quorvale::ScopedSystemCalls scoped(shut);
    std::atomic<std::uint64_t> bytesDone{0};
    const quorvale::SourceTotal total = quorvale::CountTotal({dir_.File("walk")}, {}, 1, bytesDone);
    QCOMPARE(total.total, std::uint64_t(1));
    QCOMPARE(total.failed, std::size_t(1));
    QCOMPARE(total.failures.at(0).path, dir_.File("walk") + "/shut");
    QVERIFY(!total.failures.at(0).error);
    QCOMPARE(total.failures.at(0).walkError, EACCES);
  }

  // Only the first few failures are kept, however many there are.
  void failuresListedAreTheFirstFew() {
    std::filesystem::create_directories(dir_.Path() / "many");
    std::vector<std::string> operands;
    for (int i = 0; i < 8; ++i) operands.push_back(dir_.File("many/missing" + std::to_string(i)));
    std::atomic<std::uint64_t> bytesDone{0};
    const quorvale::SourceTotal total = quorvale::CountTotal(operands, {}, 2, bytesDone);
    QCOMPARE(total.failed, std::size_t(8));
    QCOMPARE(total.failures.size(), quorvale::SourceTotal::kListedFailures);
    QCOMPARE(total.failures.front().path, operands.front());
    QCOMPARE(total.total, std::uint64_t(0));
  }
};

}  // namespace

QTEST_GUILESS_MAIN(SourceTotalTest)
#include "source_total_test.moc"
