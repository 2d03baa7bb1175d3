// SPDX-License-Identifier: MIT
// Starts like the program, but an error escapes before the message loop: the
// last-resort box must show it and the process must end with code 1. Prints
// the box's caption and text, and where the raising function lies, so that
// the test can check the reported module and address. With the argument
// "--keep-box" the box stays until someone closes it, for checks under X.
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "application.h"
#include "quorvale/errors.h"
#include "startup.h"

namespace {

[[gnu::noinline]] void RaiseBeforeLoop() { throw quorvale::EInOutError(2); }

void PrintRaiserAddress() {
  Dl_info info{};
  const auto function = reinterpret_cast<void*>(&RaiseBeforeLoop);
  if (::dladdr(function, &info) == 0) return;
  std::printf("raiser %08llX\n",
              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(function) -
                                              reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool keepBox = argc > 1 && std::strcmp(argv[1], "--keep-box") == 0;
  quorvale::InstallLastResortHandler();
  quorvale::QuorvaleApplication application(argv[0]);
  application.SetAppTitle(QStringLiteral("Quorvale"));
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&poll, keepBox] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    std::printf("caption %s\nicon %d\ntext %s\n", qPrintable(box->windowTitle()), int(box->icon()),
                qPrintable(box->text()));
    std::fflush(stdout);
    if (keepBox) {
      poll.stop();
      return;
    }
    box->accept();
  });
  poll.start(2);
  PrintRaiserAddress();
  RaiseBeforeLoop();
  return application.exec();
}
