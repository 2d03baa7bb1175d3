// SPDX-License-Identifier: MIT
// The main window's commands: File > Open, Run (with the Options menu's
// rules, and a second count with Unix line ends when the user asks for it),
// Cancel while it counts, File > Exit and Help > About, each run inside the application's
// error boundary; how a long count shows its progress; and choosing a file
// from the command line or by a drop, as File > Open does.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "about_box.h"
#include "access_keys.h"
#include "application.h"
#include "command_line.h"
#include "count_progress.h"
#include "error_boundary.h"
#include "long_count.h"
#include "main_window.h"
#include "open_dialog_settings.h"
#include "path_field.h"
#include "paths.h"
#include "quorvale/errors.h"
#include "quorvale/message_count.h"
#include "quorvale/run_count.h"
#include "rule_note_texts.h"
#include "source_error.h"
#include "source_total.h"
#include "ui_main_window.h"

namespace quorvale {

namespace {

// Whether `path` names a regular file, which a second Run reads from its
// start again. Standard input, a pipe, a FIFO or a device may hand a second
// Run other data, or none, so the box offers no second count of those.
bool IsRegularFile(const QByteArray& path) {
  if (path.isEmpty()) return false;
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether `path` names a folder now.
bool IsFolder(const QByteArray& path) {
  struct stat info {};
  return !path.isEmpty() && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `failure` is an EAbort: the count was cancelled or stopped for the
// program's end.
bool IsAbort(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A control's text changes only when the new text differs, so that setting
// the same text again keeps the caret and the selection.
void SetText(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}

// Finds the size of every file among and below `paths` on a thread of its
// own, which blocks every signal as the count's other threads do, and
// stores it in `size` unless `stop` was set first; joined when it goes. Without
// a thread the size stays unknown.
class SizeWalk {
 public:
  SizeWalk(const std::vector<std::string>& paths, const std::atomic<bool>& stop,
           std::atomic<std::uint64_t>& size) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
      thread_ = std::thread([paths, &stop, &size] {
        const std::uint64_t found = SizeOfSources(paths, stop);
        if (!stop.load(std::memory_order_relaxed)) size.store(found, std::memory_order_relaxed);
      });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~SizeWalk() {
    if (thread_.joinable()) thread_.join();
  }
  SizeWalk(const SizeWalk&) = delete;
  SizeWalk& operator=(const SizeWalk&) = delete;

 private:
  std::thread thread_;
};

// The paths of several chosen files, one a line, for the field's tooltip:
// the first few, and an ellipsis for the rest.
QString PathList(const std::vector<QByteArray>& paths) {
  constexpr std::size_t kShownPaths = 10;
  QStringList lines;
  for (std::size_t i = 0; i < paths.size() && i < kShownPaths; ++i) {
    lines << QFile::decodeName(paths[i]);
  }
  if (paths.size() > kShownPaths) lines << QStringLiteral("\u2026");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

void MainWindow::openFile() {
  // The choice waits for the count's end; the item is off meanwhile.
  if (counting_) return;
  RunInErrorBoundary(this, [this] {
    // The first Open starts where the program was started: a desktop
    // launcher starts it in the home folder, a shell where the user works.
    // Later ones start in the folder of the file last chosen.
    openDialog_->SetInitialDir(openDialog_->FileName.isEmpty()
                                   ? QDir::currentPath()
                                   : QFileInfo(openDialog_->FileName).absolutePath());
    if (!openDialog_->Execute(this)) return;
    chooseFile(openDialog_->FileNameBytes());
  });
}

void MainWindow::openFolder() {
  if (counting_) return;
  RunInErrorBoundary(this, [this] {
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    //: The title of the dialog of File > Open Folder.
    dialog.setWindowTitle(tr("Open Folder"));
    // Where File > Open would start: the folder last chosen, or the one the
    // program was started in.
    dialog.setDirectory(
        countsSeveral_ && selectedPaths_.size() == 1 ? QFile::decodeName(selectedPaths_.front())
        : openDialog_->FileName.isEmpty()            ? QDir::currentPath()
                                          : QFileInfo(openDialog_->FileName).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    chooseSources({QFile::encodeName(dialog.selectedFiles().constFirst())});
  });
}

void MainWindow::startWith(const CommandLine& commandLine) {
  setCountRules(commandLine.rules);
  memoryLimit_ = commandLine.memoryLimit;
  if (!commandLine.files.empty()) chooseSources(commandLine.files);
}

void MainWindow::setSelectedFileName(const QByteArray& path) {
  selectedPaths_ = {path};
  countsSeveral_ = false;
}

void MainWindow::chooseFile(const QByteArray& path) {
  setSelectedFileName(path);
  openDialog_->FileName = QFile::decodeName(path);
  const std::string name =
      NameOfPath(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  SetText(ui_->fileNameField, QFile::decodeName(QByteArray::fromStdString(name)));
  // A long name shows its beginning.
  ShowFromStart(ui_->fileNameField);
  ShowFullPath(ui_->fileNameField, QFile::decodeName(path));
  // A count on show belonged to the file chosen before.
  ShowCount(QString());
  HideRuleNote();
}

void MainWindow::chooseSources(const std::vector<QByteArray>& paths) {
  if (paths.empty()) return;
  if (paths.size() == 1 && !IsFolder(paths.front())) {
    chooseFile(paths.front());
    return;
  }
  selectedPaths_ = paths;
  countsSeveral_ = true;
  QString shown;
  if (paths.size() == 1) {
    // A folder is named as a file is, by its own name ("/" for the root).
    QByteArray folder = paths.front();
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    const std::string name =
        NameOfPath(std::string_view(folder.constData(), static_cast<std::size_t>(folder.size())));
    shown = name.empty() ? QFile::decodeName(folder)
                         : QFile::decodeName(QByteArray::fromStdString(name));
    openDialog_->FileName = QFile::decodeName(folder) + QStringLiteral("/");
    ShowFullPath(ui_->fileNameField, QFile::decodeName(folder));
  } else {
    //: The file-name field when several files are chosen at once; %1 is how
    //: many, 2 or more.
    shown = tr("%1 files").arg(QLocale().toString(static_cast<qulonglong>(paths.size())));
    openDialog_->FileName = QFile::decodeName(paths.front());
    ShowFullPath(ui_->fileNameField, PathList(paths));
  }
  SetText(ui_->fileNameField, shown);
  ShowFromStart(ui_->fileNameField);
  ShowCount(QString());
  HideRuleNote();
}

void MainWindow::ShowCount(const QString& count) {
  SetText(ui_->countField, count);
  // Empty, the name is the caption's again.
  //: The count field's name to assistive technology while it shows a count
  //: (%1), so that a screen reader hears the number when it comes; begins with
  //: the caption over the count.
  const QString name = count.isEmpty() ? QString() : tr("Number of Posts: %1").arg(count);
  if (ui_->countField->accessibleName() != name) ui_->countField->setAccessibleName(name);
}

namespace {

// The local files and folders a drag carries, as the bytes of their names;
// empty when it carries anything else as well.
std::vector<QByteArray> DraggedSources(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  std::vector<QByteArray> paths;
  for (const QUrl& url : data->urls()) {
    QByteArray path = LocalFileBytes(url);
    if (path.isEmpty()) return {};
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A drop waits for the count's end.
  if (counting_ || DraggedSources(event->mimeData()).empty()) return;
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::vector<QByteArray> paths = DraggedSources(event->mimeData());
  if (counting_ || paths.empty()) return;
  event->acceptProposedAction();
  chooseSources(paths);
}

void MainWindow::about() { ShowAbout(this); }

void MainWindow::quit() {
  RunInErrorBoundary(this, [this] { close(); });
}

void MainWindow::countPosts() {
  // A count lets events through while it runs; none of them may start
  // another. Once Run reads "Cancel", its click cancels.
  if (counting_) {
    if (progressShown_) cancelCount();
    return;
  }
  // The sources are taken once: a count again with another rule reads the
  // same ones, whatever happens to the choice meanwhile. Each count again
  // adds a rule, so there are at most two.
  const std::vector<QByteArray> paths = selectedPaths_;
  const bool several = countsSeveral_;
  std::optional<CountRules> again;
  RunInErrorBoundary(this, [&] { again = CountSelection(paths, several); });
  while (again) {
    setCountRules(*again);
    again.reset();
    RunInErrorBoundary(this, [&] { again = CountSelection(paths, several); });
  }
}

void MainWindow::countWithNotedRule() {
  if (counting_ || ruleNotePanel_->isHidden()) return;
  setCountRules(notedRules_);
  countPosts();
}

void MainWindow::cancelCount() {
  if (longCount_ != nullptr) longCount_->Cancel();
}

std::optional<CountRules> MainWindow::CountSelection(const std::vector<QByteArray>& paths,
                                                     bool several) {
  // Whatever this Run comes to, a count on show belongs to no Run of it: one
  // that fails must not leave it beside its error.
  ShowCount(QString());
  HideRuleNote();
  const bool standardInput = !several && (paths.empty() || paths.front().isEmpty());
  if (standardInput && standardInput_ != StandardInputState::kUnread) {
    // A second read would give the rest of the stream, or nothing, as if it
    // were the count.
    QuorvaleApplication::Instance()->ShowInformationBox(
        standardInput_ == StandardInputState::kCutByCancel
            //: A second Run on standard input after Cancel cut its first.
            ? tr("Standard input was cut short by Cancel: what is left of it is not the whole "
                 "input, so it is not counted. Start the program again with the input to count "
                 "it.")
            //: A second Run on standard input after the first read all of it.
            : tr("Standard input has been read to its end by an earlier Run: nothing is left to "
                 "count. Start the program again with the input to count it again."));
    return std::nullopt;
  }
  counting_ = true;
  const auto done = qScopeGuard([this] { counting_ = false; });
  // The rules as the Options menu has them now; the menu takes no clicks
  // until the count is done.
  const CountRules rules = countRules();
  std::optional<std::uint64_t> count;
  CountNotes notes;
  SourceTotal total;
  std::exception_ptr failure;
  std::vector<std::string> operands;
  for (const QByteArray& path : paths) operands.push_back(path.toStdString());
  const std::string path = operands.empty() ? std::string() : operands.front();
  bool bytesRead = false;
  {
    ReadProgress progress;
    LongCount longCount(*QuorvaleApplication::Instance());
    BeginCountFeedback(longCount, progress);
    const auto feedbackEnds = qScopeGuard([this] { EndCountFeedback(); });
    failure = longCount.Run([&](const ProgressHook& hook) {
      ReaderOptions options;
      options.rules = rules;
      options.memoryLimit = memoryLimit_;
      options.standardInput = StandardInput::WindowedProgram;
      options.onProgress = hook;
      if (several) {
        // The share of all bytes: each file's size as it is counted, of the
        // sizes of all, which a walk of their own finds meanwhile (a busy
        // indicator until then). Walked first, they took as long as the
        // count of a spool of small files.
        std::atomic<bool> stop{false};
        const SizeWalk sizes(operands, stop, progress.bytesToRead);
        const auto stopSizes = qScopeGuard([&stop] { stop = true; });
        hook();
        // Many files at once gain nothing past DefaultFileThreadCount's
        // threads; a large one among them may still split on all.
        total = CountTotal(operands, options, DefaultFileThreadCount(), progress.bytesRead);
        count = total.total;
        return;
      }
      options.progress = &progress;
      RunSteps steps;
      steps.noted = [&notes](CountNotes& noted) { notes = std::move(noted); };
      steps.counted = [&count](std::int32_t counted) { count = counted; };
      RunCount(path, options, steps);
    });
    bytesRead = progress.bytesRead.load(std::memory_order_relaxed) > 0;
  }
  const bool aborted = IsAbort(failure);
  if (standardInput && (count || bytesRead)) {
    standardInput_ = aborted ? StandardInputState::kCutByCancel : StandardInputState::kReadToEnd;
  }
  // A complete count is shown also when the close after it failed, but not
  // when the count was cancelled or the program is to end.
  if (count && !aborted) ShowCount(QString::number(*count));
  if (failure && !aborted && !several) throw ESourceError(failure, path);
  if (failure) std::rethrow_exception(failure);
  const RuleCounts& counts = several ? total.counts : notes.counts;
  const std::vector<RuleNote> noted = RuleNotesOf(rules, counts);
  const bool canCountAgain = several || IsRegularFile(QByteArray::fromStdString(path));
  if (!noted.empty()) ShowRuleNote(noted, rules, counts, canCountAgain);
  if (several && total.failed > 0) ShowFailures(total);
  if (!count || *count != 0 || noted.empty()) return std::nullopt;
  const QString text = NoPostsText(noted, rules, counts, canCountAgain);
  if (!canCountAgain) {
    QuorvaleApplication::Instance()->ShowInformationBox(text);
    return std::nullopt;
  }
  QStringList actions;
  for (const RuleNote& note : noted) actions.append(CountWithCaption(note.added));
  const int chosen = QuorvaleApplication::Instance()->ShowInformationBox(text, actions);
  if (chosen < 0) return std::nullopt;
  return WithAdded(rules, noted.at(static_cast<std::size_t>(chosen)).added);
}

void MainWindow::ShowFailures(const SourceTotal& total) {
  QStringList lines;
  for (const SourceFailure& failure : total.failures) {
    QString cause;
    if (failure.error) {
      const ESourceError error(failure.error, failure.path);
      cause = CauseInWords(failure.error);
      if (cause.isEmpty()) cause = SourceErrorText(error).value_or(QString());
    } else {
      cause = SystemErrorInWords(failure.walkError);
    }
    lines.append(SourceName(failure.path) + QStringLiteral(": ") + cause);
  }
  if (total.failed > total.failures.size()) {
    //: After the first few files that could not be counted: how many more.
    lines.append(tr("... and %1 more")
                     .arg(QLocale().toString(
                         static_cast<qulonglong>(total.failed - total.failures.size()))));
  }
  //: The box after a count of a folder or several files when some could not
  //: be counted: %1 is how many, %2 the total of the others, which the
  //: count field shows.
  const QString text =
      tr("Files that could not be counted: %1. The count, %2, is the total of the other files.")
          .arg(QLocale().toString(static_cast<qulonglong>(total.failed)),
               QLocale().toString(static_cast<qulonglong>(total.total)));
  QuorvaleApplication::Instance()->ShowErrorBox(text, QuorvaleApplication::Instance()->AppTitle(),
                                                lines.join(QLatin1Char('\n')));
}

void MainWindow::ShowRuleNote(const std::vector<RuleNote>& notes, CountRules chosen,
                              const RuleCounts& counts, bool canCountAgain) {
  const QString text = RuleNoteLine(notes, chosen, counts);
  ruleNote_->setText(text);
  const RuleNote& fullest = FullestNote(notes);
  notedRules_ = WithAdded(chosen, fullest.added);
  ruleNoteButton_->setText(CompleteAccessKeys({CountWithCaption(fullest.added)}).constFirst());
  ruleNoteButton_->setVisible(canCountAgain);
  // A screen reader hears the note with the count, and when it comes.
  ui_->countField->setAccessibleDescription(text);
  const bool wasShown = !ruleNotePanel_->isHidden();
  QStatusBar* bar = statusBar();
  const int barBefore = bar->isVisible() ? bar->height() : 0;
  // The bar holds the note alone; the progress bar shows only during a count.
  progressBar_->hide();
  ruleNotePanel_->show();
  bar->show();
  const bool sized = !wasShown && windowState() == Qt::WindowNoState;
  // The note is laid out at the window's width, which a hidden bar does not
  // know yet; the window widens where the button would be cut.
  const auto layOut = [this, bar] {
    bar->resize(width(), bar->height());
    bar->layout()->invalidate();
    bar->layout()->activate();
  };
  layOut();
  const int barMargins = bar->width() - ruleNotePanel_->width();
  const int neededWidth = ruleNotePanel_->minimumSizeHint().width() + barMargins;
  if (sized && neededWidth > width()) {
    widenedForNote_ = neededWidth - width();
    resize(neededWidth, height());
    layOut();
  }
  // The label wraps to its width; the window grows by what the bar then
  // needs, so that the client area keeps its size.
  ruleNote_->setMinimumHeight(ruleNote_->heightForWidth(std::max(1, ruleNote_->width())));
  ruleNotePanel_->layout()->activate();
  layOut();
  const int grow = std::max(0, bar->sizeHint().height() - barBefore);
  if (sized) {
    grownForNote_ = grow;
    resize(this->width(), height() + grownForNote_);
  }
  QAccessibleEvent shown(ruleNote_, QAccessible::Alert);
  QAccessible::updateAccessibility(&shown);
}

void MainWindow::HideRuleNote() {
  if (ruleNotePanel_ == nullptr || ruleNotePanel_->isHidden()) return;
  ruleNotePanel_->hide();
  // A screen reader walking the window must not find the old note.
  ruleNote_->clear();
  ui_->countField->setAccessibleDescription(QString());
  if (!progressShown_) statusBar()->hide();
  if (grownForNote_ > 0 || widenedForNote_ > 0)
    resize(width() - widenedForNote_, height() - grownForNote_);
  grownForNote_ = 0;
  widenedForNote_ = 0;
}

void MainWindow::BeginCountFeedback(LongCount& count, const ReadProgress& progress) {
  longCount_ = &count;
  countProgress_ = &progress;
  // What the count's end would change, or what would start another count,
  // waits for its end.
  for (QAction* waits : {ui_->openAction, ui_->openFolderAction, ui_->unixLineEndsAction,
                         ui_->ignoreCaseAction, runAction_})
    waits->setEnabled(false);
  cancelAction_->setEnabled(true);
  QAccessible::State busy;
  busy.busy = true;
  QAccessibleStateChangeEvent event(this, busy);
  QAccessible::updateAccessibility(&event);
  // A short count looks as it always did: the progress shows only once the
  // count has lasted half a second.
  progressDelay_->start();
}

void MainWindow::ShowCountProgress() {
  if (!counting_ || progressShown_) return;
  progressShown_ = true;
  //: Run's caption while a count shows its progress: 75 pixels wide in bold
  //: Comic Neue at 13 pixels, about 10 characters.
  ui_->runButton->setText(tr("Cancel"));
  //: Run's tooltip meanwhile, with its key, Escape (%1).
  ui_->runButton->setToolTip(
      tr("Stop the count (%1)").arg(cancelAction_->shortcut().toString(QKeySequence::NativeText)));
  UpdateCountProgress();
  QStatusBar* bar = statusBar();
  progressBar_->show();
  const int grow = bar->sizeHint().height();
  bar->show();
  // The window grows by the bar, so that the client area keeps its size; a
  // maximized or full-screen window has no size of its own to keep.
  grownForProgress_ = windowState() == Qt::WindowNoState ? grow : 0;
  resize(width(), height() + grownForProgress_);
  progressUpdate_->start();
}

void MainWindow::UpdateCountProgress() {
  if (countProgress_ == nullptr) return;
  const std::optional<int> percent =
      PercentRead(countProgress_->bytesRead.load(std::memory_order_relaxed),
                  countProgress_->bytesToRead.load(std::memory_order_relaxed));
  if (!percent) {
    // A range of 0 to 0 is Qt's busy indicator.
    progressBar_->setRange(0, 0);
    return;
  }
  progressBar_->setRange(0, 100);
  progressBar_->setValue(*percent);
}

void MainWindow::EndCountFeedback() {
  progressDelay_->stop();
  progressUpdate_->stop();
  if (progressShown_) {
    statusBar()->hide();
    resize(width(), height() - grownForProgress_);
    grownForProgress_ = 0;
    progressShown_ = false;
  }
  progressBar_->reset();
  ui_->runButton->setText(runCaption_);
  ui_->runButton->setToolTip(runTip_);
  for (QAction* waited : {ui_->openAction, ui_->openFolderAction, ui_->unixLineEndsAction,
                          ui_->ignoreCaseAction, runAction_})
    waited->setEnabled(true);
  cancelAction_->setEnabled(false);
  longCount_ = nullptr;
  countProgress_ = nullptr;
  counting_ = false;
  QAccessible::State busy;
  busy.busy = true;
  QAccessibleStateChangeEvent event(this, busy);
  QAccessible::updateAccessibility(&event);
}

}  // namespace quorvale
