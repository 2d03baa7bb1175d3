// SPDX-License-Identifier: MIT
// libarchive, loaded the first time a packed source needs it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <optional>

namespace quorvale {

// Every libarchive function the count calls, once: the field of
// ArchiveLibrary that holds it, and the function it is found by.
#define QUORVALE_ARCHIVE_FUNCTIONS(X)                                       \
  X(readNew, archive_read_new)                                              \
  X(readFree, archive_read_free)                                            \
  X(supportFormat7zip, archive_read_support_format_7zip)                    \
  X(supportFormatAr, archive_read_support_format_ar)                        \
  X(supportFormatCab, archive_read_support_format_cab)                      \
  X(supportFormatCpio, archive_read_support_format_cpio)                    \
  X(supportFormatIso9660, archive_read_support_format_iso9660)              \
  X(supportFormatLha, archive_read_support_format_lha)                      \
  X(supportFormatRar, archive_read_support_format_rar)                      \
  X(supportFormatRar5, archive_read_support_format_rar5)                    \
  X(supportFormatTar, archive_read_support_format_tar)                      \
  X(supportFormatWarc, archive_read_support_format_warc)                    \
  X(supportFormatXar, archive_read_support_format_xar)                      \
  X(supportFormatZipStreamable, archive_read_support_format_zip_streamable) \
  X(setSeekCallback, archive_read_set_seek_callback)                        \
  X(open, archive_read_open)                                                \
  X(nextHeader, archive_read_next_header)                                   \
  X(dataBlock, archive_read_data_block)                                     \
  X(headerPosition, archive_read_header_position)                           \
  X(filterBytes, archive_filter_bytes)                                      \
  X(setError, archive_set_error)                                            \
  X(errorNumber, archive_errno)                                             \
  X(entryFiletype, archive_entry_filetype)                                  \
  X(entryHardlink, archive_entry_hardlink)                                  \
  X(entryPathname, archive_entry_pathname)                                  \
  X(entryIsDataEncrypted, archive_entry_is_data_encrypted)                  \
  X(entrySizeIsSet, archive_entry_size_is_set)                              \
  X(entrySize, archive_entry_size)

/// The libarchive functions the count calls, from a library loaded at run
/// time rather than linked: linked, libarchive and what it needs (libxml2,
/// ICU, nettle, acl ...) were loaded at every start of a program, which
/// took 1.5 ms of the counter's 3.3 ms with the files in the page cache and
/// 14 of its 17 ms without, also for the plain exports that never use it.
struct ArchiveLibrary {
#define QUORVALE_ARCHIVE_FIELD(field, function) decltype(&::function) field;
  QUORVALE_ARCHIVE_FUNCTIONS(QUORVALE_ARCHIVE_FIELD)
#undef QUORVALE_ARCHIVE_FIELD

  /// The library, loaded on the first call and kept; raises EInOutError
  /// with code 23 and words that name it when it cannot be loaded.
  static const ArchiveLibrary& Get();
};

namespace detail {
/// The functions of the library file `file` (a name the dynamic loader
/// looks up, or a path); none when it cannot be loaded or lacks one.
std::optional<ArchiveLibrary> LoadArchiveLibrary(const char* file);
/// The file Get loads: the soname of the libarchive the build found.
extern const char* const kArchiveLibraryFile;
}  // namespace detail

}  // namespace quorvale
