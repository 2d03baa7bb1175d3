// SPDX-License-Identifier: MIT
// The export writer: deterministic articles from a small generator of our own.
#include "export_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "plain_lines.h"

namespace quorvale::test {
namespace {

// Builds news articles from a seeded generator and keeps, line by line, the count of marked lines
// that a correct counter must find. AppendArticle composes the headers and body and passes each
// line to Line, which first credits the counts and then appends the text and its line end. The
// same articles go either to memory through MakeExport or to a file through WriteExport, so equal
// shapes give equal bytes. Content is drawn from one shared generator state, so an added, dropped
// or moved draw changes everything written after it.
constexpr std::array<std::string_view, 72> kWords = {
    "the",     "of",      "and",   "to",      "in",     "is",      "that",    "for",    "it",
    "as",      "was",     "with",  "be",      "by",     "on",      "not",     "he",     "this",
    "are",     "or",      "his",   "from",    "at",     "which",   "but",     "have",   "an",
    "they",    "you",     "were",  "her",     "she",    "there",   "been",    "one",    "all",
    "we",      "their",   "has",   "would",   "when",   "if",      "so",      "no",     "will",
    "more",    "can",     "out",   "up",      "about",  "into",    "who",     "server", "posting",
    "article", "thread",  "reply", "modem",   "kernel", "driver",  "compile", "patch",  "release",
    "version", "network", "linux", "windows", "usenet", "archive", "message", "header", "subject",
};

constexpr std::array<std::string_view, 7> kGroups = {
    "comp.os.linux.misc",       "comp.lang.c", "alt.folklore.computers",
    "rec.arts.sf.written",      "sci.space",   "news.software.readers",
    "comp.sys.ibm.pc.hardware",
};

constexpr std::array<std::string_view, 3> kHosts = {"news", "host", "example"};

// The article's own marker as mail archives spell it; the first is the
// marker itself.
constexpr std::array<std::string_view, 4> kMarkerSpellings = {
    "Message-ID:", "Message-Id:", "message-id:", "MESSAGE-ID:"};

// SplitMix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
std::uint64_t SplitMix(std::uint64_t& state) {
  // The step is odd and the sum wraps at 64 bits, so the state passes through all 2^64 values
  // before it repeats.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Digits come out lowest first and go in at the front: 26 gives "a", then "1a". The loop tests at
// its end so that 0 gives "0" and not an empty text.
std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

// Holds only for values below 100: 7 gives "07", while 100 would yield a character beyond '9'.
std::string TwoDigits(std::uint64_t value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

ArticleWriter::ArticleWriter(LineEnds lineEnds, std::uint64_t seed, HeaderCase headerCase)
    : lineEnds_(lineEnds), headerCase_(headerCase), state_(seed), caseState_(seed ^ 0x5DEECE66Du) {}

std::uint64_t ArticleWriter::Next() { return SplitMix(state_); }

// Draws from caseState_ alone, and not at all for Exact, so state_ stands at the same point
// whichever header case is chosen.
std::string_view ArticleWriter::MarkerSpelling() {
  if (headerCase_ == HeaderCase::Exact) return kMarkerSpellings[0];
  return kMarkerSpellings[SplitMix(caseState_) % kMarkerSpellings.size()];
}

// The counts must be updated before the flags change, because the flags still tell where this line
// begins. The text must hold no line end of its own, or the flags would miss it.
void ArticleWriter::Line(std::string& out, std::string_view text, Head head) {
  if (head != Head::Plain) {
    for (const CountRules rules : kEveryCountRules) {
      const bool atStart = rules.unixLineEnds ? atUnixLineStart_ : atLineStart_;
      // With CR LF ends, a "Message-Id:" line adds one to the two counts that ignore case and
      // nothing to the others; an exact marker adds one to each.
      if (atStart && (head == Head::Marker || rules.ignoreCase)) ++counts_[rules];
    }
  }
  out.append(text);
  // Every line end the writer writes ends a line with Unix line ends; by the
  // default rules only those with a CR do.
  atUnixLineStart_ = true;
  switch (lineEnds_) {
    case LineEnds::CrLf:
      out.append("\r\n");
      atLineStart_ = true;
      return;
    case LineEnds::Cr:
      out.push_back('\r');
      atLineStart_ = true;
      return;
    case LineEnds::Lf:
      out.push_back('\n');
      // Only the very first line of an LF export begins a line by the default rules, and that is a
      // Path line, so those counts stay 0.
      atLineStart_ = false;
      return;
    case LineEnds::Mixed:
      // This draw comes from the content generator, so an export with mixed line ends also differs
      // in its words from a CR LF one with the same seed.
      out.append(Below(2) == 0 ? "\r\n" : "\r");
      atLineStart_ = true;
      return;
  }
}

void ArticleWriter::Sentence(std::string& out, std::uint64_t words) {
  for (std::uint64_t i = 0; i < words; ++i) {
    if (i > 0) out.push_back(' ');
    out.append(kWords[static_cast<std::size_t>(Below(kWords.size()))]);
  }
}

void ArticleWriter::AppendArticle(std::string& out) {
  const std::string number = std::to_string(articles_);
  // The shift leaves 48 bits, at most twelve hex digits. The article number keeps ids distinct
  // within one writer even if the random part repeats.
  const std::string id = "<" + Hex(Next() >> 16) + "." + number + "@" +
                         std::string(kHosts[static_cast<std::size_t>(Below(kHosts.size()))]) +
                         ".invalid>";
  std::string text;
  Line(out, "Path: news.example.invalid!not-for-mail");
  Line(out, "From: user" + std::to_string(Below(5000)) + "@example.invalid (Poster " +
                std::to_string(Below(5000)) + ")");
  Line(out, "Newsgroups: " + std::string(kGroups[static_cast<std::size_t>(Below(kGroups.size()))]));
  text = Below(10) < 6 ? "Subject: Re: " : "Subject: ";
  Sentence(text, 2 + Below(7));
  Line(out, text);
  Line(out, "Date: " + std::to_string(1 + Below(28)) + " Mar 1998 " + TwoDigits(Below(24)) + ":" +
                TwoDigits(Below(60)) + ":00 GMT");
  text = "Organization: ";
  Sentence(text, 3);
  Line(out, text);
  Line(out, "Lines: " + std::to_string(3 + Below(57)));
  const std::string_view marker = MarkerSpelling();
  Line(out, std::string(marker) + " " + id,
       marker == kMarkerSpellings[0] ? Head::Marker : Head::OtherCase);
  if (Below(2) == 0) Line(out, "References: <" + Hex(Next() >> 24) + "@example.invalid>");
  Line(out, "NNTP-Posting-Host: 10." + std::to_string(Below(256)) + "." +
                std::to_string(Below(256)) + "." + std::to_string(Below(256)));
  Line(out, "");
  // From 3 to 39 lines, decoys included.
  const std::uint64_t bodyLines = 3 + Below(37);
  for (std::uint64_t i = 0; i < bodyLines; ++i) {
    // One body line in a hundred and more looks like the marker but is not.
    switch (Below(200)) {
      case 0:
      case 1:
        Line(out, "> Message-ID: " + id);
        continue;
      case 2:
      case 3:
        // Stands at the start of its line and differs from the marker only in case, so it is
        // passed as OtherCase; the other decoys have something before the marker and stay Plain.
        Line(out, "Message-Id: <decoy" + number + "@example.invalid>", Head::OtherCase);
        continue;
      case 4:
        Line(out, " Message-ID: <decoy" + number + "@example.invalid>");
        continue;
      case 5:
        Line(out, "X-Message-ID: <decoy" + number + "@example.invalid>");
        continue;
      default:
        text.clear();
        // May draw 0 words, which leaves an empty line within the body.
        Sentence(text, Below(14));
        Line(out, text);
    }
  }
  Line(out, "");
  ++articles_;
}

MadeExport MakeExport(const ExportShape& shape) {
  ArticleWriter writer(shape.lineEnds, shape.seed, shape.headerCase);
  MadeExport made;
  // The extra room takes the last article, which may run past the asked size, without another
  // allocation.
  made.bytes.reserve(static_cast<std::size_t>(shape.size) + 8192);
  while (made.bytes.size() < shape.size) writer.AppendArticle(made.bytes);
  made.count = writer.Count();
  made.counts = writer.Counts();
  return made;
}

namespace {

// A write may take only part of the bytes, so the rest is offered again. A result of 0 counts as
// failure, which keeps the loop from spinning.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

// A size of 0 leaves an empty file and a count of 0. After a failed write the file stays behind
// with whatever was written.
std::optional<std::int64_t> WriteExport(const std::string& path, const ExportShape& shape,
                                        CountRules rules) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  ArticleWriter writer(shape.lineEnds, shape.seed, shape.headerCase);
  std::string article;
  std::uint64_t written = 0;
  bool ok = true;
  while (ok && written < shape.size) {
    article.clear();
    writer.AppendArticle(article);
    // A failure ends the loop but not the function, so the descriptor is still closed.
    ok = WriteAll(fd, article);
    written += article.size();
  }
  // A delayed write error shows only at the close.
  if (close(fd) != 0 || !ok) return std::nullopt;
  return writer.Count(rules);
}

}  // namespace quorvale::test
