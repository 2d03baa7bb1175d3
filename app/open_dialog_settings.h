// SPDX-License-Identifier: MIT
// The settings of the file-open dialog, kept from one run to the next, and
// running Qt's own file dialog with them, modal to the main window; with the
// rules for its filter list and its place on the screen.
#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorvale {

/// One entry of the file dialog's filter list as Qt wants it: the description
/// shown to the user and the patterns it stands for.
struct NameFilter {
  QString description;
  QStringList patterns;
  friend bool operator==(const NameFilter&, const NameFilter&) = default;
};

/// Splits a filter such as "Text (*.txt)|*.txt|All files|*.*" at every "|"
/// into description and pattern pairs. Patterns of one entry are separated by
/// ";"; "*.*" means every file and becomes "*". A trailing description without
/// a pattern is dropped.
QList<NameFilter> ParseFilter(const QString& filter);

/// The patterns of the files the counter reads besides a plain export, by
/// their names: mbox, eml, news and txt files, and every compressed file and
/// archive the count decodes (".gz", ".tgz", ".xz", ".zip", ".7z" ...).
/// Letters of either case match, as in every entry.
QStringList MailAndNewsArchivePatterns();

/// `filter` with an entry for mail and news archives (in the window's
/// language, MailAndNewsArchivePatterns as its patterns) after its first
/// entry, so that the entries before and after it stay as they are and the
/// first is still the one chosen at start. A filter without a whole entry
/// (an empty one) gets the entry alone.
QString WithMailAndNewsArchives(const QString& filter);

/// The entry as one of Qt's name filters, "description (patterns)". Shown with
/// QFileDialog::HideNameFilterDetails the user sees the description unchanged.
QString QtNameFilter(const NameFilter& entry);

/// Where the dialog's frame goes: centred across the monitor and a third of
/// the way down, with divisions that truncate toward zero.
QPoint OpenDialogPosition(const QRect& monitor, const QSize& dialogFrame);

/// Whether a typed name is a pattern ("*" or "?" in it) rather than a name.
bool IsNamePattern(const QString& typed);

/// Qt's own file dialog with the name field's rules on Enter (and Open),
/// through Qt's public interface alone: a pattern (see IsNamePattern), after a
/// folder or not, filters the list, as an entry of the filter list of its own,
/// and is never taken as a file; a name ending in "/" is never taken as a
/// file. Any other name, an existing folder's too, goes to Qt's handling.
class OpenFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit OpenFileDialog(QWidget* parent = nullptr);

  /// Applies the rules above to what the dialog would choose, then accepts
  /// or not.
  void accept() override;

 private:
  /// Lists only the files that match `patterns`.
  void filterBy(const QStringList& patterns);

  /// The filter list as the dialog was given it, once a typed pattern has
  /// been added to it; empty before.
  QStringList givenFilters_;
};

/// The dialog's settings, kept from one run to the next. Owned by the window.
class OpenDialogSettings : public QObject {
  Q_OBJECT

 public:
  /// How the dialog behaves: whether it can be resized, and whether the
  /// chosen file must exist.
  struct OpenOptions {
    bool enableSizing = true;
    bool fileMustExist = false;
  };

  /// Settings with the defaults: first filter entry, no file, no folder.
  explicit OpenDialogSettings(QObject* owner);

  /// "description|pattern|description|pattern ..."; see ParseFilter.
  QString Filter;
  /// 1-based number of the entry selected when the dialog opens; set from
  /// the dialog on OK.
  int FilterIndex = 1;
  /// The path offered when the dialog opens; the chosen full path after OK.
  QString FileName;
  /// Empty: the dialog shows its own caption.
  QString Title;
  /// How the dialog behaves.
  OpenOptions Options;

  /// FileName as the bytes of the file's name, which Run opens. Qt hands
  /// names over as text, and a name that is not valid UTF-8 does not survive
  /// the trip; when the plainly encoded path names nothing, the one entry of
  /// its folder whose name shows as the same text is taken, byte for byte.
  QByteArray FileNameBytes() const;

  /// The folder the dialog opens in when FileName names none.
  QString InitialDir() const { return initialDir_; }
  /// Sets that folder; empty leaves the choice to the dialog.
  void SetInitialDir(const QString& dir);

  /// Shows the dialog modal to `owner` and waits. True on OK, with FileName
  /// and FilterIndex read back; false on Cancel or any failure, with nothing
  /// changed. A typed name that does not exist is accepted.
  bool Execute(QWidget* owner);

  /// Configures a dialog as Execute does; for Execute and for tests.
  void Configure(QFileDialog& dialog) const;

 private:
  QString initialDir_;
};

}  // namespace quorvale
