// SPDX-License-Identifier: MIT
// Entry point of the windowed program: the command line, start-up, the
// message loop, shutdown.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "application.h"
#include "command_line.h"
#include "main_window.h"
#include "paths.h"
#include "quorvale/option_parser.h"
#include "quorvale/program_output.h"
#include "quorvale/standard_descriptors.h"
#include "startup.h"
#include "translations.h"

namespace {

constexpr std::string_view kProgram = "quorvale";
constexpr int kExitUsage = 2;

// Prints the text that --help or --version asked for; output that cannot be
// written is an error, as with the counter.
int PrintAndExit(std::string_view text) {
  quorvale::DescriptorOutput standardOutput(STDOUT_FILENO);
  if (standardOutput.Write(text)) return EXIT_SUCCESS;
  quorvale::DescriptorOutput(STDERR_FILENO)
      .Write(quorvale::WriteErrorText(kProgram, standardOutput.Error()));
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard input must not lend its number to the toolkit's own
  // descriptors, which Run would then read.
  quorvale::ReserveStandardDescriptors();
  // Read before anything of Qt's GUI exists: --help and --version need no
  // display.
  const quorvale::CommandLine commandLine = quorvale::ParseCommandLine(
      quorvale::ArgumentsOf(argc, argv), QByteArray::fromStdString(quorvale::CurrentDirectory()),
      std::getenv("POSIXLY_CORRECT") != nullptr);
  switch (commandLine.action) {
    case quorvale::CommandLine::Action::Help:
      return PrintAndExit(quorvale::HelpText());
    case quorvale::CommandLine::Action::Version:
      return PrintAndExit(quorvale::VersionText(kProgram));
    case quorvale::CommandLine::Action::UsageError:
      quorvale::DescriptorOutput(STDERR_FILENO)
          .Write(quorvale::UsageErrorText(kProgram, commandLine.error));
      return kExitUsage;
    case quorvale::CommandLine::Action::Start:
      break;
  }
  // Qt ends the process with an abort when it cannot reach a display; say so
  // plainly instead.
  if (!quorvale::DisplayReachable(quorvale::QtOptionValue(commandLine, "-platform"),
                                  quorvale::QtOptionValue(commandLine, "-display"))) {
    quorvale::DescriptorOutput(STDERR_FILENO)
        .Write(
            "quorvale: cannot open a display (no X server or Wayland compositor is reachable)\n");
    return EXIT_FAILURE;
  }
  // An error that escapes before the loop runs (or after it) ends here.
  quorvale::InstallLastResortHandler();

  quorvale::QuorvaleApplication application(argv[0], commandLine.qtArguments);
  application.InstallTerminationSignals();
  // The user's language, before the window takes its texts.
  quorvale::InstallSystemTranslations();
  application.SetAppTitle(QStringLiteral("Quorvale"));
  quorvale::MainWindow* window = nullptr;
  application.CreateMainWindow(window);
  window->startWith(commandLine);
  const int exitCode = application.RunMessageLoop();

  // Shutdown: the window with its components and its chosen file.
  application.ApplicationShutdown();
  return exitCode;
}
