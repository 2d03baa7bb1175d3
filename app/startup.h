// SPDX-License-Identifier: MIT
// What the windowed program does at start-up around the application object:
// the display probe, the last resort for errors outside the message loop and
// the plumbing of the termination signals.
#pragma once

#include <QByteArray>
#include <functional>

namespace quorvale {

/// Whether a display can be reached for the platform Qt would pick (X11 or
/// Wayland). Platforms that need none (offscreen, minimal, vnc ...) answer
/// true. `platform` and `x11Display` are the values of Qt's -platform and
/// -display options, which take the place of QT_QPA_PLATFORM and DISPLAY
/// when not empty. Checked before the application object exists, because Qt
/// ends the process with an abort when no platform can be started.
bool DisplayReachable(const QByteArray& platform = {}, const QByteArray& x11Display = {});

/// The last resort for an error that escapes before (or after) the message
/// loop: installed as the terminate handler, it shows the "Application Error"
/// box with the error's class, the module and module-relative address of the
/// code that raised it, and its text, then runs the shutdown set with
/// SetLastResortShutdown and exits with code 1. The stack is still that of the
/// raise when it runs, which is how it finds the address.
void InstallLastResortHandler();

/// What the last resort runs before the process ends; an empty function runs
/// nothing. The application object sets its own shutdown here while it lives.
void SetLastResortShutdown(std::function<void()> shutdown);

/// Routes SIGTERM and SIGHUP to a socket, so that the message loop can take
/// them in its own thread. Returns the socket's read end, or -1 when no socket
/// could be made (the signals then keep their action). The socket is made on
/// the first call; every call installs the handlers again. A count runs on a
/// thread of its own, which the loop stops when a signal comes.
int RouteTerminationSignals();

/// Takes one routed signal off the socket `fd` returned by
/// RouteTerminationSignals.
void TakeTerminationSignal(int fd);

/// Gives SIGTERM and SIGHUP their default action back, if they were routed.
void RestoreTerminationSignals();

}  // namespace quorvale
