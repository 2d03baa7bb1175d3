// SPDX-License-Identifier: MIT
// Start-up around the application object: the display probe, the last
// resort for errors outside the message loop and the termination signals'
// route into the loop.
#include "startup.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QMessageBox>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "box_width.h"
#include "error_texts.h"
#include "paths.h"
#include "quorvale/errors.h"
#include "quorvale/io_check.h"

namespace quorvale {

namespace {

using XcbConnect = void* (*)(const char*, int*);
using XcbHasError = int (*)(void*);
using XcbDisconnect = void (*)(void*);

bool X11DisplayReachable(const QByteArray& display) {
  // Loaded at run time so that a system without the library gets the answer false here instead of
  // a program that cannot start.
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const auto connect = reinterpret_cast<XcbConnect>(::dlsym(library, "xcb_connect"));
  const auto hasError = reinterpret_cast<XcbHasError>(::dlsym(library, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<XcbDisconnect>(::dlsym(library, "xcb_disconnect"));
  if (connect == nullptr || hasError == nullptr || disconnect == nullptr) return false;
  // Given a null name, xcb_connect takes the display from DISPLAY.
  void* connection = connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
  // xcb_connect hands back a connection object even when it fails, so the error query decides; the
  // failed object must be disconnected as well.
  const bool reachable = connection != nullptr && hasError(connection) == 0;
  if (connection != nullptr) disconnect(connection);
  // The library stays loaded: the platform plugin loads it again at once.
  return reachable;
}

bool WaylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

bool WaylandDisplayReachable() {
  if (!WaylandPluginInstalled()) return false;
  QByteArray name = qgetenv("WAYLAND_DISPLAY");
  // The name Wayland's client library also falls back to.
  if (name.isEmpty()) name = "wayland-0";
  QByteArray path = name;
  // An absolute name is used as it stands; "wayland-1" is looked up in the runtime folder, for
  // instance as "/run/user/1000/wayland-1".
  if (!name.startsWith('/')) {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty()) return false;
    path = runtimeDir + '/' + name;
  }
  sockaddr_un address{};
  // A path as long as the array is refused too, because one byte must stay for the closing zero,
  // which the zeroed address already holds.
  if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting is the whole test: a socket file left behind with nobody listening refuses it,
  // where a check for the file alone would pass.
  const bool reachable =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return reachable;
}

}  // namespace

bool DisplayReachable(const QByteArray& platform, const QByteArray& x11Display) {
  QList<QByteArray> platforms =
      (platform.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : platform).split(';');
  // Splitting an empty value leaves one empty entry; without this step it would count as a
  // platform that needs no display.
  platforms.removeAll(QByteArray());
  if (platforms.isEmpty()) {
    // Qt's own choice on Linux: Wayland in a Wayland session when its plugin
    // is there, else X11.
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && WaylandDisplayReachable()) return true;
    return X11DisplayReachable(x11Display);
  }
  for (const QByteArray& entry : platforms) {
    // A platform may carry options after a colon: "xcb:nodpiscaling".
    const qsizetype colon = entry.indexOf(':');
    const QByteArray name = (colon < 0 ? entry : entry.first(colon)).trimmed();
    if (name == "xcb") {
      // A failed entry only moves on to the next, so "wayland;xcb" succeeds when either display
      // answers.
      if (X11DisplayReachable(x11Display)) return true;
    } else if (name.startsWith("wayland")) {
      if (WaylandDisplayReachable()) return true;
    } else {
      // offscreen, minimal, vnc, eglfs ...: no display to reach beforehand.
      return true;
    }
  }
  // Reached only when every entry was xcb or Wayland and none could be reached.
  return false;
}

namespace {

// Set by InstallLastResortHandler; LastResort hands over to it when terminate was called with no
// error in flight.
std::terminate_handler previousTerminateHandler = nullptr;
std::function<void()> lastResortShutdown;

std::string Demangled(const char* mangled) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

struct RaiseSite {
  std::string module;
  std::uintptr_t relativeAddress = 0;
};

bool IsRuntimeModule(const char* path) {
  if (path == nullptr) return false;
  const std::string_view module = path;
  for (const std::string_view runtime :
       {"libstdc++", "libgcc_s", "libasan", "libubsan", "libc++abi"}) {
    if (module.find(runtime) != std::string_view::npos) return true;
  }
  return false;
}

// The code that raised the error being handled. No handler was found, so
// nothing has been unwound: above this handler's own frames lie the language
// runtime's (terminate, the raise function), and the next frame is the
// raise site. With the program's module stripped of symbols, modules are all
// there is to go by.
RaiseSite FindRaiseSite() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  RaiseSite result;
  // The answer when no raise site is found: the program itself, at address 0.
  result.module = NameOfPath(ProgramFilePath());
  // Walks past three runs of frames. With two of this handler's, two of the runtime's and then the
  // program's, it stays at 0, moves to 2 and stops at 4, the raise site.
  int i = 0;
  const auto inRuntime = [&frames](int index) {
    Dl_info info{};
    return ::dladdr(frames[index], &info) != 0 && IsRuntimeModule(info.dli_fname);
  };
  // A sanitizer's wrapper of backtrace() itself may come first.
  while (i < count && inRuntime(i)) ++i;
  while (i < count && !inRuntime(i)) ++i;
  while (i < count && inRuntime(i)) ++i;
  if (i >= count) return result;
  Dl_info info{};
  if (::dladdr(frames[i], &info) == 0) return result;
  if (info.dli_fname != nullptr && info.dli_fname[0] != '\0')
    result.module = NameOfPath(info.dli_fname);
  // Taking off the module's load base gives an address that stays the same from run to run:
  // 0x7f0000001234 in a module loaded at 0x7f0000000000 gives 0x1234.
  result.relativeAddress = reinterpret_cast<std::uintptr_t>(frames[i]) -
                           reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return result;
}

[[noreturn]] void LastResort() {
  const std::exception_ptr current = std::current_exception();
  // Terminate can also be called without an error, for instance when a running std::thread is
  // destroyed. The abort covers a missing previous handler and one that returns.
  if (!current) {
    if (previousTerminateHandler != nullptr) previousTerminateHandler();
    std::abort();
  }
  const RaiseSite site = FindRaiseSite();
  std::string className;
  std::string errorText;
  try {
    // Thrown again only to sort it by type. std::bad_alloc must be caught before std::exception,
    // its base, or it would lose its EOutOfMemory name.
    std::rethrow_exception(current);
  } catch (const Exception& error) {
    className = error.ClassName();
    errorText = ErrorMessage(error).toStdString();
  } catch (const std::bad_alloc&) {
    className = "EOutOfMemory";
    errorText = ErrorMessage(EOutOfMemory()).toStdString();
  } catch (const std::exception& error) {
    className = Demangled(typeid(error).name());
    errorText = error.what();
  } catch (...) {
    // For a thrown value of any other type, such as an int, only the type's name is known; the
    // text stays empty, so StartupErrorText adds no full stop.
    const std::type_info* type = abi::__cxa_current_exception_type();
    className = type != nullptr ? Demangled(type->name()) : "Exception";
  }
  const std::string text =
      StartupErrorText(className, site.module, site.relativeAddress, errorText);
  // A message box needs a live QApplication; before or after its lifetime the text goes to the
  // error stream.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QMessageBox box(QMessageBox::Critical, ApplicationErrorCaption(), QString::fromStdString(text),
                    QMessageBox::Ok);
    // Keeps Qt from reading an error text with angle brackets as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    SetMinimumBoxWidth(box, kErrorBoxMinimumWidth);
    box.exec();
  } else {
    std::fprintf(stderr, "%s: %s\n", LoadResString(SApplicationError).data(), text.c_str());
  }
  if (lastResortShutdown) lastResortShutdown();
  // _Exit runs no exit handlers or static destructors and need not write out buffered output, so
  // both streams are flushed first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

