// The main window: building it from its description, its keyboard and focus
// rules, and the three commands File > Open, Run and File > Exit.
#include "unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "application.h"
#include "open_dialog.h"
#include "paths.h"
#include "quorvale/run_count.h"
#include "shell_rules.h"
#include "ui_unit1.h"

QByteArray SelectedFileName;
TForm1* Form1 = nullptr;

void FinalizeUnit1() { SelectedFileName.clear(); }

namespace {

// The platform's thin-border height: the fields' sunken edge is drawn from it.
constexpr int kThinBorderHeight = 1;
// Pixels one click on a scroll bar's arrow moves the client area.
constexpr int kScrollLineStep = 8;

// One command's body, delivered to the window like any other event.
class CommandEvent : public QEvent {
 public:
  explicit CommandEvent(std::function<void()> body) : QEvent(TypeId()), body_(std::move(body)) {}
  static QEvent::Type TypeId() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  void Run() const { body_(); }

 private:
  std::function<void()> body_;
};

// A control's text changes only when the new text differs, so that setting
// the same text again keeps the caret and the selection.
void SetText(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}

// The font height as the description stores it: negative for a character
// height in pixels.
void ApplyFontHeight(QWidget* control, int height) {
  QFont font = control->font();
  font.setPixelSize(std::abs(height));
  control->setFont(font);
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  Label1 = ui_->Label1;
  Edit1 = ui_->Edit1;
  Edit2 = ui_->Edit2;
  Button1 = ui_->Button1;
  MainMenu1 = ui_->MainMenu1;
  File1 = ui_->File1;
  Open1 = ui_->Open1;
  Exit1 = ui_->Exit1;
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = property("OpenDialog1.Filter").toString();

  outerGeometry_ = property("OuterGeometry").toRect();
  move(outerGeometry_.topLeft());
  resize(outerGeometry_.size());

  for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Button1)}) {
    ApplyFontHeight(control, control->property("FontHeight").toInt());
  }
  ScaleToScreen();
  SizeLabelToCaption();
  SizeFieldToFont(Edit1);
  SizeFieldToFont(Edit2);

  for (QLineEdit* field : {Edit1, Edit2}) {
    // The selection is shown only while the field has the focus, also when
    // the whole window is inactive.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    field->setPalette(palette);
    field->installEventFilter(this);
  }
  Label1->installEventFilter(this);
  Button1->installEventFilter(this);

  AssignMenuAccessKeys();
  connect(File1, &QMenu::aboutToShow, this, &TForm1::AssignMenuAccessKeys);

  for (QScrollBar* bar : {ClientArea()->horizontalScrollBar(), ClientArea()->verticalScrollBar()}) {
    bar->setSingleStep(kScrollLineStep);
    // A dragged thumb takes effect when it is released.
    bar->setTracking(false);
  }
  UpdateScrollRange();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

QScrollArea* TForm1::ClientArea() const { return ui_->ClientArea; }

QSize TForm1::ControlsExtent() const {
  QSize extent(0, 0);
  for (const QWidget* control :
       ui_->ClientWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isHidden()) continue;
    extent =
        extent.expandedTo(QSize(control->x() + control->width(), control->y() + control->height()));
  }
  return extent;
}

void TForm1::ScaleToScreen() {
  const int designPixelsPerInch = property("PixelsPerInch").toInt();
  const int designTextHeight = property("TextHeight").toInt();
  const int pixelsPerInch = logicalDpiY();
  QFont windowFont(property("WindowFontName").toString());
  int windowFontHeight = property("WindowFontHeight").toInt();
  if (pixelsPerInch != designPixelsPerInch) {
    windowFontHeight = quorvale::MulDivRound(windowFontHeight, pixelsPerInch, designPixelsPerInch);
  }
  windowFont.setPixelSize(std::abs(windowFontHeight));
  windowTextHeight_ =
      QFontMetrics(windowFont).size(Qt::TextSingleLine, QStringLiteral("0")).height();
  if (windowTextHeight_ == designTextHeight) return;

  for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Button1)}) {
    control->setGeometry(
        quorvale::ScaleEdges(control->geometry(), windowTextHeight_, designTextHeight));
    const int fontHeight =
        quorvale::ScaleFontHeight(control->property("FontHeight").toInt(), windowTextHeight_,
                                  designTextHeight, pixelsPerInch);
    control->setProperty("FontHeight", fontHeight);
    ApplyFontHeight(control, fontHeight);
  }
}

void TForm1::SizeLabelToCaption() {
  // An empty caption is measured as one space.
  const QString caption = Label1->text().isEmpty() ? QStringLiteral(" ") : Label1->text();
  Label1->resize(
      QFontMetrics(Label1->font()).size(Qt::TextSingleLine | Qt::TextExpandTabs, caption));
  UpdateScrollRange();
}

