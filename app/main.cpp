// SPDX-License-Identifier: MIT
// Entry point of the windowed program: the command line, start-up, the
// message loop, shutdown.
#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "command_line.h"
#include "main_window.h"
#include "paths.h"
#include "quorvale/standard_descriptors.h"
#include "startup.h"

namespace {

constexpr int kExitUsage = 2;

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard input must not lend its number to the toolkit's own
  // descriptors, which Run would then read.
  quorvale::ReserveStandardDescriptors();
  // Read before anything of Qt's GUI exists: --help and --version need no
  // display.
  const quorvale::CommandLine commandLine = quorvale::ParseCommandLine(
      quorvale::ArgumentsOf(argc, argv), QByteArray::fromStdString(quorvale::CurrentDirectory()));
  switch (commandLine.action) {
    case quorvale::CommandLine::Action::Help:
      Print(stdout, quorvale::HelpText());
      return EXIT_SUCCESS;
    case quorvale::CommandLine::Action::Version:
      Print(stdout, quorvale::VersionText());
      return EXIT_SUCCESS;
    case quorvale::CommandLine::Action::UsageError:
      Print(stderr, QStringLiteral("quorvale: %1\nTry 'quorvale --help' for more information.\n")
                        .arg(commandLine.error));
      return kExitUsage;
    case quorvale::CommandLine::Action::Start:
      break;
  }
  // Qt ends the process with an abort when it cannot reach a display; say so
  // plainly instead.
  if (!quorvale::DisplayReachable()) {
    std::fputs("quorvale: cannot open a display (no X server or Wayland compositor is reachable)\n",
               stderr);
    return EXIT_FAILURE;
  }
  // An error that escapes before the loop runs (or after it) ends here.
  quorvale::InstallLastResortHandler();

  // Qt gets the program's name alone: the command line has been read above.
  quorvale::QuorvaleApplication application(argv[0]);
  application.InstallTerminationSignals();
  application.SetAppTitle(QStringLiteral("Quorvale"));
  quorvale::MainWindow* window = nullptr;
  application.CreateMainWindow(window);
  window->startWith(commandLine);
  const int exitCode = application.RunMessageLoop();

  // Shutdown: the window with its components and its chosen file.
  application.ApplicationShutdown();
  return exitCode;
}
