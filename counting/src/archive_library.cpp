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

// libarchive 3 has been this file's soname since its first release.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000);
const char* const kArchiveLibraryFile = "libarchive.so.13";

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
  find(library.readNew, "archive_read_new");
  find(library.readFree, "archive_read_free");
  find(library.supportFilterGzip, "archive_read_support_filter_gzip");
  find(library.supportFilterXz, "archive_read_support_filter_xz");
  find(library.supportFilterZstd, "archive_read_support_filter_zstd");
  find(library.supportFilterBzip2, "archive_read_support_filter_bzip2");
  find(library.supportFilterLz4, "archive_read_support_filter_lz4");
  find(library.supportFilterLzip, "archive_read_support_filter_lzip");
  find(library.supportFormatZip, "archive_read_support_format_zip");
  find(library.supportFormatTar, "archive_read_support_format_tar");
  find(library.supportFormatRaw, "archive_read_support_format_raw");
  find(library.supportFormatEmpty, "archive_read_support_format_empty");
  find(library.setSeekCallback, "archive_read_set_seek_callback");
  find(library.open, "archive_read_open");
  find(library.nextHeader, "archive_read_next_header");
  find(library.dataBlock, "archive_read_data_block");
  find(library.setError, "archive_set_error");
  find(library.errorString, "archive_error_string");
  find(library.format, "archive_format");
  find(library.filterCount, "archive_filter_count");
  find(library.entryFiletype, "archive_entry_filetype");
  find(library.entryHardlink, "archive_entry_hardlink");
  find(library.entryPathname, "archive_entry_pathname");
  find(library.entryIsDataEncrypted, "archive_entry_is_data_encrypted");
  find(library.entrySizeIsSet, "archive_entry_size_is_set");
  find(library.entrySize, "archive_entry_size");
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
