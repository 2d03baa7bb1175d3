// SPDX-License-Identifier: MIT
// libarchive, loaded the first time a packed source needs it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <optional>

namespace quorvale {

/// The libarchive functions the count calls, from a library loaded at run
/// time rather than linked: linked, libarchive and what it needs (libxml2,
/// ICU, nettle, acl ...) were loaded at every start of a program, which
/// took 1.5 ms of the counter's 3.3 ms with the files in the page cache and
/// 14 of its 17 ms without, also for the plain exports that never use it.
struct ArchiveLibrary {
  decltype(&::archive_read_new) readNew;
  decltype(&::archive_read_free) readFree;
  decltype(&::archive_read_support_filter_gzip) supportFilterGzip;
  decltype(&::archive_read_support_filter_xz) supportFilterXz;
  decltype(&::archive_read_support_filter_zstd) supportFilterZstd;
  decltype(&::archive_read_support_filter_bzip2) supportFilterBzip2;
  decltype(&::archive_read_support_filter_lz4) supportFilterLz4;
  decltype(&::archive_read_support_filter_lzip) supportFilterLzip;
  decltype(&::archive_read_support_format_zip) supportFormatZip;
  decltype(&::archive_read_support_format_tar) supportFormatTar;
  decltype(&::archive_read_support_format_raw) supportFormatRaw;
  decltype(&::archive_read_support_format_empty) supportFormatEmpty;
  decltype(&::archive_read_set_seek_callback) setSeekCallback;
  decltype(&::archive_read_open) open;
  decltype(&::archive_read_next_header) nextHeader;
  decltype(&::archive_read_data_block) dataBlock;
  decltype(&::archive_set_error) setError;
  decltype(&::archive_error_string) errorString;
  decltype(&::archive_format) format;
  decltype(&::archive_filter_count) filterCount;
  decltype(&::archive_entry_filetype) entryFiletype;
  decltype(&::archive_entry_hardlink) entryHardlink;
  decltype(&::archive_entry_pathname) entryPathname;
  decltype(&::archive_entry_is_data_encrypted) entryIsDataEncrypted;
  decltype(&::archive_entry_size_is_set) entrySizeIsSet;
  decltype(&::archive_entry_size) entrySize;

  /// The library, loaded on the first call and kept; raises EInOutError
  /// with code 23 and words that name it when it cannot be loaded.
  static const ArchiveLibrary& Get();
};

namespace detail {
/// The functions of the library file `file` (a name the dynamic loader
/// looks up, or a path); none when it cannot be loaded or lacks one.
std::optional<ArchiveLibrary> LoadArchiveLibrary(const char* file);
/// The file Get loads.
extern const char* const kArchiveLibraryFile;
}  // namespace detail

}  // namespace quorvale
