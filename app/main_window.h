// SPDX-License-Identifier: MIT
// The program's one window: built from its description (main_window.ui),
// scaled to the screen, with its keyboard and focus rules, its scrolling
// client area, colours kept readable in any theme, the rules of the Options
// menu, the commands File > Open, Run, File > Exit and Help > About, and how
// a long count shows its progress and is cancelled.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quorvale/byte_rules.h"
#include "quorvale/reader_options.h"
#include "quorvale/rule_notes.h"

class QAction;
class QLabel;
class QPushButton;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace quorvale {

struct CommandLine;
class LongCount;
class OpenDialogSettings;
struct ReadProgress;
struct SourceTotal;

/// The main window, built hidden from its description and scaled to the
/// screen. Its components are its own: a test or a tool finds a control by
/// its object name (findChild), as the description names them ("countField",
/// "runButton", "unixLineEndsAction" ...), and the window's own ones as
/// "openDialog", "runAction", "cancelAction" and "progressBar".
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  /// Builds the window, hidden, with nothing chosen and nothing counted.
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The full path Run counts, as the bytes of the file's name (never
  /// converted); empty, meaning standard input, until File > Open sets it.
  /// For several files, the first of them.
  QByteArray selectedFileName() const {
    return selectedPaths_.empty() ? QByteArray() : selectedPaths_.front();
  }
  /// Sets the one file Run counts, as File > Open does after OK.
  void setSelectedFileName(const QByteArray& path);
  /// Whether Run counts a folder or several files: the total over every
  /// file below or given.
  bool countsSeveral() const { return countsSeveral_; }

  /// The rules the Options menu shows checked; Run counts with them as they
  /// are when it starts.
  CountRules countRules() const;
  /// Checks the Options menu's items as `rules` says, as the command line
  /// does at start-up.
  void setCountRules(CountRules rules);

  /// The client area below the menu bar, which scrolls when it is smaller
  /// than the controls' extent.
  QScrollArea* ClientArea() const;
  /// The greatest right and bottom edges of the visible controls: the
  /// scroll ranges.
  QSize ControlsExtent() const;
  /// H of the scaling rule: the height of "0" in the window font.
  int WindowTextHeight() const { return windowTextHeight_; }

  /// Whether Run counts now. Meanwhile the window is busy to assistive
  /// technology, File > Open, the Options menu's items and drops wait for
  /// the count's end, and Escape cancels it.
  bool isCounting() const { return counting_; }

  /// Sets the window up as the command line asks, before it shows: the
  /// Options menu's items as its rules say, its memory limit for every count
  /// from then on, and its file, if any, chosen as chooseFile does.
  void startWith(const CommandLine& commandLine);

  /// Chooses `path`, a full path as the bytes of the file's name, as File >
  /// Open does on OK: Run counts it, the file-name field shows its name
  /// without the folder, the count field is emptied, and the dialog next
  /// offers the file in its folder. For the command line and a drop.
  void chooseFile(const QByteArray& path);
  /// Chooses several paths at once, or a folder, as File > Open Folder, a
  /// drop and the command line do: Run counts the total over every file
  /// given and every file below a folder given, as `quorvale-count -r
  /// --total` counts it; the file-name field names the folder, or says how
  /// many files. A single path that is not a folder is chosen as chooseFile
  /// chooses it.
  void chooseSources(const std::vector<QByteArray>& paths);

 public slots:
  /// File > Open: chooses the file to count in the dialog, which first opens
  /// in the current folder and then in the folder of the file last chosen;
  /// Cancel changes nothing.
  void openFile();
  /// File > Open Folder: chooses a folder in the dialog, whose files Run
  /// counts as chooseSources does; Cancel changes nothing.
  void openFolder();
  /// The note line's button: counts again with the rule it names added to
  /// the Options menu's.
  void countWithNotedRule();
  /// Run: counts the posts of the selected file (standard input when none is
  /// selected), or the total of the folder or files chosen, with the rules of
  /// the Options menu and shows the number in the count field; a failure is
  /// shown in an error box that names the source and the cause. When another
  /// rule would count more, the note line under the controls says how many
  /// and offers to count again with it; a count of 0 that another rule would
  /// not leave at 0 is explained in an information box, which for a source a
  /// second Run can read again offers a button for each such rule. Files of
  /// several that could not be counted are listed in a box after the total of
  /// the others. A second Run on a standard input an earlier one read says so
  /// and counts nothing. While a count runs it cancels the count once its
  /// progress shows, else does nothing.
  void countPosts();
  /// Cancel: stops the count in progress where it stands and closes its
  /// source; the count field stays empty and no box shows. Does nothing when
  /// no count runs.
  void cancelCount();
  /// File > Exit: the window's ordinary close, which ends the program.
  void quit();
  /// Help > About Quorvale: the box with the program's name, version, purpose
  /// and licence.
  void about();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  /// Takes a drag that carries local files or folders only.
  void dragEnterEvent(QDragEnterEvent* event) override;
  /// Chooses the dropped files and folders as chooseSources does.
  void dropEvent(QDropEvent* event) override;

