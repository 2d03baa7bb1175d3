// SPDX-License-Identifier: MIT
// Running a piece of work inside the application's error boundary, as a
// delivery of its own, so that an error it raises is reported and the message
// loop goes on.
#pragma once

#include <QEvent>
#include <functional>

class QObject;

namespace quorvale {

/// One piece of work delivered like any other event. The application's
/// notify() runs it inside its error boundary; no receiver handles it itself.
class CommandEvent : public QEvent {
 public:
  /// An event that runs `body` when the application delivers it.
  explicit CommandEvent(std::function<void()> body);

  /// The event type, registered with Qt once per process.
  static QEvent::Type TypeId();

  /// Runs the work; what it raises goes on to the caller.
  void Run() const { body_(); }

 private:
  std::function<void()> body_;
};

/// Runs `body` at once, in a delivery of its own addressed to `receiver`, so
/// that an error it raises reaches the application's error boundary without
/// crossing the toolkit's signal dispatch. Returns when the body has run or
/// its error has been reported. Needs the program's application object.
void RunInErrorBoundary(QObject* receiver, std::function<void()> body);

}  // namespace quorvale
