// SPDX-License-Identifier: MIT
// The export writer against a plain splitter: the count it states is the
// count its bytes hold, in the size asked for, with the line ends asked for.
#include "export_writer.h"

#include <cstdint>
#include <string>
#include <string_view>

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
    EXPECT_GE(made.bytes.size(), c.size);
    EXPECT_LT(made.bytes.size(), c.size + kArticleBound);
    if (c.size > 0 && c.lineEnds != LineEnds::Lf) {
      EXPECT_GT(made.count, 0);
    }
  }
}

TEST(ExportWriterTest, LineEndsAreTheOnesAsked) {
  const std::string crlf = MakeExport({200000, LineEnds::CrLf, 3}).bytes;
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
  EXPECT_EQ(mixed.find("\n\n"), std::string::npos) << "never a lone LF";
}

// The decoys are what makes the count worth checking against a counter.
TEST(ExportWriterTest, HoldsEveryKindOfDecoyAtALineStart) {
  const std::string bytes = MakeExport({1 << 20, LineEnds::CrLf, 1}).bytes;
  for (const std::string_view decoy :
       {"\nMessage-Id: ", "\n Message-ID: ", "\nX-Message-ID: ", "\n> Message-ID: "}) {
    EXPECT_NE(bytes.find(decoy), std::string::npos) << decoy.substr(1);
  }
}

TEST(ExportWriterTest, SameSeedSameBytesOtherSeedOtherBytes) {
  const MadeExport first = MakeExport({100000, LineEnds::CrLf, 7});
  EXPECT_EQ(MakeExport({100000, LineEnds::CrLf, 7}).bytes, first.bytes);
  EXPECT_NE(MakeExport({100000, LineEnds::CrLf, 8}).bytes, first.bytes);
}

TEST(ExportWriterTest, WrittenFileHoldsTheSameExport) {
  const TempFolder folder("quorvale-export-test");
  // Larger than one piece of the writer, so that pieces are joined.
  const ExportShape shape{9 << 20, LineEnds::CrLf, 5};
  const auto count = WriteExport(folder.File("export.txt"), shape);
  ASSERT_TRUE(count.has_value());
  const MadeExport made = MakeExport(shape);
  EXPECT_EQ(*count, made.count);
  EXPECT_EQ(ReadFile(folder.File("export.txt")), made.bytes);
}

TEST(ExportWriterTest, FailedWriteHasNoCount) {
  const TempFolder folder("quorvale-export-test");
  EXPECT_FALSE(WriteExport(folder.File("missing/export.txt"), {1000}).has_value());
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
    EXPECT_EQ(run.out, std::to_string(CountMarkerLines(*bytes)) + "\n");
    EXPECT_GE(bytes->size(), 256u * 1024);
  }
}

TEST(MakeExportProgramTest, RefusesBadArgumentsAndUnwritableFiles) {
  const TempFolder folder("quorvale-export-test");
  const std::string path = folder.File("export.txt");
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
      {"folder missing", {folder.File("missing/export.txt"), "1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = RunProcess(QUORVALE_MAKE_EXPORT, c.args);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

}  // namespace
}  // namespace quorvale::test
