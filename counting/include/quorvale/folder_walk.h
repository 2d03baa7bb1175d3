// SPDX-License-Identifier: MIT
// Turns the operands of a count into the sources to count, in one order on
// every run: each operand as given, and with a recursive walk each folder as
// the files below it, name by name in byte order, folder by folder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvale/folder_handle.h"

namespace quorvale {

/// How the operands are walked.
struct WalkOptions {
  enum class Folders {
    /// A folder operand is handed on as a file, whose count fails (EISDIR).
    kAsFiles,
    /// A folder operand is walked; links met below it are not followed
    /// (those given as operands are), and neither are devices, FIFOs and
    /// sockets below it counted: grep -r.
    kRecursive,
    /// Every link is followed, also below a folder: grep -R.
    kFollowAllLinks,
  };
  Folders folders = Folders::kAsFiles;
  /// GNU grep's --include, --exclude and --exclude-dir, applied as grep does
  /// (FileFilter).
  struct Glob {
    enum class Kind { kInclude, kExclude };
    Kind kind = Kind::kExclude;
    std::string pattern;
  };
  /// --include and --exclude in the order given.
  std::vector<Glob> fileGlobs;
  /// --exclude-dir, trailing slashes taken off.
  std::vector<std::string> folderGlobs;
};

/// One thing a walk found, in walk order.
struct FoundSource {
  enum class Kind {
    /// A path to count.
    kFile,
    /// The operand "-".
    kStandardInput,
    /// A folder or operand that could not be read: `error` is its errno.
    kFailure,
    /// A folder met again (a link loop, or two links to one folder), not
    /// entered this time: `firstPath` is where it was met first, the same
    /// as `path` for the folder's own operand.
    kFolderMetAgain,
  };
  Kind kind = Kind::kFile;
  /// The operand, or for what was found below a folder operand the
  /// operand, "/" and the names below it ("spool/misc/12"); the names alone
  /// below the working folder that a walk without operands counts. Bytes as
  /// the system gave them.
  std::string path;
  int error = 0;
  /// Found below a folder operand rather than named as one.
  bool inFolder = false;
  std::string firstPath;
  /// For a file found below a folder: that folder, held open until the
  /// file's count has opened it by its name there (`path` from `nameAt`
  /// on); null for everything else, and for a file found while the walk
  /// held many folders open already: then `path` is opened. Messages name
  /// `path` either way.
  std::shared_ptr<const FolderHandle> folder;
  std::size_t nameAt = 0;
  /// Whether `firstPath` contains `path`: the folder is its own ancestor.
  bool isLoop = false;
};

/// Whether a file's or folder's name is left out by `options`' globs, as
/// GNU grep decides: for an operand (`onCommandLine`) each pattern is
/// matched against the whole name and against every part of it that follows
/// a "/" and begins with no "/"; below a folder against the base name. Of
/// the file globs the last that matches decides; when none matches, the
/// name is left out only when the first of them is an --include. The
/// folder globs leave out every folder one matches, but never the working
/// folder that a walk without operands counts.
bool IsLeftOut(std::string_view name, bool isFolder, bool onCommandLine,
               const WalkOptions& options);

/// Hands each source of `operands` to `found`, in order, until `found`
/// answers false or all are handed on. With no operands and a recursive
/// walk, the working folder is walked and its files are named without "./";
/// with no operands otherwise, standard input is the one source. An empty
/// operand is a failure (ENOENT), never standard input.
///
/// A folder's entries come in the byte order of their names (memcmp, not
/// the locale), each subfolder's files in its place, and are read through
/// the folder's descriptor (openat, fdopendir) with the type the folder
/// listing gives, asking the system (fstatat) only where it gives none or
/// where a link is followed. A folder already entered during the same
/// operand is reported once as kFolderMetAgain and not entered again, so
/// that nothing is counted twice. Raises nothing but std::bad_alloc.
void WalkOperands(const std::vector<std::string>& operands, const WalkOptions& options,
                  const std::function<bool(FoundSource&&)>& found);

}  // namespace quorvale
