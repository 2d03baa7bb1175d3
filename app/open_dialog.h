// TOpenDialog: the settings of the file-open dialog and running it as Qt's
// own file dialog, modal to the main window.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QFileDialog;
class QWidget;

/// Where the dialog's frame goes: centred across the monitor and a third of
/// the way down, with divisions that truncate toward zero.
QPoint OpenDialogPosition(const QRect& monitor, const QSize& dialogFrame);

/// The dialog's settings, kept from one run to the next. Owned by the window.
class TOpenDialog : public QObject {
  Q_OBJECT

 public:
  /// The stored option set; only the dialog reads the first four, and the
  /// last two are rewritten on every OK.
  struct OpenOptions {
    bool hideReadOnly = true;
    bool enableSizing = true;
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool readOnly = false;
    bool extensionDifferent = false;
  };

  explicit TOpenDialog(QObject* owner);

  /// "description|pattern|description|pattern ..."; see ParseFilter.
  QString Filter;
  /// 1-based number of the entry selected when the dialog opens; set from
  /// the dialog on OK.
  int FilterIndex = 1;
  /// The path offered when the dialog opens; the chosen full path after OK.
  QString FileName;
  /// Empty: the dialog shows its own caption.
  QString Title;
  OpenOptions Options;

  /// FileName as the bytes of the file's name, which Run opens. Qt hands
  /// names over as text, and a name that is not valid UTF-8 does not survive
  /// the trip; when the plainly encoded path names nothing, the one entry of
  /// its folder whose name shows as the same text is taken, byte for byte.
  QByteArray FileNameBytes() const;

  QString InitialDir() const { return initialDir_; }
  /// Keeps the folder with one trailing "/" removed, unless it is "/".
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
