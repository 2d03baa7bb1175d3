// SPDX-License-Identifier: MIT
// Entry point of the windowed program: start-up, the message loop, shutdown.
#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "main_window.h"
#include "quorvale/standard_descriptors.h"
#include "startup.h"

int main(int /*argc*/, char** argv) {
  // A closed standard input must not lend its number to the toolkit's own
  // descriptors, which Run would then read.
  quorvale::ReserveStandardDescriptors();
  // Qt ends the process with an abort when it cannot reach a display; say so
  // plainly instead.
  if (!quorvale::DisplayReachable()) {
    std::fputs("quorvale: cannot open a display (no X server or Wayland compositor is reachable)\n",
               stderr);
    return EXIT_FAILURE;
  }
  // An error that escapes before the loop runs (or after it) ends here.
  quorvale::InstallLastResortHandler();

  // The command line is ignored: Qt gets the program's name and nothing else.
  quorvale::QuorvaleApplication application(argv[0]);
  application.InstallTerminationSignals();
  application.SetAppTitle(QStringLiteral("Quorvale"));
  quorvale::MainWindow* window = nullptr;
  application.CreateMainWindow(window);
  const int exitCode = application.RunMessageLoop();

  // Shutdown: the window with its components and its chosen file.
  application.ApplicationShutdown();
  return exitCode;
}
