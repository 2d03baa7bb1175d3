// SPDX-License-Identifier: MIT
// fork and exec with pipes on all three standard descriptors, polled together.
#include "process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace quorvale::test {
namespace {

// Runs a program with its standard descriptors redirected, or a function in a forked child, and
// waits for the end. RunProcess opens every descriptor before the fork, StartChild puts them in
// place and executes the program, and Exchange moves the data in the parent until the pipes are
// done; only then is the child waited for. Descriptors are opened close-on-exec, so the program
// does not inherit the spare pipe ends, which would hold back an end of file.
constexpr uid_t kNobody = 65534;
// Reaches the caller as an ordinary exit status with `failure` left empty, so a program that
// itself exits with 127 looks the same.
constexpr int kChildSetupFailed = 127;

// Filled in before the fork, so that the child has nothing left to allocate or work out.
struct ChildSetup {
  char* const* argv;
  int in;
  int out;  // -1: close descriptor 1
  int err;
  int binary;
  const char* workingFolder;  // nullptr: stay
  bool asOrdinaryUser;
};

// Runs between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartChild(const ChildSetup& setup) {
  // An ignored signal stays ignored across exec, so the caller's SIG_IGN would otherwise pass to
  // the program.
  signal(SIGPIPE, SIG_DFL);
  if (dup2(setup.in, STDIN_FILENO) < 0 || dup2(setup.err, STDERR_FILENO) < 0) {
    _exit(kChildSetupFailed);
  }
  if (setup.out < 0) {
    close(STDOUT_FILENO);
  } else if (dup2(setup.out, STDOUT_FILENO) < 0) {
    _exit(kChildSetupFailed);
  }
  // Entered before the change of user, so the folder is opened up by the caller's rights, not by
  // those of user 65534.
  if (setup.workingFolder != nullptr && chdir(setup.workingFolder) != 0) _exit(kChildSetupFailed);
  if (setup.asOrdinaryUser && geteuid() == 0) {
    // The groups go first: once setuid has given up root, the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      _exit(kCannotDropPrivileges);
    }
  }
  // Returns only on failure. _exit then skips the exit handlers and the stdio buffers copied from
  // the parent, which would otherwise be written twice.
  fexecve(setup.binary, setup.argv, environ);
  _exit(kChildSetupFailed);
}

// Reads errno, so call it before anything else can change it.
std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void CloseAll(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

// Feeds `input` to `inFd` and drains `outFd` and `errFd` into the result
// until all three are done; closes them.
void Exchange(std::string_view input, int inFd, int outFd, int errFd, ProcessResult& result) {
  // With nothing to send, closing the pipe at once gives the child its end of file.
  if (input.empty() && inFd >= 0) {
    close(inFd);
    inFd = -1;
  }
  std::string* sinks[] = {&result.out, &result.err};
  int fds[] = {outFd, errFd};
  while (inFd >= 0 || fds[0] >= 0 || fds[1] >= 0) {
    // poll skips negative descriptors, so a finished stream keeps its slot as -1.
    pollfd polled[3] = {{inFd, POLLOUT, 0}, {fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(polled, 3, -1) < 0) {
      if (errno == EINTR) continue;
      result.failure = Failure("poll");
      break;
    }
    // Any event counts, not just POLLOUT: when the reader has gone, poll reports an error, and the
    // write must fail for the pipe to be closed here.
    if (inFd >= 0 && polled[0].revents != 0) {
      const ssize_t written = write(inFd, input.data(), input.size());
      if (written > 0) input.remove_prefix(static_cast<std::size_t>(written));
      // A child that stops reading early closes the pipe; that is its right.
      if ((written < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) {
        close(inFd);
        inFd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without POLLIN must be read too, since the read returning 0 is what ends the
      // stream.
      if (fds[i] < 0 || polled[i + 1].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  CloseAll({inFd, fds[0], fds[1]});
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // A child that exits before reading all its input must not end the caller.
  signal(SIGPIPE, SIG_IGN);
  ProcessResult result;

  std::vector<std::string> words;
  // For "/usr/bin/env" the child sees "env" as its argv[0].
  words.push_back(options.argv0.empty() ? std::filesystem::path(program).filename().string()
                                        : options.argv0);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must therefore be complete by now and stay unchanged
  // until the fork.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // -1 marks a descriptor that was not opened; CloseAll and Exchange pass over it.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int inputFile = -1;
  int devFull = -1;
  const int binary = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (binary < 0) {
    result.failure = Failure(("open " + program).c_str());
    return result;
  }
  if (!options.inputFile.empty()) {
    inputFile = open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFile < 0) result.failure = Failure(("open " + options.inputFile).c_str());
  } else if (pipe2(in, O_CLOEXEC) != 0) {
    result.failure = Failure("pipe");
  }
  if (options.output == StandardOutput::DevFull) {
    devFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (devFull < 0) result.failure = Failure("open /dev/full");
  }
  // The output pipe is made even when standard output goes elsewhere; it then just reaches its end
  // with `out` empty.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) result.failure = Failure("pipe");
  if (!result.failure.empty()) {
    CloseAll({binary, inputFile, devFull, in[0], in[1], out[0], out[1], err[0], err[1]});
    return result;
  }

  ChildSetup setup{};
  setup.argv = argv.data();
  setup.in = inputFile >= 0 ? inputFile : in[0];
  setup.out = options.output == StandardOutput::Closed    ? -1
              : options.output == StandardOutput::DevFull ? devFull
                                                          : out[1];
  setup.err = err[1];
  setup.binary = binary;
  setup.workingFolder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
  setup.asOrdinaryUser = options.asOrdinaryUser;

  const pid_t child = fork();
  if (child == 0) StartChild(setup);
  // The parent must drop its copies of the child's ends. While it held out[1] or err[1], Exchange
  // would never see an end of file.
  CloseAll({binary, inputFile, devFull, in[0], out[1], err[1]});
  if (child < 0) {
    result.failure = Failure("fork");
    CloseAll({in[1], out[0], err[0]});
    return result;
  }

  // A write to a full pipe must not block: the child may be waiting for us
  // to drain its output before it reads on.
  if (in[1] >= 0) fcntl(in[1], F_SETFL, O_NONBLOCK);
  // Returns once every holder of the output pipes has closed them, so a process the child leaves
  // behind with them open delays the result.
  Exchange(options.input, in[1], out[0], err[0], result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno == EINTR) continue;
    result.failure = Failure("waitpid");
    return result;
  }
  // An exit with 2 gives 2; death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int WaitStatusOfChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    body();
    // Keeps the child from returning into the caller's code and running the rest of the test a
    // second time.
    _exit(kBodyReturned);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace quorvale::test
