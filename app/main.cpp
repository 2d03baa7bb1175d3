// Entry point of the windowed program: start-up, the message loop, shutdown.
#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "quorvale/standard_descriptors.h"
#include "unit1.h"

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
  quorvale::TApplication application(argv[0]);
  application.InstallTerminationSignals();
  application.SetAppTitle(QStringLiteral("Quorvale"));
  application.CreateMainWindow(Form1);
  const int exitCode = application.RunMessageLoop();

  // Shutdown: the window with its components first, then the unit's state.
  application.ApplicationShutdown();
  FinalizeUnit1();
  return exitCode;
}
