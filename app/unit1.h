// Unit1: the main window TForm1 with its components and its three commands,
// and SelectedFileName, the file chosen with File > Open.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QRect>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class TOpenDialog;

namespace Ui {
class TForm1;
}

/// The full path last chosen with File > Open, as the bytes of the file's
/// name (never converted); empty at start, written only by File > Open, read
/// only by Run, emptied by FinalizeUnit1 after the window is gone.
extern QByteArray SelectedFileName;

/// The program's one window; null until CreateMainWindow and after shutdown.
class TForm1;
extern TForm1* Form1;

/// The unit's finalisation at shutdown: empties SelectedFileName.
void FinalizeUnit1();

/// The main window, built hidden from its description (unit1.ui), scaled to
/// the screen. Its components are owned by it; the fields only refer to them.
class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TOpenDialog* OpenDialog1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QAction* Open1 = nullptr;
  QAction* Exit1 = nullptr;
  QPushButton* Button1 = nullptr;

  /// The client area below the menu bar, which scrolls when it is smaller
  /// than the controls' extent.
  QScrollArea* ClientArea() const;
  /// The greatest right and bottom edges of the visible controls: the
  /// scroll ranges.
  QSize ControlsExtent() const;
  /// H of the scaling rule: the height of "0" in the window font.
  int WindowTextHeight() const { return windowTextHeight_; }

 public slots:
  /// Run: counts the posts of SelectedFileName (standard input when empty)
  /// and shows the number in Edit2.
  void ReadOld();
  /// File > Exit: the window's ordinary close, which ends the program.
  void Button2Click();
  /// File > Open: chooses the file to count.
  void Button3Click();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs a command's body inside a delivery of its own to this window, so
  // that an error it raises reaches the application's error boundary without
  // crossing the toolkit's signal dispatch.
  void DeliverCommand(std::function<void()> body);
  void ScaleToScreen();
  void SizeLabelToCaption();
  void SizeFieldToFont(QLineEdit* field);
  void AssignMenuAccessKeys();
  void UpdateScrollRange();
  void FitOuterGeometry();

  std::unique_ptr<Ui::TForm1> ui_;
  QRect outerGeometry_;
  int windowTextHeight_ = 0;
  // Until the window manager has framed the window, its outer size is not
  // known; it is fitted to outerGeometry_ once the frame is there.
  bool outerFitPending_ = true;
};
