// SPDX-License-Identifier: MIT
// A long count on the window's thread: busy cursor, paced event passes, the
// end on a termination request.
#include "long_count.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

#include "application.h"
#include "quorvale/errors.h"
#include "startup.h"

namespace quorvale {

bool IsUserInputEvent(int type) noexcept {
  switch (static_cast<QEvent::Type>(type)) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

LongCount::LongCount(QuorvaleApplication& application) : application_(application) {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  application_.SetUserInputHeld(true);
  sinceEvents_.start();
}

LongCount::~LongCount() {
  application_.SetUserInputHeld(false);
  QApplication::restoreOverrideCursor();
}

ProgressHook LongCount::Hook() {
  return [this] { Progress(); };
}

void LongCount::Progress() {
  // A signal that interrupted a blocked open or read must end the count now,
  // not at the next interval: the call would block again.
  const bool signalWaiting = TerminationSignalPending();
  if (signalWaiting || sinceEvents_.hasExpired(kEventInterval.count())) {
    // All events: X counts the window manager's close among user input, and
    // input it holds back is taken up again only when further events come.
    // The application drops the user's own input instead.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ++eventPasses_;
    sinceEvents_.start();
  }
  if (signalWaiting && !application_.TerminateRequested()) application_.RequestTerminate();
  if (application_.TerminateRequested()) throw EAbort();
}

}  // namespace quorvale
