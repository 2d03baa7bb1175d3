// SPDX-License-Identifier: MIT
// The watchers that re-apply a control's readable background whenever its
// palette or the application's changes, and an area's own background
// whenever a style takes it away.
#include "readable_colours.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <array>

#include "contrast.h"

namespace quorvale {

namespace {

// The groups in which the controls' text colours are fixed; no control of the
// window is ever disabled.
constexpr std::array<QPalette::ColorGroup, 2> kFixedGroups = {QPalette::Active, QPalette::Inactive};

class TextColourKeeper : public QObject {
 public:
  TextColourKeeper(QWidget* control, const FixedTextColour& rule)
      : QObject(control), control_(control), rule_(rule) {
    for (std::size_t i = 0; i < kFixedGroups.size(); ++i) {
      fixed_[i] = control->palette().color(kFixedGroups[i], rule.text);
    }
    control->installEventFilter(this);
    // A new application palette reaches the top-level windows, which hand it
    // down to their controls.
    window_ = control->window();
    if (window_ != control) window_->installEventFilter(this);
    Apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_ && event->type() == QEvent::PaletteChange) Apply();
    // The palette is resolved after this filter has seen the event; and where
    // the control holds a background of its own, a theme that changes only
    // that colour sends the control no PaletteChange at all.
    if ((watched == control_ || watched == window_) &&
        event->type() == QEvent::ApplicationPaletteChange) {
      QMetaObject::invokeMethod(
          this, [this] { Apply(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Apply() {
    // Setting the palette below sends the control a PaletteChange of its own.
    if (applying_) return;
    applying_ = true;
    // With only its text colour of its own, the control shows what the theme
    // and its parents give it.
    QPalette own = control_->palette();
    own.setResolveMask(0);
    for (std::size_t i = 0; i < kFixedGroups.size(); ++i) {
      own.setColor(kFixedGroups[i], rule_.text, fixed_[i]);
    }
    control_->setPalette(own);
    const QPalette themed = control_->palette();
    for (std::size_t i = 0; i < kFixedGroups.size(); ++i) {
      const QPalette::ColorGroup group = kFixedGroups[i];
      const QColor theirs = themed.color(group, rule_.background);
      const QColor background = ReadableBackground(fixed_[i], theirs, rule_.classic);
      if (background != theirs) own.setColor(group, rule_.background, background);
      if (rule_.selectionOnlyWithFocus && group == QPalette::Inactive) {
        own.setColor(group, QPalette::Highlight, background);
        own.setColor(group, QPalette::HighlightedText, fixed_[i]);
      }
    }
    control_->setPalette(own);
    KeepFaceReadable();
    applying_ = false;
  }

  // Some styles paint a control's face in colours of their own, whatever its
  // palette holds (Adwaita-Dark's push buttons): measured on a picture of the
  // control, such a face that leaves the text unreadable is handed to Fusion,
  // which paints it from the palette above.
  void KeepFaceReadable() {
    if (ownStyle_ != nullptr && control_->style() == ownStyle_) return;
    if (control_->size().isEmpty()) return;
    const QColor text = fixed_[0];
    if (PaintedContrast(control_->grab().toImage(), text) >= kMinimumContrast) return;
    ownStyle_ = QStyleFactory::create(QStringLiteral("Fusion"));
    if (ownStyle_ == nullptr) return;
    ownStyle_->setParent(this);
    control_->setStyle(ownStyle_);
  }

  QWidget* control_;
  QWidget* window_ = nullptr;
  FixedTextColour rule_;
  std::array<QColor, kFixedGroups.size()> fixed_;
  bool applying_ = false;
  // The style the control was handed because the application's painted its
  // face unreadable; null while the application's style serves.
  QPointer<QStyle> ownStyle_;
};

class BackgroundKeeper : public QObject {
 public:
  explicit BackgroundKeeper(QWidget* area) : QObject(area), area_(area) {
    area->installEventFilter(this);
    area->setAutoFillBackground(true);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != area_) return false;
    switch (event->type()) {
      case QEvent::Polish:
      case QEvent::StyleChange:
      case QEvent::ParentChange:
      case QEvent::Show:
        // A scroll area's style polishes the area after these events too,
        // or before them for the scroll area; the fill is set again once the
        // polishing is done.
        QMetaObject::invokeMethod(
            this, [this] { area_->setAutoFillBackground(true); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* area_;
};

}  // namespace

void KeepTextReadable(QWidget* control, const FixedTextColour& rule) {
  new TextColourKeeper(control, rule);
}

void KeepBackgroundFilled(QWidget* area) { new BackgroundKeeper(area); }

}  // namespace quorvale
