// SPDX-License-Identifier: MIT
// The main window's commands: File > Open, Run (with the Options menu's
// rules, and a second count with Unix line ends when the user asks for it),
// Cancel while it counts, and File > Exit, each run inside the application's
// error boundary; how a long count shows its progress; and choosing a file
// from the command line or by a drop, as File > Open does.
#include <sys/stat.h>

#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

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

}  // namespace

void MainWindow::openFile() {
  // The choice waits for the count's end; the item is off meanwhile.
  if (counting_) return;
  RunInErrorBoundary(this, [this] {
    // The first Open starts where the program was started: a desktop
    // launcher starts it in the home folder, a shell where the user works.
    // Later ones start in the folder of the file last chosen.
    openDialog->SetInitialDir(openDialog->FileName.isEmpty()
                                  ? QDir::currentPath()
                                  : QFileInfo(openDialog->FileName).absolutePath());
    if (!openDialog->Execute(this)) return;
    chooseFile(openDialog->FileNameBytes());
  });
}

void MainWindow::startWith(const CommandLine& commandLine) {
  setCountRules(commandLine.rules);
  memoryLimit_ = commandLine.memoryLimit;
  if (!commandLine.file.isEmpty()) chooseFile(commandLine.file);
}

void MainWindow::chooseFile(const QByteArray& path) {
  selectedFileName_ = path;
  openDialog->FileName = QFile::decodeName(path);
  const std::string name =
      NameOfPath(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  SetText(fileNameField, QFile::decodeName(QByteArray::fromStdString(name)));
  // A long name shows its beginning.
  ShowFromStart(fileNameField);
  ShowFullPath(fileNameField, QFile::decodeName(path));
  // A count on show belonged to the file chosen before.
  ShowCount(QString());
}

void MainWindow::ShowCount(const QString& count) {
  SetText(countField, count);
  // Empty, the name is the caption's again.
  //: The count field's name to assistive technology while it shows a count
  //: (%1), so that a screen reader hears the number when it comes; begins with
  //: the caption over the count.
  const QString name = count.isEmpty() ? QString() : tr("Number of Posts: %1").arg(count);
  if (countField->accessibleName() != name) countField->setAccessibleName(name);
}

namespace {

// The one local file a drag carries, as the bytes of its name; empty when it
// carries anything else.
QByteArray DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1) return {};
  return LocalFileBytes(urls.first());
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A drop waits for the count's end.
  if (counting_ || DraggedFile(event->mimeData()).isEmpty()) return;
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QByteArray path = DraggedFile(event->mimeData());
  if (counting_ || path.isEmpty()) return;
  event->acceptProposedAction();
  chooseFile(path);
}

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
  // The source is taken once: a count again with Unix line ends reads the
  // same file, whatever happens to the choice meanwhile.
  const QByteArray path = selectedFileName_;
  bool again = false;
  RunInErrorBoundary(this, [this, &path, &again] { again = CountSource(path); });
  if (!again) return;
  unixLineEndsAction->setChecked(true);
  RunInErrorBoundary(this, [this, &path] { CountSource(path); });
}

void MainWindow::cancelCount() {
  if (longCount_ != nullptr) longCount_->Cancel();
}

bool MainWindow::CountSource(const QByteArray& path) {
  counting_ = true;
  const auto done = qScopeGuard([this] { counting_ = false; });
  // Whatever this Run comes to, a count on show belongs to no Run of it: one
  // that fails must not leave it beside its error.
  ShowCount(QString());
  // The rules as the Options menu has them now; the menu takes no clicks
  // until the count is done.
  const CountRules rules = countRules();
  std::optional<std::int32_t> count;
  CountNotes notes;
  std::exception_ptr failure;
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
      options.progress = &progress;
      RunSteps steps;
      steps.noted = [&notes](const CountNotes& noted) { notes = noted; };
      steps.counted = [&count](std::int32_t counted) { count = counted; };
      RunCount(path.toStdString(), options, steps);
    });
  }
  // A complete count is shown also when the close after it failed, but not
  // when the count was cancelled or the program is to end.
  if (count && !IsAbort(failure)) ShowCount(QString::number(*count));
  if (failure) std::rethrow_exception(failure);
  if (!count || *count != 0 || !notes.MoreWithUnixLineEnds()) return false;
  //: Why a file of posts counted none. "Message-ID:" is the marker itself and
  //: stays as it is; a word joiner (U+2060) after its hyphen keeps the box
  //: from breaking the line there.
  const QString note =
      tr("No post was counted: this file has Unix (LF) line ends. A post is counted only where "
         "\"Message-ID:\" begins a line, and only CR or CR LF ends a line.");
  if (!IsRegularFile(path)) {
    //: The way to count such posts, for a source the box cannot count again;
    //: names the item Options > Unix Line Ends (LF) as the menu shows it.
    const QString hint = tr("Turn on Options > Unix Line Ends (LF) to count such posts.");
    QuorvaleApplication::Instance()->ShowInformationBox(note + QLatin1Char(' ') + hint);
    return false;
  }
  //: The box's button that counts the same file again with Unix line ends.
  return QuorvaleApplication::Instance()->ShowInformationBox(note, tr("Count With Unix Line Ends"));
}

void MainWindow::BeginCountFeedback(LongCount& count, const ReadProgress& progress) {
  longCount_ = &count;
  countProgress_ = &progress;
  // What the count's end would change, or what would start another count,
  // waits for its end.
  for (QAction* waits : {openAction, unixLineEndsAction, ignoreCaseAction, runAction})
    waits->setEnabled(false);
  cancelAction->setEnabled(true);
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
  runButton->setText(tr("Cancel"));
  //: Run's tooltip meanwhile, with its key, Escape (%1).
  runButton->setToolTip(
      tr("Stop the count (%1)").arg(cancelAction->shortcut().toString(QKeySequence::NativeText)));
  UpdateCountProgress();
  QStatusBar* bar = statusBar();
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
    progressBar->setRange(0, 0);
    return;
  }
  progressBar->setRange(0, 100);
  progressBar->setValue(*percent);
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
  progressBar->reset();
  runButton->setText(runCaption_);
  runButton->setToolTip(runTip_);
  for (QAction* waited : {openAction, unixLineEndsAction, ignoreCaseAction, runAction})
    waited->setEnabled(true);
  cancelAction->setEnabled(false);
  longCount_ = nullptr;
  countProgress_ = nullptr;
  counting_ = false;
  QAccessible::State busy;
  busy.busy = true;
  QAccessibleStateChangeEvent event(this, busy);
  QAccessible::updateAccessibility(&event);
}

}  // namespace quorvale