void TForm1::SizeFieldToFont(QLineEdit* field) {
  field->resize(field->width(), QFontMetrics(field->font()).height() + 8 * kThinBorderHeight);
  UpdateScrollRange();
}

void TForm1::AssignMenuAccessKeys() {
  const auto assign = [](const QList<QAction*>& items) {
    QStringList captions;
    QList<QAction*> captioned;
    for (QAction* item : items) {
      if (item->isSeparator()) continue;
      // The caption as stored, kept apart from the shown text with its marker.
      if (!item->property("Caption").isValid()) item->setProperty("Caption", item->text());
      captions.append(item->property("Caption").toString());
      captioned.append(item);
    }
    const QStringList marked = quorvale::AssignAccessKeys(captions);
    for (qsizetype i = 0; i < captioned.size(); ++i) captioned.at(i)->setText(marked.at(i));
  };
  assign(MainMenu1->actions());
  assign(File1->actions());
}

void TForm1::UpdateScrollRange() {
  if (ui_ == nullptr || ui_->ClientWidget == nullptr) return;
  ui_->ClientWidget->setMinimumSize(ControlsExtent());
}

void TForm1::FitOuterGeometry() {
  if (!outerFitPending_ || !isVisible() || windowState() != Qt::WindowNoState) return;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  if (margins.isNull()) return;
  outerFitPending_ = false;
  resize(outerGeometry_.width() - margins.left() - margins.right(),
         outerGeometry_.height() - margins.top() - margins.bottom());
  move(outerGeometry_.topLeft());
}

void TForm1::DeliverCommand(std::function<void()> body) {
  CommandEvent command(std::move(body));
  QCoreApplication::sendEvent(this, &command);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == CommandEvent::TypeId()) {
    static_cast<CommandEvent*>(event)->Run();
    return true;
  }
  const bool result = QMainWindow::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      FitOuterGeometry();
      break;
    default:
      break;
  }
  return result;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // No question is asked and nothing is saved; closing the main window ends
  // the program.
  event->accept();
  auto* application = quorvale::TApplication::Instance();
  if (application != nullptr && application->MainWindow() == this) application->RequestTerminate();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Button1) {
    switch (event->type()) {
      case QEvent::FocusIn:
        // Enter clicks the button while it has the focus, so it is drawn as
        // the default button just then.
        Button1->setDefault(true);
        break;
      case QEvent::FocusOut:
        Button1->setDefault(false);
        break;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (isEnterKey(key->key())) {
          // Shift, Ctrl or Alt with Enter does nothing.
          return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        }
        const bool forward = key->key() == Qt::Key_Right || key->key() == Qt::Key_Down;
        const bool backward = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up;
        if (!forward && !backward) break;
        if ((modifiers & Qt::AltModifier) == 0) focusNextPrevChild(forward);
        return true;
      }
      default:
        break;
    }
    return false;
  }
  if (watched == Edit1 || watched == Edit2) {
    auto* field = static_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::FontChange) SizeFieldToFont(field);
    if (event->type() == QEvent::FocusIn) {
      // A field entered other than by the pointer shows its whole text
      // selected; coming back to an active window keeps what it had.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
          reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) {
        field->selectAll();
      }
    }
    return false;
  }
  if (watched == Label1 && event->type() == QEvent::FontChange) SizeLabelToCaption();
  return false;
}

void TForm1::Button3Click() {
  DeliverCommand([this] {
    const std::string folder = quorvale::FolderOfPath(quorvale::ProgramFilePath());
    OpenDialog1->SetInitialDir(QFile::decodeName(QByteArray::fromStdString(folder)));
    if (!OpenDialog1->Execute(this)) return;
    SelectedFileName = OpenDialog1->FileNameBytes();
    const std::string name = quorvale::NameOfPath(SelectedFileName.toStdString());
    SetText(Edit1, QFile::decodeName(QByteArray::fromStdString(name)));
    // A count on show belonged to the file chosen before.
    SetText(Edit2, QString());
  });
}

void TForm1::Button2Click() {
  DeliverCommand([this] { close(); });
}

void TForm1::ReadOld() {
  DeliverCommand([this] {
    quorvale::ReaderOptions options;
    options.standardInput = quorvale::StandardInput::WindowedProgram;
    quorvale::RunSteps steps;
    steps.opened = [this] { SetText(Edit2, QString()); };
    steps.counted = [this](std::int32_t count) { SetText(Edit2, QString::number(count)); };
    quorvale::RunCount(std::string_view(SelectedFileName.constData(),
                                        static_cast<std::size_t>(SelectedFileName.size())),
                       options, steps);
  });
}
