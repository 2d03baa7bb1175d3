// SPDX-License-Identifier: MIT
// Synthetic news exports with a known count under every combination of the
// count rules: articles with full headers and bodies, and decoy lines that
// look like the marker but must not count (or count only under a rule).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/byte_rules.h"

namespace quorvale::test {

/// How the lines of a written export end.
enum class LineEnds {
  CrLf,
  Cr,
  Lf,     // by the default rules the whole export is one line, so it counts 0
  Mixed,  // CR LF or a lone CR, chosen line by line
};

/// How each article spells its own marker line.
enum class HeaderCase {
  Exact,  // "Message-ID:", as the default rules count it
  Mixed,  // "Message-ID:", "Message-Id:", "message-id:" or "MESSAGE-ID:",
          // chosen article by article, as mail archives have them
};

/// The count of one export under each combination of CountRules.
class RuleCounts {
 public:
  std::int64_t operator[](CountRules rules) const noexcept { return counts_[Index(rules)]; }
  std::int64_t& operator[](CountRules rules) noexcept { return counts_[Index(rules)]; }

 private:
  static constexpr std::size_t Index(CountRules rules) noexcept {
    return (rules.unixLineEnds ? 2 : 0) + (rules.ignoreCase ? 1 : 0);
  }

  std::array<std::int64_t, 4> counts_{};
};

/// What to write: at least `size` bytes (whole articles, so up to one article
/// more), the same bytes for the same seed. With HeaderCase::Exact the bytes
/// are those the writer has always written for the seed; HeaderCase::Mixed
/// writes the same bytes but for the spelling of each article's marker line.
struct ExportShape {
  std::uint64_t size = 0;
  LineEnds lineEnds = LineEnds::CrLf;
  std::uint64_t seed = 1;
  HeaderCase headerCase = HeaderCase::Exact;
};

/// Produces the export one article at a time. Each article has one marker
/// line, spelled as `headerCase` says, and now and then in its body a decoy:
/// "Message-Id:" (which counts when case is ignored), " Message-ID:",
/// "X-Message-ID:" or "> Message-ID:" (which never count). The counts are
/// kept as the lines are written, from what each line is and where it
/// begins, never by reading the bytes back.
class ArticleWriter {
 public:
  explicit ArticleWriter(LineEnds lineEnds, std::uint64_t seed = 1,
                         HeaderCase headerCase = HeaderCase::Exact);

  /// Appends the next article to `out`.
  void AppendArticle(std::string& out);

  /// How many lines of everything appended so far are marked lines by
  /// `rules`: the default rules count "Message-ID:" exactly, after CR or
  /// CR LF only.
  std::int64_t Count(CountRules rules = {}) const { return counts_[rules]; }

  /// The counts under every combination of the rules.
  const RuleCounts& Counts() const { return counts_; }

 private:
  /// What a line's head is, as far as the rules can tell.
  enum class Head {
    Plain,      // never a marker
    Marker,     // "Message-ID:" exactly
    OtherCase,  // the marker in another case: a marker only when case is ignored
  };

  std::uint64_t Next();
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  std::string_view MarkerSpelling();
  void Line(std::string& out, std::string_view text, Head head = Head::Plain);
  void Sentence(std::string& out, std::uint64_t words);

  LineEnds lineEnds_;
  HeaderCase headerCase_;
  std::uint64_t state_;
  // The spellings come from a generator of their own, so that a mixed-case
  // export differs from the exact one with the same seed only in them.
  std::uint64_t caseState_;
  std::int64_t articles_ = 0;
  // Whether the next byte written begins a line: by the default rules (after
  // a CR or a CR LF; the data's first byte too) and with Unix line ends
  // (after any line end the writer writes).
  bool atLineStart_ = true;
  bool atUnixLineStart_ = true;
  RuleCounts counts_;
};

/// An export held in memory, with its counts.
struct MadeExport {
  std::string bytes;
  /// The count by the default rules.
  std::int64_t count = 0;
  /// The count under each combination of the rules.
  RuleCounts counts;
};

/// The export of `shape` in memory.
MadeExport MakeExport(const ExportShape& shape);

/// Writes the export of `shape` to the file at `path` (created or
/// truncated) one article per write, as an export tool writes, so that the
/// page cache holds it as it would hold a real export; its count by `rules`,
/// or nothing when the file could not be written whole.
std::optional<std::int64_t> WriteExport(const std::string& path, const ExportShape& shape,
                                        CountRules rules = {});

}  // namespace quorvale::test
