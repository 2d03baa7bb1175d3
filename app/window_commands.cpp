// SPDX-License-Identifier: MIT
// The main window's three commands: File > Open, Run (with the Options
// menu's rules, and a second count with Unix line ends when the user asks
// for it) and File > Exit, each run inside the application's error boundary;
// and choosing a file from the command line or by a drop, as File > Open does.
#include <sys/stat.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "application.h"
#include "command_line.h"
#include "error_boundary.h"
#include "long_count.h"
#include "main_window.h"
#include "open_dialog_settings.h"
#include "paths.h"
#include "quorvale/message_count.h"
#include "quorvale/run_count.h"

namespace quorvale {

namespace {

// Why a file of posts counted none.
constexpr char kUnixLineEndsNote[] =
    "No post was counted: this file has Unix (LF) line ends. A post is counted "
    "only where \"Message-ID:\" begins a line, and only CR or CR LF ends a line.";
// The way to count such posts, for a source the box cannot count again.
constexpr char kUnixLineEndsHint[] = " Turn on Options > Unix Line Ends (LF) to count such posts.";
// The box's button that counts the same file again with Unix line ends.
constexpr char kCountAgainButton[] = "Count With Unix Line Ends";

// Whether `path` names a regular file, which a second Run reads from its
// start again. Standard input, a pipe, a FIFO or a device may hand a second
// Run other data, or none, so the box offers no second count of those.
bool IsRegularFile(const QByteArray& path) {
  if (path.isEmpty()) return false;
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A control's text changes only when the new text differs, so that setting
// the same text again keeps the caret and the selection.
void SetText(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}

}  // namespace

void MainWindow::openFile() {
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
  // A count on show belonged to the file chosen before.
  SetText(countField, QString());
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
  if (DraggedFile(event->mimeData()).isEmpty()) return;
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QByteArray path = DraggedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  chooseFile(path);
}

void MainWindow::quit() {
  RunInErrorBoundary(this, [this] { close(); });
}

void MainWindow::countPosts() {
  // A count lets events through while it runs; none of them may start another.
  if (counting_) return;
  // The source is taken once: a count again with Unix line ends reads the
  // same file, whatever happens to the choice meanwhile.
  const QByteArray path = selectedFileName_;
  bool again = false;
  RunInErrorBoundary(this, [this, &path, &again] { again = CountSource(path); });
  if (!again) return;
  unixLineEndsAction->setChecked(true);
  RunInErrorBoundary(this, [this, &path] { CountSource(path); });
}

bool MainWindow::CountSource(const QByteArray& path) {
  counting_ = true;
  const auto done = qScopeGuard([this] { counting_ = false; });
  // Whatever this Run comes to, a count on show belongs to no Run of it: one
  // that fails must not leave it beside its error.
  SetText(countField, QString());
  // The rules as the Options menu has them now; the menu takes no clicks
  // until the count is done.
  const CountRules rules = countRules();
  std::optional<std::int32_t> count;
  CountNotes notes;
  std::exception_ptr failure;
  {
    LongCount longCount(*QuorvaleApplication::Instance());
    failure = longCount.Run([&](const ProgressHook& hook) {
      ReaderOptions options;
      options.rules = rules;
      options.standardInput = StandardInput::WindowedProgram;
      options.onProgress = hook;
      RunSteps steps;
      steps.noted = [&notes](const CountNotes& noted) { notes = noted; };
      steps.counted = [&count](std::int32_t counted) { count = counted; };
      RunCount(path.toStdString(), options, steps);
    });
  }
  // A complete count is shown also when the close after it failed.
  if (count) SetText(countField, QString::number(*count));
  if (failure) std::rethrow_exception(failure);
  if (!count || *count != 0 || !notes.markerAfterLoneLf || rules.unixLineEnds) return false;
  if (!IsRegularFile(path)) {
    QuorvaleApplication::Instance()->ShowInformationBox(QString::fromUtf8(kUnixLineEndsNote) +
                                                        QString::fromUtf8(kUnixLineEndsHint));
    return false;
  }
  return QuorvaleApplication::Instance()->ShowInformationBox(QString::fromUtf8(kUnixLineEndsNote),
                                                             QString::fromUtf8(kCountAgainButton));
}

}  // namespace quorvale
