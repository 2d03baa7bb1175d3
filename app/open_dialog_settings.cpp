// SPDX-License-Identifier: MIT
// Running the file-open dialog: filter, initial values, placement, read-back.
#include "open_dialog_settings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>

namespace quorvale {

QList<NameFilter> ParseFilter(const QString& filter) {
  QList<NameFilter> entries;
  if (filter.isEmpty()) return entries;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    NameFilter entry;
    entry.description = parts.at(i);
    for (const QString& pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      entry.patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    entries.append(entry);
  }
  return entries;
}

QStringList MailAndNewsArchivePatterns() {
  return {// Mail and news as text.
          QStringLiteral("*.mbox"), QStringLiteral("*.eml"), QStringLiteral("*.news"),
          QStringLiteral("*.txt"),
          // Compressions, with the short names of a compressed tar.
          QStringLiteral("*.gz"), QStringLiteral("*.tgz"), QStringLiteral("*.xz"),
          QStringLiteral("*.txz"), QStringLiteral("*.lzma"), QStringLiteral("*.tlz"),
          QStringLiteral("*.zst"), QStringLiteral("*.tzst"), QStringLiteral("*.bz2"),
          QStringLiteral("*.tbz"), QStringLiteral("*.tbz2"), QStringLiteral("*.lz4"),
          QStringLiteral("*.lz"), QStringLiteral("*.Z"), QStringLiteral("*.taz"),
          // Archives.
          QStringLiteral("*.zip"), QStringLiteral("*.tar"), QStringLiteral("*.7z"),
          QStringLiteral("*.cpio"), QStringLiteral("*.ar"), QStringLiteral("*.iso"),
          QStringLiteral("*.xar"), QStringLiteral("*.cab"), QStringLiteral("*.lha"),
          QStringLiteral("*.lzh"), QStringLiteral("*.warc"), QStringLiteral("*.rar")};
}

QString WithMailAndNewsArchives(const QString& filter) {
  //: The open dialog's entry for mbox, eml and news files, compressed files
  //: and archives, between the exports and all files.
  const QString entry = OpenDialogSettings::tr("Mail and news archives") + QLatin1Char('|') +
                        MailAndNewsArchivePatterns().join(QLatin1Char(';'));
  const QStringList parts = filter.split(QLatin1Char('|'));
  if (parts.size() < 2) return entry;
  QStringList combined = parts.mid(0, 2);
  combined.append(entry);
  combined.append(parts.mid(2));
  return combined.join(QLatin1Char('|'));
}

QString QtNameFilter(const NameFilter& entry) {
  return entry.description + QLatin1String(" (") + entry.patterns.join(QLatin1Char(' ')) +
         QLatin1Char(')');
}

QPoint OpenDialogPosition(const QRect& monitor, const QSize& dialogFrame) {
  return QPoint(monitor.left() + (monitor.width() - dialogFrame.width()) / 2,
                monitor.top() + (monitor.height() - dialogFrame.height()) / 3);
}

namespace {

QMargins FrameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

// Moves the dialog to its place when it is shown, before it is mapped, so it
// never appears elsewhere first.
class DialogPlacer : public QObject {
 public:
  DialogPlacer(QWidget* owner, QObject* parent) : QObject(parent), owner_(owner) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* dialog = static_cast<QWidget*>(watched);
    QScreen* screen = owner_ != nullptr ? owner_->screen() : dialog->screen();
    if (screen == nullptr) return false;
    // Until the window manager has framed the dialog its frame is unknown;
    // it gets the same decoration as the main window. The client is placed
    // inside that frame, since a frame position means nothing to a window
    // that has none yet.
    QMargins frame = FrameMargins(dialog);
    if (frame.isNull() && owner_ != nullptr) frame = FrameMargins(owner_);
    const QSize frameSize = dialog->size().grownBy(frame);
    const QPoint framePosition = OpenDialogPosition(screen->geometry(), frameSize);
    dialog->setGeometry(QRect(framePosition + QPoint(frame.left(), frame.top()), dialog->size()));
    return false;
  }

 private:
  QWidget* owner_;
};

}  // namespace

OpenFileDialog::OpenFileDialog(QWidget* parent) : QFileDialog(parent) {}

bool IsNamePattern(const QString& typed) {
  return typed.contains(QLatin1Char('*')) || typed.contains(QLatin1Char('?'));
}

