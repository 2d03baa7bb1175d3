// SPDX-License-Identifier: MIT
// Loads libarchive with the dynamic loader and finds the functions the count
// calls.
#include "archive_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "quorvale/errors.h"
#include "quorvale/io_code.h"

namespace quorvale {

namespace detail {

// The build reads the soname from the libarchive it compiles against (at
// least the version whose functions are called here).
const char* const kArchiveLibraryFile = QUORVALE_ARCHIVE_SONAME;

std::optional<ArchiveLibrary> LoadArchiveLibrary(const char* file) {
  // Kept for the process's life: the counts that need it may come again.
  void* const handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  bool complete = true;
  const auto find = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
    complete = complete && function != nullptr;
  };
  ArchiveLibrary library{};
#define QUORVALE_FIND_FUNCTION(field, function) find(library.field, #function);
  QUORVALE_ARCHIVE_FUNCTIONS(QUORVALE_FIND_FUNCTION)
#undef QUORVALE_FIND_FUNCTION
  if (!complete) return std::nullopt;
  return library;
}

}  // namespace detail

const ArchiveLibrary& ArchiveLibrary::Get() {
  static const std::optional<ArchiveLibrary> library =
      detail::LoadArchiveLibrary(detail::kArchiveLibraryFile);
  if (!library) {
    // As for a source whose packing cannot be read: data error, in words.
    throw EInOutError(kDataError, 0,
                      std::string("cannot load ") + detail::kArchiveLibraryFile +
                          ", which reads compressed files and archives");
  }
  return *library;
}

}  // namespace quorvale
