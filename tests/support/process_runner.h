// SPDX-License-Identifier: MIT
// Runs a program, or a piece of a test, in a child process and collects what
// it shows or how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvale::test {

/// Where the child's standard output goes.
enum class StandardOutput {
  Pipe,     // collected into ProcessResult::out
  DevFull,  // every write fails with ENOSPC
  Closed,   // descriptor 1 is closed
};

/// How to run the child. With neither `input` nor `inputFile`, its standard
/// input is an empty pipe.
struct ProcessOptions {
  std::string input = {};      // fed to standard input through a pipe
  std::string inputFile = {};  // opened as standard input instead, when not empty
  StandardOutput output = StandardOutput::Pipe;
  std::string workingFolder = {};  // empty: the caller's
  std::string argv0 = {};          // empty: the program's file name
  // Run as user and group 65534 when started as root, so that file modes
  // hold; a child that cannot switch exits with kCannotDropPrivileges.
  bool asOrdinaryUser = false;
};

/// The exit status of a child that could not become an ordinary user.
inline constexpr int kCannotDropPrivileges = 125;

/// What the child did.
struct ProcessResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::string failure;  // why the child could not be run; empty when it ran
};

/// Runs `program` with `args` (argv[0] not included) to its end, feeding its
/// standard input and collecting standard output and error at the same time,
/// so that no pipe can stall either side. A child that stops reading early is
/// not an error. The program is opened before any change of identity, so an
/// ordinary user needs no search permission on the folders leading to it.
/// Ignores SIGPIPE in the caller for good.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

/// The exit status of a forked child whose body returned.
inline constexpr int kBodyReturned = 3;

/// Runs `body` in a forked child, which exits with kBodyReturned when body
/// returns, for what must not touch the caller's process (a limit, a
/// signal's action, a fatal signal). Returns the child's wait status, or -1
/// when it could not be forked or waited for.
int WaitStatusOfChild(const std::function<void()>& body);

}  // namespace quorvale::test
