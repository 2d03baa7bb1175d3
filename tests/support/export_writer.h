// SPDX-License-Identifier: MIT
// Synthetic news exports with a known count: articles with full headers and
// bodies, and decoy lines that look like the marker but must not count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvale::test {

/// How the lines of a written export end.
enum class LineEnds {
  CrLf,
  Cr,
  Lf,     // the whole export is one line, so it counts 0
  Mixed,  // CR LF or a lone CR, chosen line by line
};

/// What to write: at least `size` bytes (whole articles, so up to one article
/// more), the same bytes for the same seed.
struct ExportShape {
  std::uint64_t size = 0;
  LineEnds lineEnds = LineEnds::CrLf;
  std::uint64_t seed = 1;
};

/// Produces the export one article at a time. Each article has one line that
/// begins with "Message-ID:" and, now and then in its body, a decoy:
/// "Message-Id:", " Message-ID:", "X-Message-ID:" or "> Message-ID:".
class ArticleWriter {
 public:
  explicit ArticleWriter(LineEnds lineEnds, std::uint64_t seed = 1);

  /// Appends the next article to `out`.
  void AppendArticle(std::string& out);

  /// How many lines of everything appended so far begin with "Message-ID:".
  std::int64_t Count() const;

 private:
  std::uint64_t Next();
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  void Line(std::string& out, std::string_view text);
  void Sentence(std::string& out, std::uint64_t words);

  LineEnds lineEnds_;
  std::uint64_t state_;
  std::int64_t articles_ = 0;
};

/// An export held in memory, with its count.
struct MadeExport {
  std::string bytes;
  std::int64_t count = 0;
};

/// The export of `shape` in memory.
MadeExport MakeExport(const ExportShape& shape);

/// Writes the export of `shape` to the file at `path` (created or
/// truncated) one article per write, as an export tool writes, so that the
/// page cache holds it as it would hold a real export; its count, or
/// nothing when the file could not be written whole.
std::optional<std::int64_t> WriteExport(const std::string& path, const ExportShape& shape);

}  // namespace quorvale::test
