// The application object, the error boundary, the error boxes and the last
// resort for errors that escape outside the message loop.
#include "application.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>

#include "paths.h"
#include "quorvale/io_check.h"
#include "shell_rules.h"
#include "unit1.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResources() { Q_INIT_RESOURCE(quorvale); }

namespace quorvale {

namespace {

// The arguments handed to Qt: the program's name and nothing of the user's.
// Qt keeps references to them for the application object's whole life.
struct ProgramArguments {
  std::string name;
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
};

ProgramArguments& ArgumentsFor(const char* programName) {
  static ProgramArguments arguments;
  arguments.name = programName != nullptr ? programName : "quorvale";
  arguments.argv[0] = arguments.name.data();
  return arguments;
}

// Written by the signal handler, read by the notifier in the loop's thread.
int terminationPipe[2] = {-1, -1};

extern "C" void OnTerminationSignalRaised(int) {
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

TApplication::TApplication(const char* programName)
    : QApplication(ArgumentsFor(programName).argc, ArgumentsFor(programName).argv) {
  InitResources();
  // The main window's close ends the program (RequestTerminate); an error box
  // closing while no other window is visible must not.
  setQuitOnLastWindowClosed(false);
  setApplicationName(QStringLiteral("quorvale"));
  setApplicationVersion(QStringLiteral(QUORVALE_VERSION));
  setDesktopFileName(QStringLiteral("quorvale"));
  setWindowIcon(QIcon(QStringLiteral(":/quorvale/MAINICON.xpm")));
  // The program keeps no settings, but Qt's file dialog saves its own state
  // (history, last folder, view) to the user's settings when it closes.
  // Pointing the user scope where nothing can be created keeps the program
  // from writing anything.
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
}

TApplication::~TApplication() {
  ApplicationShutdown();
  if (terminationPipe[0] >= 0) {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
  }
}

void TApplication::SetAppTitle(const QString& title) {
  appTitle_ = title.left(255);
  setApplicationDisplayName(appTitle_);
}

void TApplication::CreateMainWindow(TForm1*& reference) {
  reference = nullptr;
  auto window = std::make_unique<TForm1>();
  // The first form created becomes the main window; its platform window is
  // made at once, still hidden.
  window->winId();
  reference = window.release();
  if (!mainWindow_) mainWindow_ = reference;
}

int TApplication::RunMessageLoop() {
  if (!mainWindow_) return 0;
  switch (StartupStateOf(StartupShowCommand())) {
    case StartupState::Maximized:
      mainWindow_->showMaximized();
      break;
    case StartupState::Minimized:
      mainWindow_->showMinimized();
      break;
    case StartupState::Normal:
      mainWindow_->show();
      break;
  }
  return exec();
}

void TApplication::RequestTerminate() {
  terminateRequested_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ReportError(const Exception& error) {
  const std::optional<std::string> text = ReportErrorText(error);
  if (!text) return;
  ShowErrorBox(QString::fromStdString(*text), appTitle_);
}

void TApplication::ReportForeignError(std::string_view text) {
  ShowErrorBox(QString::fromStdString(WithFullStop(text)), appTitle_);
}

void TApplication::ShowErrorBox(const QString& text, const QString& caption) {
  const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, mainWindow_);
  // A file name in the text is shown as it is, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  if (previouslyActive) previouslyActive->activateWindow();
}

void TApplication::ApplicationShutdown() {
  delete mainWindow_.data();
  mainWindow_ = nullptr;
}

void TApplication::InstallTerminationSignals() {
  if (signalNotifier_ == nullptr) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) return;
    signalNotifier_ = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, &TApplication::OnTerminationSignal);
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignalRaised;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

void TApplication::OnTerminationSignal() {
  char byte = 0;
  [[maybe_unused]] const ssize_t got = ::read(terminationPipe[0], &byte, 1);
  RequestTerminate();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const Exception& error) {
    ReportError(error);
  } catch (const std::bad_alloc&) {
    ReportError(EOutOfMemory());
  } catch (const std::exception& error) {
    // Not one of the program's own errors, but letting it unwind into the
    // event loop would end the program; it is shown like any other.
    ReportForeignError(error.what());
  }
  return true;
}

namespace {

using XcbConnect = void* (*)(const char*, int*);
using XcbHasError = int (*)(void*);
using XcbDisconnect = void (*)(void*);

bool X11DisplayReachable() {
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const auto connect = reinterpret_cast<XcbConnect>(::dlsym(library, "xcb_connect"));
  const auto hasError = reinterpret_cast<XcbHasError>(::dlsym(library, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<XcbDisconnect>(::dlsym(library, "xcb_disconnect"));
  if (connect == nullptr || hasError == nullptr || disconnect == nullptr) return false;
  void* connection = connect(nullptr, nullptr);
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
  if (name.isEmpty()) name = "wayland-0";
  QByteArray path = name;
  if (!name.startsWith('/')) {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty()) return false;
    path = runtimeDir + '/' + name;
  }
  sockaddr_un address{};
  if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool reachable =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return reachable;
}

}  // namespace

bool DisplayReachable() {
  QList<QByteArray> platforms = qgetenv("QT_QPA_PLATFORM").split(';');
  platforms.removeAll(QByteArray());
  if (platforms.isEmpty()) {
    // Qt's own choice on Linux: Wayland in a Wayland session when its plugin
    // is there, else X11.
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && WaylandDisplayReachable()) return true;
    return X11DisplayReachable();
  }
  for (const QByteArray& entry : platforms) {
    // A platform may carry options after a colon: "xcb:nodpiscaling".
    const qsizetype colon = entry.indexOf(':');
    const QByteArray name = (colon < 0 ? entry : entry.first(colon)).trimmed();
    if (name == "xcb") {
      if (X11DisplayReachable()) return true;
    } else if (name.startsWith("wayland")) {
      if (WaylandDisplayReachable()) return true;
    } else {
      // offscreen, minimal, vnc, eglfs ...: no display to reach beforehand.
      return true;
    }
  }
  return false;
}

namespace {

std::terminate_handler previousTerminateHandler = nullptr;

std::string Demangled(const char* mangled) {
  int status = 0;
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
  result.module = NameOfPath(ProgramFilePath());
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
  result.relativeAddress = reinterpret_cast<std::uintptr_t>(frames[i]) -
                           reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return result;
}

[[noreturn]] void LastResort() {
  const std::exception_ptr current = std::current_exception();
  if (!current) {
    if (previousTerminateHandler != nullptr) previousTerminateHandler();
    std::abort();
  }
  const RaiseSite site = FindRaiseSite();
  std::string className;
  std::string errorText;
  try {
    std::rethrow_exception(current);
  } catch (const Exception& error) {
    className = error.ClassName();
    errorText = error.ErrorText();
  } catch (const std::bad_alloc&) {
    className = "EOutOfMemory";
    errorText = EOutOfMemory().ErrorText();
  } catch (const std::exception& error) {
    className = Demangled(typeid(error).name());
    errorText = error.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    className = type != nullptr ? Demangled(type->name()) : "Exception";
  }
  const std::string text =
      StartupErrorText(className, site.module, site.relativeAddress, errorText);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(LoadResString(SApplicationError)),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  } else {
    std::fprintf(stderr, "%s: %s\n", LoadResString(SApplicationError).data(), text.c_str());
  }
  if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance())) {
    application->ApplicationShutdown();
  }
  FinalizeUnit1();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

void InstallLastResortHandler() {
  std::terminate_handler previous = std::set_terminate(LastResort);
  if (previous != LastResort) previousTerminateHandler = previous;
}

}  // namespace quorvale