void OpenFileDialog::accept() {
  // What the name field holds, as a full path in the dialog's folder, or the
  // entry selected in the list; the folder itself when neither is there.
  const QStringList files = selectedFiles();
  if (files.isEmpty()) {
    QFileDialog::accept();
    return;
  }
  const QString path = files.first();
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  if (IsNamePattern(name)) {
    // A pattern, after a folder or not, filters the list of that folder.
    const QString folder = path.left(slash + 1);
    if (!QFileInfo(folder).isDir()) return;
    setDirectory(folder);
    filterBy(name.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    return;
  }
  // A name ending in "/" names a folder, which does not exist; never a file.
  // An existing folder is entered by Qt's own handling.
  if (path.endsWith(QLatin1Char('/')) && !QFileInfo(path).isDir()) return;
  QFileDialog::accept();
}

void OpenFileDialog::filterBy(const QStringList& patterns) {
  // The typed patterns become the selected entry of the filter list, after
  // the entries the dialog was given, which stay there to choose again.
  if (givenFilters_.isEmpty()) givenFilters_ = nameFilters();
  const QString typed = patterns.join(QLatin1Char(' '));
  QStringList filters = givenFilters_;
  if (!filters.contains(typed)) filters.append(typed);
  setNameFilters(filters);
  selectNameFilter(typed);
}

OpenDialogSettings::OpenDialogSettings(QObject* owner) : QObject(owner) {
  setObjectName(QStringLiteral("openDialog"));
}

void OpenDialogSettings::SetInitialDir(const QString& dir) { initialDir_ = dir; }

void OpenDialogSettings::Configure(QFileDialog& dialog) const {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The filter's descriptions are shown as they stand, without Qt's pattern
  // list after them.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Neither the file nor its folder has to exist.
  dialog.setFileMode(Options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setSizeGripEnabled(Options.enableSizing);
  dialog.setWindowTitle(Title.isEmpty() ? QFileDialog::tr("Open") : Title);
  // Patterns match letters of either case: "NEWS.TXT" is listed under "*.txt".
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

  QStringList nameFilters;
  for (const NameFilter& entry : ParseFilter(Filter)) {
    nameFilters.append(QtNameFilter(entry));
  }
  if (!nameFilters.isEmpty()) {
    dialog.setNameFilters(nameFilters);
    if (FilterIndex >= 1 && FilterIndex <= nameFilters.size()) {
      dialog.selectNameFilter(nameFilters.at(FilterIndex - 1));
    }
  }
  if (!initialDir_.isEmpty()) dialog.setDirectory(initialDir_);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
}

bool OpenDialogSettings::Execute(QWidget* owner) {
  // The window active before the dialog is active again after it, whatever
  // the window manager does.
  const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  const auto reactivate = qScopeGuard([&previouslyActive] {
    if (previouslyActive) previouslyActive->activateWindow();
  });
  OpenFileDialog dialog(owner);
  Configure(dialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  DialogPlacer placer(owner, &dialog);
  dialog.installEventFilter(&placer);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return false;

  FileName = files.first();
  // With the pattern lists hidden the dialog names the selected filter by its
  // description alone.
  const QString selected = dialog.selectedNameFilter();
  const QList<NameFilter> entries = ParseFilter(Filter);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (selected == entries.at(i).description || selected == QtNameFilter(entries.at(i))) {
      FilterIndex = static_cast<int>(i) + 1;
      break;
    }
  }
  return true;
}

QByteArray OpenDialogSettings::FileNameBytes() const {
  const QByteArray encoded = QFile::encodeName(FileName);
  struct stat info {};
  if (::lstat(encoded.constData(), &info) == 0) return encoded;
  const qsizetype slash = encoded.lastIndexOf('/');
  const QByteArray folder = slash < 0    ? QByteArrayLiteral(".")
                            : slash == 0 ? QByteArrayLiteral("/")
                                         : encoded.left(slash);
  const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
  DIR* const entries = ::opendir(folder.constData());
  if (entries == nullptr) return encoded;
  QByteArray found;
  int matches = 0;
  while (const dirent* entry = ::readdir(entries)) {
    if (QFile::decodeName(entry->d_name) != name) continue;
    found = entry->d_name;
    ++matches;
  }
  ::closedir(entries);
  // None, or several that show alike: the name cannot be told, and Run says so.
  if (matches != 1) return encoded;
  return encoded.left(slash + 1) + found;
}

}  // namespace quorvale