 private:
  // Geometry (window_geometry.cpp).
  void ApplyStoredFonts();
  void ScaleToScreen();
  void SizeLabelToCaption();
  void SizeFieldToFont(QLineEdit* field);
  void SetUpScrolling();
  void UpdateScrollRange();
  void FitOuterGeometry();
  void FitToFonts();
  QSize StoredClientSize() const;
  QSize SizeForFonts() const;
  // Keys and focus (window_keys.cpp).
  void SetUpKeysAndFocus();
  void AssignMenuAccessKeys();
  void SetStandardKeys();
  void ShowFromStart(QLineEdit* field);
  void RestoreLostFocus();
  // The window itself (main_window.cpp) and its commands (window_commands.cpp).
  void SetUpCountFeedback();
  void KeepColoursReadable();
  std::optional<CountRules> CountSelection(const std::vector<QByteArray>& paths, bool several);
  void ShowRuleNote(const std::vector<RuleNote>& notes, CountRules chosen, const RuleCounts& counts,
                    bool canCountAgain);
  void HideRuleNote();
  void SetUpRuleNote();
  void ShowFailures(const SourceTotal& total);
  void ShowCount(const QString& count);
  void BeginCountFeedback(LongCount& count, const ReadProgress& progress);
  void EndCountFeedback();
  void ShowCountProgress();
  void UpdateCountProgress();

  std::unique_ptr<Ui::MainWindow> ui_;
  // The settings File > Open runs the dialog with, kept between runs.
  OpenDialogSettings* openDialog_ = nullptr;
  // Run's keys, F5 and Ctrl+R, wherever the focus is in the window; off
  // while a count runs.
  QAction* runAction_ = nullptr;
  // Escape while a count runs: cancels it.
  QAction* cancelAction_ = nullptr;
  // How far a count has come: the share of the source's size read, or a
  // busy indicator for a source of unknown size. Shown below the controls,
  // the window growing by its height, only while a count that has lasted
  // half a second runs.
  QProgressBar* progressBar_ = nullptr;
  // The paths Run counts: none for standard input, one file, or with
  // countsSeveral_ a folder or several files.
  std::vector<QByteArray> selectedPaths_;
  bool countsSeveral_ = false;
  // What became of standard input: a Run that read from it, to its end or
  // until Cancel, leaves nothing a second Run could count.
  enum class StandardInputState { kUnread, kReadToEnd, kCutByCancel };
  StandardInputState standardInput_ = StandardInputState::kUnread;
  // The note line under the controls: what another rule would count, and a
  // button that counts again with it; shown after a count, the window
  // growing by its height.
  QWidget* ruleNotePanel_ = nullptr;
  QLabel* ruleNote_ = nullptr;
  QPushButton* ruleNoteButton_ = nullptr;
  CountRules notedRules_;
  int grownForNote_ = 0;
  // How much wider the window became for the note's button.
  int widenedForNote_ = 0;
  QRect outerGeometry_;
  int windowTextHeight_ = 0;
  // Until the window manager has framed the window, its outer size is not
  // known; it is fitted to outerGeometry_ once the frame is there.
  bool outerFitPending_ = true;
  // What a field had selected when the menu or another window took the focus,
  // until the field gets the focus back or its text changes.
  struct KeptSelection {
    int start = 0;
    int length = 0;
    int cursor = 0;
  };
  QHash<const QObject*, KeptSelection> keptSelections_;
  // The control that had the focus last: it gets it back when a menu leaves
  // the window with none.
  QPointer<QWidget> lastFocused_;
  // What each decoder of a count may use; only the command line sets it.
  std::uint64_t memoryLimit_ = ReaderOptions{}.memoryLimit;
  // True while Run counts; a second Run meanwhile does nothing.
  bool counting_ = false;
  // The count in progress and how far it has come, while counting_.
  LongCount* longCount_ = nullptr;
  const ReadProgress* countProgress_ = nullptr;
  // Starts the progress's display once a count has lasted half a second.
  QTimer* progressDelay_ = nullptr;
  // Brings the progress bar up to date while it shows.
  QTimer* progressUpdate_ = nullptr;
  // Whether the progress bar shows, and Run reads "Cancel".
  bool progressShown_ = false;
  // What the window grew by to show the progress bar.
  int grownForProgress_ = 0;
  // Run's caption as the description has it and its tooltip, shown again
  // after a count.
  QString runCaption_;
  QString runTip_;
};

}  // namespace quorvale