void InstallLastResortHandler() {
  std::terminate_handler previous = std::set_terminate(LastResort);
  // On a repeated call the previous handler is LastResort itself; storing that would make it call
  // itself without end.
  if (previous != LastResort) previousTerminateHandler = previous;
}

void SetLastResortShutdown(std::function<void()> shutdown) {
  lastResortShutdown = std::move(shutdown);
}

namespace {

// Written by the signal handler, read by the notifier in the loop's thread.
int terminationPipe[2] = {-1, -1};

extern "C" void OnTerminationSignalRaised(int) {
  // The signal may interrupt code that is about to read errno, and write can change it.
  const int savedErrno = errno;
  const char byte = 1;
  // The byte's value carries nothing; its arrival makes the other end readable. write is among the
  // few calls allowed in a signal handler.
  [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

int RouteTerminationSignals() {
  // The pair is made only while there is none, so later calls return the same read end.
  if (terminationPipe[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) {
    terminationPipe[0] = terminationPipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignalRaised;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted carry on after the signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  return terminationPipe[0];
}

void TakeTerminationSignal(int fd) {
  char byte = 0;
  // Takes one byte for one signal, so a second signal leaves the socket readable. The socket
  // blocks, so call this once it has something to read.
  [[maybe_unused]] const ssize_t got = ::read(fd, &byte, 1);
}

void RestoreTerminationSignals() {
  // The socket pair stays open after the reset, so a later RouteTerminationSignals uses it again.
  if (terminationPipe[0] < 0) return;
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

}  // namespace quorvale
