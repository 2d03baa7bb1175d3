// SPDX-License-Identifier: MIT
// The export writer against a plain splitter: the count it states under each
// rule is the count its bytes hold, in the size asked for, with the line ends
// and the marker spellings asked for.
#include "export_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "gtest/gtest.h"
#include "plain_lines.h"
#include "process_runner.h"
#include "temp_folder.h"

namespace quorvale::test {
namespace {

// An article is well under this; the writer stops after the first whole
// article that reaches the size.
constexpr std::uint64_t kArticleBound = 16 * 1024;

// Changes only A to Z, whatever the locale, so bytes that differ in anything but ASCII case stay
// different.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct NamedRules {
  const char* name;
  CountRules rules;
};
// In each pair the first value is unixLineEnds and the second ignoreCase.
constexpr NamedRules kEveryRules[] = {
    {"default rules", {false, false}},
    {"ignore case", {false, true}},
    {"Unix line ends", {true, false}},
    {"Unix line ends, ignore case", {true, true}},
};

// The plain splitter itself, on lines whose count is plain to see.
TEST(ExportWriterTest, ReferenceSplitterFollowsTheRules) {
  // Each line ends another way or spells the marker another way, so each rule picks a different
  // set. The letters a to f name the lines in the counts below.
  const std::string data =
      "Message-ID: a\nmessage-id: b\r\nMESSAGE-ID: c\rMessage-ID: d\r\n\n"
      "Message-ID: e\x1a\rMessage-ID: f\r";
  // By the default rules a and d count: b and e follow a lone LF, and c has the wrong case.
  // Ignoring case adds c; Unix line ends add e instead; both together add b as well. The line f,
  // which comes after the \x1a byte, is in none of the counts.
  const struct {
    CountRules rules;
    std::int64_t count;
  } cases[] = {{{false, false}, 2}, {{false, true}, 3}, {{true, false}, 3}, {{true, true}, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "lf " << c.rules.unixLineEnds << " -i " << c.rules.ignoreCase);
    EXPECT_EQ(CountMarkerLines(data, c.rules), c.count);
  }
  // With Unix line ends the second LF ends an empty line. By the default rules it is an ordinary
  // byte and stays at the head of the next line. Either way the last line needs no line end.
  EXPECT_EQ(SplitLines("a\r\n\nb", {true, false}), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(SplitLines("a\r\n\nb", {false, false}), (std::vector<std::string_view>{"a", "\nb"}));
}

// Checks both directions: a CR needs an LF after it and an LF needs a CR before it. A CR as the
// last byte fails, and empty input passes.
bool EveryCrStartsCrLf(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

TEST(ExportWriterTest, StatedCountIsTheCountOfItsLinesInTheSizeAsked) {
  const struct {
    const char* name;
    LineEnds lineEnds;
    std::uint64_t size;
  } cases[] = {
      {"CR LF, 1 MiB", LineEnds::CrLf, 1 << 20},
      {"CR LF, one byte: one whole article", LineEnds::CrLf, 1},
      {"CR LF, nothing asked: empty", LineEnds::CrLf, 0},
      {"CR alone", LineEnds::Cr, 300000},
      {"CR LF and CR mixed", LineEnds::Mixed, 300000},
      {"LF alone: one line, no count", LineEnds::Lf, 300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MadeExport made = MakeExport({c.size, c.lineEnds, 1});
    EXPECT_EQ(made.count, CountMarkerLines(made.bytes));
    // The size is a lower bound, passed by less than one article: asking for 1 byte may give 1 to
    // 16384 bytes, while asking for 0 gives an empty export.
    EXPECT_GE(made.bytes.size(), c.size);
    EXPECT_LT(made.bytes.size(), c.size + kArticleBound);
    // An empty export and one with LF ends rightly count 0. For the others a count of 0 would let
    // the comparison above hold without showing anything.
    if (c.size > 0 && c.lineEnds != LineEnds::Lf) {
      EXPECT_GT(made.count, 0);
    }
  }
}

// Compares four line ends, two header cases and three seeds under four rules, 96 counts in all,
// each against the splitter, which reads only the bytes.
TEST(ExportWriterTest, StatedCountsAreTheCountsOfItsLinesUnderEveryRule) {
  const struct {
    const char* name;
    LineEnds lineEnds;
  } ends[] = {{"CR LF", LineEnds::CrLf},
              {"CR", LineEnds::Cr},
              {"LF", LineEnds::Lf},
              {"mixed ends", LineEnds::Mixed}};
  const struct {
    const char* name;
    HeaderCase headerCase;
  } cases[] = {{"exact case", HeaderCase::Exact}, {"mixed case", HeaderCase::Mixed}};
  for (const auto& end : ends) {
    for (const auto& headerCase : cases) {
      for (const std::uint64_t seed : {1u, 2u, 13u}) {
        SCOPED_TRACE(testing::Message()
                     << end.name << ", " << headerCase.name << ", seed " << seed);
        const MadeExport made = MakeExport({200000, end.lineEnds, seed, headerCase.headerCase});
        // The single count must be the table's entry for the default rules, as the two are filled
        // in separately.
        EXPECT_EQ(made.count, made.counts[CountRules{}]);
        for (const auto& [name, rules] : kEveryRules) {
          SCOPED_TRACE(name);
          EXPECT_EQ(made.counts[rules], CountMarkerLines(made.bytes, rules));
        }
      }
    }
  }
}

// The counts of 300 articles from one seed: the same articles whatever the
// line ends, where an export of a given size would hold more short ones.
RuleCounts CountsOfArticles(LineEnds lineEnds, HeaderCase headerCase) {
  // The seed is fixed, so two results differ only through the line ends or the header case passed
  // in.
  ArticleWriter writer(lineEnds, 4, headerCase);
  std::string bytes;
  for (int i = 0; i < 300; ++i) writer.AppendArticle(bytes);
  return writer.Counts();
}

// Each rule must change the count where the export gives it something to
// change, or the comparison above would hold for a writer that ignores it.
TEST(ExportWriterTest, EachRuleCountsWhatItAdds) {
  const RuleCounts crlf = CountsOfArticles(LineEnds::CrLf, HeaderCase::Exact);
  const RuleCounts lf = CountsOfArticles(LineEnds::Lf, HeaderCase::Exact);
  const RuleCounts mixedCase = CountsOfArticles(LineEnds::CrLf, HeaderCase::Mixed);
  const RuleCounts lfMixedCase = CountsOfArticles(LineEnds::Lf, HeaderCase::Mixed);
  const CountRules plain{false, false};
  const CountRules lfRule{true, false};
  const CountRules caseRule{false, true};
  const CountRules both{true, true};

  // One marker per article, each at a line start, and no decoy counts by the default rules.
  EXPECT_EQ(crlf[plain], 300);
  EXPECT_GT(crlf[caseRule], crlf[plain]) << "the decoy \"Message-Id:\" counts";
  EXPECT_EQ(crlf[lfRule], crlf[plain]) << "no lone LF in CR LF ends";
  EXPECT_EQ(crlf[both], crlf[caseRule]);

  EXPECT_EQ(lf[plain], 0);
  EXPECT_EQ(lf[caseRule], 0);
  // CR LF and LF ends take no draws, so both exports hold the same 300 articles and their counts
  // can be compared exactly.
  EXPECT_EQ(lf[lfRule], crlf[plain]);
  EXPECT_EQ(lf[both], crlf[caseRule]);

  // Mixed case respells the marker lines, so only ignoring case finds them all.
  EXPECT_LT(mixedCase[plain], crlf[plain]);
  // Some articles draw the exact spelling, so the count drops but not to 0.
  EXPECT_GT(mixedCase[plain], 0);
  // Once case is ignored, the spelling of an article's own marker no longer matters, and the
  // decoys are the same in both exports.
  EXPECT_EQ(mixedCase[caseRule], crlf[caseRule]);
  EXPECT_EQ(lfMixedCase[plain], 0);
  // The spellings are drawn apart from the text and the line ends, so the same articles keep the
  // exact marker here as with CR LF.
  EXPECT_EQ(lfMixedCase[lfRule], mixedCase[plain]);
  EXPECT_EQ(lfMixedCase[both], crlf[caseRule]);
}

TEST(ExportWriterTest, MixedCaseRespellsOnlyTheArticlesOwnMarker) {
  const std::string exact = MakeExport({300000, LineEnds::CrLf, 9}).bytes;
  const std::string mixed = MakeExport({300000, LineEnds::CrLf, 9, HeaderCase::Mixed}).bytes;
  // The loop below indexes both strings by the same position, so it must not start unless the
  // sizes agree.
  ASSERT_EQ(mixed.size(), exact.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    if (mixed[i] == exact[i]) continue;
    ++differing;
    // A difference is allowed only in the case of a letter; the first other one stops the test, as
    // the rest would only repeat it.
    ASSERT_EQ(AsciiLower(mixed[i]), AsciiLower(exact[i])) << "at byte " << i;
  }
  // Two identical exports would pass the loop, so this shows that something was respelled.
  EXPECT_GT(differing, 0u);
  // The leading LF ties each spelling to a line start, which leaves out the quoted, indented and
  // "X-" decoys.
  for (const std::string_view spelling :
       {"\nmessage-id: <", "\nMESSAGE-ID: <", "\nMessage-ID: <"}) {
    EXPECT_NE(mixed.find(spelling), std::string::npos) << spelling.substr(1);
  }
  // "Message-Id:" is a decoy's spelling too: the mixed export has more of it.
  const auto occurrences = [](std::string_view bytes, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(what); at != std::string_view::npos;
         at = bytes.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  // The decoys are the same in both exports, so the surplus comes from the articles' own markers.
  EXPECT_GT(occurrences(mixed, "\nMessage-Id: <"), occurrences(exact, "\nMessage-Id: <"));
}

TEST(ExportWriterTest, WriterCountsAsItAppends) {
  ArticleWriter writer(LineEnds::Lf, 3, HeaderCase::Mixed);
  std::string bytes;
  // Nothing is appended yet, so every rule must start from 0.
  for (const auto& [name, rules] : kEveryRules) EXPECT_EQ(writer.Count(rules), 0) << name;
  for (int article = 1; article <= 5; ++article) {
    writer.AppendArticle(bytes);
    SCOPED_TRACE(testing::Message() << article << " articles");
    for (const auto& [name, rules] : kEveryRules) {
      SCOPED_TRACE(name);
      // Checked after each article, so that a count which is wrong for a while and right again at
      // the end is caught too.
      EXPECT_EQ(writer.Count(rules), CountMarkerLines(bytes, rules));
    }
  }
  // Under both rules each article adds its own marker and any "Message-Id:" decoy in its body. So
  // 5 also says that this seed puts no such decoy in its first five articles; another seed or a
  // changed order of draws may give more.
  EXPECT_EQ(writer.Count({true, true}), 5);
}

TEST(ExportWriterTest, LineEndsAreTheOnesAsked) {
  const std::string crlf = MakeExport({200000, LineEnds::CrLf, 3}).bytes;
  // The helper also refuses a lone LF, so this covers both bytes of the line end.
  EXPECT_TRUE(EveryCrStartsCrLf(crlf));
  const std::string cr = MakeExport({200000, LineEnds::Cr, 3}).bytes;
  EXPECT_EQ(cr.find('\n'), std::string::npos);
  EXPECT_NE(cr.find('\r'), std::string::npos);
  const std::string lf = MakeExport({200000, LineEnds::Lf, 3}).bytes;
  EXPECT_EQ(lf.find('\r'), std::string::npos);
  EXPECT_NE(lf.find('\n'), std::string::npos);
  const std::string mixed = MakeExport({200000, LineEnds::Mixed, 3}).bytes;
  EXPECT_NE(mixed.find("\r\n"), std::string::npos);
  EXPECT_FALSE(EveryCrStartsCrLf(mixed)) << "some lines end in a lone CR";
  // Empty lines occur in every article. An LF written alone for one of them, after a line ending
  // in CR LF, would put two LFs side by side.
  EXPECT_EQ(mixed.find("\n\n"), std::string::npos) << "never a lone LF";
}

// The decoys are what makes the count worth checking against a counter.
TEST(ExportWriterTest, HoldsEveryKindOfDecoyAtALineStart) {
  // The rarest decoys come about once in 200 body lines, so the export must be large enough to
  // hold each kind.
  const std::string bytes = MakeExport({1 << 20, LineEnds::CrLf, 1}).bytes;
  for (const std::string_view decoy :
       {"\nMessage-Id: ", "\n Message-ID: ", "\nX-Message-ID: ", "\n> Message-ID: "}) {
    EXPECT_NE(bytes.find(decoy), std::string::npos) << decoy.substr(1);
  }
}

TEST(ExportWriterTest, SameSeedSameBytesOtherSeedOtherBytes) {
  const MadeExport first = MakeExport({100000, LineEnds::CrLf, 7});
  // Each call makes a writer of its own, so equal bytes show that nothing carries over from one
  // export to the next.
  EXPECT_EQ(MakeExport({100000, LineEnds::CrLf, 7}).bytes, first.bytes);
  EXPECT_NE(MakeExport({100000, LineEnds::CrLf, 8}).bytes, first.bytes);
}

TEST(ExportWriterTest, WrittenFileHoldsTheSameExport) {
  const TempFolder folder("quorvale-export-test");
  // Larger than one piece of the writer, so that pieces are joined.
  const ExportShape shape{9 << 20, LineEnds::CrLf, 5};
  const auto count = WriteExport(folder.File("export.txt"), shape);
  // Stops here when the file could not be written, since the count is read from the optional
  // below.
  ASSERT_TRUE(count.has_value());
  const MadeExport made = MakeExport(shape);
  EXPECT_EQ(*count, made.count);
  // Compares the whole file, so a lost, repeated or reordered article shows even where the count
  // would still agree.
  EXPECT_EQ(ReadFile(folder.File("export.txt")), made.bytes);
}

TEST(ExportWriterTest, WrittenFileHasTheCountOfTheRulesAsked) {
  const TempFolder folder("quorvale-export-test");
  const ExportShape shape{1 << 20, LineEnds::Lf, 6, HeaderCase::Mixed};
  const MadeExport made = MakeExport(shape);
  for (const auto& [name, rules] : kEveryRules) {
    SCOPED_TRACE(name);
    // All four passes write to the same path, so each must replace the file of the one before, not
    // add to it.
    const std::string path = folder.File("export.txt");
    // An empty optional equals no count, so a failed write fails here too, even where the expected
    // count is 0, as it is for the two rules without Unix line ends.
    EXPECT_EQ(WriteExport(path, shape, rules), made.counts[rules]);
    EXPECT_EQ(ReadFile(path), made.bytes);
  }
}

TEST(ExportWriterTest, FailedWriteHasNoCount) {
  const TempFolder folder("quorvale-export-test");
  // The folder does not exist, so the open itself fails.
  EXPECT_FALSE(WriteExport(folder.File("missing/export.txt"), {1000}).has_value());
  // Linux lets this device be opened but refuses each write for lack of space, so the failure
  // comes after the open.
  EXPECT_FALSE(WriteExport("/dev/full", {1000}).has_value());
}

TEST(MakeExportProgramTest, PrintsTheCountOfTheFileItWrites) {
  const TempFolder folder("quorvale-export-test");
  const struct { const char* eol; } cases[] = {{"crlf"}, {"cr"}, {"lf"}, {"mixed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eol);
    const std::string path = folder.File(std::string("export-") + c.eol + ".txt");
    const ProcessResult run =
        RunProcess(QUORVALE_MAKE_EXPORT, {path, "0.25", "--seed", "11", "--eol", c.eol});
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::optional<std::string> bytes = ReadFile(path);
    ASSERT_TRUE(bytes.has_value());
    // The output must be the number and one LF, with nothing else around it. No rule flag is
    // passed, so the count is by the default rules.
    EXPECT_EQ(run.out, std::to_string(CountMarkerLines(*bytes)) + "\n");
    // The size argument is in MiB: 0.25 asks for 262144 bytes, and whole articles may only add to
    // that.
    EXPECT_GE(bytes->size(), 256u * 1024);
  }
}

TEST(MakeExportProgramTest, PrintsTheCountOfTheRulesAsked) {
  const TempFolder folder("quorvale-export-test");
  const char* const eols[] = {"crlf", "cr", "lf", "mixed"};
  const char* const headerCases[] = {"exact", "mixed"};
  // Pairs each set of flags with the rules it must select. The last one uses the long form of -i
  // and gives the flags in the other order.
  const struct {
    std::vector<std::string> flags;
    CountRules rules;
  } ruleFlags[] = {
      {{}, {false, false}},
      {{"--lf"}, {true, false}},
      {{"-i"}, {false, true}},
      {{"--ignore-case", "--lf"}, {true, true}},
  };
  for (const char* eol : eols) {
    for (const char* headerCase : headerCases) {
      for (const auto& flags : ruleFlags) {
        // The header case and the rule flags come before the path and the other options after the
        // size, so options are tried on both sides of the plain arguments.
        std::vector<std::string> args = {"--case", headerCase};
        args.insert(args.end(), flags.flags.begin(), flags.flags.end());
        const std::string path = folder.File("export.txt");
        args.insert(args.end(), {path, "0.25", "--eol", eol, "--seed", "5"});
        std::string trace;
        for (const std::string& arg : args) trace += arg + " ";
        SCOPED_TRACE(trace);
        const ProcessResult run = RunProcess(QUORVALE_MAKE_EXPORT, args);
        ASSERT_EQ(run.failure, "");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::optional<std::string> bytes = ReadFile(path);
        ASSERT_TRUE(bytes.has_value());
        // The count comes from the bytes of the file under the same rules, so a flag the program
        // ignored shows wherever it changes the count.
        EXPECT_EQ(run.out, std::to_string(CountMarkerLines(*bytes, flags.rules)) + "\n");
      }
    }
  }
}

TEST(MakeExportProgramTest, RefusesBadArgumentsAndUnwritableFiles) {
  const TempFolder folder("quorvale-export-test");
  const std::string path = folder.File("export.txt");
  // Status 2 stands for arguments the program refuses, 1 for a file it cannot write.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"no size", {path}, 2},
      {"size not a number", {path, "big"}, 2},
      {"negative size", {path, "-1"}, 2},
      {"unknown line end", {path, "1", "--eol", "crcr"}, 2},
      {"seed not a number", {path, "1", "--seed", "x"}, 2},
      {"option without its value", {path, "1", "--eol"}, 2},
      {"unknown header case", {path, "1", "--case", "upper"}, 2},
      {"header case without its value", {path, "1", "--case"}, 2},
      {"unknown option", {path, "1", "--crlf"}, 2},
      {"folder missing", {folder.File("missing/export.txt"), "1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = RunProcess(QUORVALE_MAKE_EXPORT, c.args);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.status, c.status);
    // No count may be printed on failure, or a script reading the output could take it for a
    // result. The reason goes to the error stream.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

}  // namespace
}  // namespace quorvale::test
