// SPDX-License-Identifier: MIT
// The main window's three commands: File > Open, Run and File > Exit, each
// run inside the application's error boundary.
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <cstdint>
#include <string>
#include <string_view>

#include "application.h"
#include "error_boundary.h"
#include "long_count.h"
#include "main_window.h"
#include "open_dialog_settings.h"
#include "paths.h"
#include "quorvale/run_count.h"

namespace quorvale {

namespace {

// A control's text changes only when the new text differs, so that setting
// the same text again keeps the caret and the selection.
void SetText(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}

}  // namespace

void MainWindow::openFile() {
  RunInErrorBoundary(this, [this] {
    const std::string folder = FolderOfPath(ProgramFilePath());
    openDialog->SetInitialDir(QFile::decodeName(QByteArray::fromStdString(folder)));
    if (!openDialog->Execute(this)) return;
    selectedFileName_ = openDialog->FileNameBytes();
    const std::string name = NameOfPath(selectedFileName_.toStdString());
    SetText(fileNameField, QFile::decodeName(QByteArray::fromStdString(name)));
    // A long name shows its beginning.
    ShowFromStart(fileNameField);
    // A count on show belonged to the file chosen before.
    SetText(countField, QString());
  });
}

void MainWindow::quit() {
  RunInErrorBoundary(this, [this] { close(); });
}

void MainWindow::countPosts() {
  // A count lets events through while it runs; none of them may start another.
  if (counting_) return;
  RunInErrorBoundary(this, [this] {
    counting_ = true;
    const auto done = qScopeGuard([this] { counting_ = false; });
    LongCount longCount(*QuorvaleApplication::Instance());
    ReaderOptions options;
    options.standardInput = StandardInput::WindowedProgram;
    options.onProgress = longCount.Hook();
    RunSteps steps;
    steps.opened = [this] { SetText(countField, QString()); };
    steps.counted = [this](std::int32_t count) { SetText(countField, QString::number(count)); };
    RunCount(std::string_view(selectedFileName_.constData(),
                              static_cast<std::size_t>(selectedFileName_.size())),
             options, steps);
  });
}

}  // namespace quorvale
