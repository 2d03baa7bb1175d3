// SPDX-License-Identifier: MIT
// Running a piece of work inside the application's error boundary.
#include "error_boundary.h"

#include <QCoreApplication>
#include <utility>

namespace quorvale {

CommandEvent::CommandEvent(std::function<void()> body) : QEvent(TypeId()), body_(std::move(body)) {}

QEvent::Type CommandEvent::TypeId() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void RunInErrorBoundary(QObject* receiver, std::function<void()> body) {
  CommandEvent command(std::move(body));
  QCoreApplication::sendEvent(receiver, &command);
}

}  // namespace quorvale
