// SPDX-License-Identifier: MIT
// Compressed streams of several pieces (xz blocks, zstd frames, lzip members,
// lz4 frames), made by the real tools at test time, counted on one thread and
// on several: always the same count, notes, distinct values and errors as one
// decoder in order gives, wherever the pieces cut the bytes.
#include "piece_decoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "quorvale/errors.h"
#include "quorvale/run_count.h"
#include "shell_in.h"
#include "temp_folder.h"
#include "varied_export.h"

namespace quorvale {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::VariedExport;
using test::WriteFile;

// What a Run gave: its count, the counts by every rule, the distinct values,
// or the words of its error.
struct Outcome {
  std::int32_t count = -1;
  RuleCounts counts;
  std::uint64_t distinct = 0;
  std::string error;

  bool operator==(const Outcome& other) const {
    return count == other.count && counts.defaultRules == other.counts.defaultRules &&
           counts.unixLineEnds == other.counts.unixLineEnds &&
           counts.ignoreCase == other.counts.ignoreCase && counts.both == other.counts.both &&
           distinct == other.distinct && error == other.error;
  }
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "count " << outcome.count << " (" << outcome.counts.defaultRules << ' '
       << outcome.counts.unixLineEnds << ' ' << outcome.counts.ignoreCase << ' '
       << outcome.counts.both << ") distinct " << outcome.distinct << " error '" << outcome.error
       << "'";
}

constexpr unsigned kThreadCounts[] = {2, 4, 9};

class PieceDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several MiB, so that every tool writes many pieces of it.
    exportText_ = VariedExport(40000);
    ASSERT_TRUE(WriteFile(folder_.File("export.txt"), exportText_));
    // A marker cut between two files: "...\r\nMess" and "age-ID: ...".
    ASSERT_TRUE(WriteFile(folder_.File("head"), "Message-ID: <1@x>\r\nbody\r\nMess"));
    ASSERT_TRUE(WriteFile(folder_.File("tail"), "age-ID: <2@x>\r\nMessage-ID: <3@x>\r\n"));
    // A CR LF cut between two: the line end is whole only in one pass.
    ASSERT_TRUE(WriteFile(folder_.File("cr"), "Message-ID: <4@x>\r\nbody\r"));
    ASSERT_TRUE(WriteFile(folder_.File("lf"), "\nMessage-ID: <5@x>\r\n"));
    // A 26 in the first piece ends the data of every later one.
    ASSERT_TRUE(WriteFile(folder_.File("ended"), "Message-ID: <6@x>\r\n\x1a\r\n"));
    // A piece that decodes to more than is held, without saying so.
    Shell("head -c 70000000 /dev/zero | zstd -q --no-content-size -c >zeros.zst");
  }

  void Shell(const std::string& command) { test::ShellIn(folder_, command); }

  Outcome Count(const std::string& name, unsigned threads, std::uint64_t memoryLimit = 0) {
    ReaderOptions options;
    options.threads = threads;
    options.collectMessageIds = true;
    if (memoryLimit != 0) options.memoryLimit = memoryLimit;
    Outcome outcome;
    const RunSteps steps{[&](std::int32_t count) { outcome.count = count; },
                         [&](CountNotes& notes) {
                           outcome.counts = notes.counts;
                           outcome.distinct = notes.ids.Count(1);
                         }};
    try {
      RunCount(folder_.File(name), options, steps);
    } catch (const EInOutError& error) {
      outcome = Outcome{};
      outcome.error = error.Detail();
    }
    return outcome;
  }

  // Counts `name` on one thread and on several: the same outcome each time.
  Outcome CountOnEveryThreadCount(const std::string& name, std::uint64_t memoryLimit = 0) {
    const Outcome one = Count(name, 1, memoryLimit);
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_EQ(Count(name, threads, memoryLimit), one);
    }
    return one;
  }

  TempFolder folder_{"quorvale-pieces"};
  std::string exportText_;
};

// Each tool's own pieces of a large export.
TEST_F(PieceDecodingTest, AnExportInManyPiecesCountsAsInOne) {
  const Outcome plain = Count("export.txt", 1);
  ASSERT_GT(plain.count, 1000);
  const struct {
    const char* name;
    const char* command;
  } cases[] = {
      {"xz blocks", "xz -T4 --block-size=200KiB -c export.txt >out"},
      {"zstd frames of pzstd", "pzstd -q -p 4 -c export.txt >out"},
      {"zstd frames one after another",
       "split -b 300000 export.txt part. && for f in part.*; do zstd -q -c $f; done >out"},
      {"lzip members", "plzip -n 4 --data-size=300KiB -c export.txt >out"},
      {"lz4 frames one after another",
       "split -b 300000 export.txt part. && for f in part.*; do lz4 -q --content-size -c $f; done "
       ">out"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Shell(std::string("rm -f part.* && ") + row.command);
    EXPECT_EQ(CountOnEveryThreadCount("out"), plain);
  }
}

// A marker, a CR LF and a 26 at the cut between two pieces, in each format.
TEST_F(PieceDecodingTest, WhatTwoPiecesHoldAtTheirCutCountsAsInOnePass) {
  const struct {
    const char* format;
    const char* pack;
  } formats[] = {
      {"zstd", "zstd -q -c"},
      {"lzip", "lzip -c"},
      {"lz4", "lz4 -q --content-size -c"},
  };
  const struct {
    const char* name;
    const char* first;
    const char* second;
    std::int32_t count;
  } cuts[] = {
      {"a marker cut in two", "head", "tail", 3},
      {"a CR LF cut in two", "cr", "lf", 2},
      {"a 26 in the first piece", "ended", "tail", 1},
  };
  for (const auto& format : formats) {
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(format.format) + ": " + cut.name);
      Shell(std::string(format.pack) + " " + cut.first + " >out && " + format.pack + " " +
            cut.second + " >>out");
      EXPECT_EQ(CountOnEveryThreadCount("out").count, cut.count);
    }
  }
  // xz cuts blocks where it is told, within one stream.
  for (const auto& cut : cuts) {
    SCOPED_TRACE(std::string("xz: ") + cut.name);
    const std::uint64_t firstSize = std::filesystem::file_size(folder_.File(cut.first));
    Shell(std::string("cat ") + cut.first + " " + cut.second +
          " export.txt | xz -T2 --block-list=" + std::to_string(firstSize) + ",100KiB -c >out");
    EXPECT_EQ(CountOnEveryThreadCount("out").count,
              cut.count + (std::string(cut.first) == "ended" ? 0 : Count("export.txt", 1).count));
  }
}

// Damage in a later piece is the error it is in one pass, in the same words;
// and what one decoder refuses at the end is refused alike.
TEST_F(PieceDecodingTest, DamageAnywhereIsTheErrorOnePassMeets) {
  const struct {
    const char* name;
    const char* pack;
    const char* expected;
  } formats[] = {
      {"zstd", "pzstd -q -p 4 -c export.txt >out", "zstd data"},
      {"lzip", "plzip -n 4 --data-size=300KiB -c export.txt >out", "lzip data"},
      {"xz", "xz -T4 --block-size=200KiB -c export.txt >out", "xz data"},
      {"lz4",
       "rm -f part.* && split -b 300000 export.txt part. && for f in part.*; do lz4 -q "
       "--content-size -c $f; "
       "done >out",
       "lz4 data"},
      // One piece, decoded by the thread that scans it as it goes: a damage
      // met after some of its bytes were handed on.
      {"zstd of one frame", "zstd -q -c export.txt >out", "zstd data"},
      {"lzip of one member", "lzip -c export.txt >out", "lzip data"},
  };
  for (const auto& format : formats) {
    Shell(format.pack);
    const std::string packed = ReadFile(folder_.File("out")).value_or("");
    ASSERT_GT(packed.size(), 100000U);
    std::string flipped = packed;
    // Well inside the second half: a later piece than the first.
    flipped[packed.size() * 2 / 3] = static_cast<char>(flipped[packed.size() * 2 / 3] ^ 0x55);
    const struct {
      const char* name;
      std::string bytes;
      const char* words;
    } damages[] = {
        {"a byte flipped", flipped, "corrupt "},
        {"cut short", packed.substr(0, packed.size() * 3 / 4), "truncated "},
        {"garbage after the end", packed + "garbage", "corrupt "},
    };
    for (const auto& damage : damages) {
      SCOPED_TRACE(std::string(format.name) + ": " + damage.name);
      ASSERT_TRUE(WriteFile(folder_.File("damaged"), damage.bytes));
      const Outcome outcome = CountOnEveryThreadCount("damaged");
      EXPECT_EQ(outcome.error, std::string(damage.words) + format.expected);
    }
  }
}

// A piece too large to hold, whether or not it says its size, is decoded in
// order with what follows it; one too large for the memory limit is refused
// as one decoder refuses it.
TEST_F(PieceDecodingTest, PiecesTooLargeToHoldAreDecodedInOrder) {
  const struct {
    const char* name;
    const char* command;
    std::uint64_t memoryLimit;
    const char* error;
  } cases[] = {
      {"a large piece that does not say its size between two",
       "zstd -q -c head >out && cat zeros.zst >>out && zstd -q -c tail >>out", 0, ""},
      {"a large piece that says its size first",
       "head -c 70000000 /dev/zero | zstd -q -c >out && zstd -q -c head >>out && zstd -q -c "
       "tail >>out",
       0, ""},
      {"a window over the memory limit in the second piece",
       "zstd -q -c head >out && zstd -q -c export.txt >>out", 1 << 20, "zstd data that needs "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Shell(row.command);
    const Outcome outcome = CountOnEveryThreadCount("out", row.memoryLimit);
    EXPECT_EQ(outcome.error.substr(0, std::string(row.error).size()), row.error);
    // The zeros hold no line end: the marker just after them is not at a
    // line's start, and head's "Mess" goes with them, so two of the three
    // count either way.
    EXPECT_EQ(outcome.count, *row.error == '\0' ? 2 : -1);
  }
}

// Data that needs more memory than the limit is refused in the words of one
// thread, whatever the threads' limit together.
TEST_F(PieceDecodingTest, AnXzBlockOverTheLimitIsRefusedAsOnOneThread) {
  const struct {
    const char* name;
    const char* command;
  } cases[] = {
      {"every block", "xz -T2 --lzma2=dict=48MiB --block-size=256KiB -c export.txt >out"},
      {"a block of the second stream",
       "xz -T2 --block-size=256KiB -c export.txt >out && xz -T2 --lzma2=dict=48MiB "
       "--block-size=256KiB -c export.txt >>out"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Shell(row.command);
    const Outcome outcome = CountOnEveryThreadCount("out", 24 << 20);
    EXPECT_EQ(outcome.error.substr(0, 21), "xz data that needs 48") << outcome.error;
  }
}

// Each format cuts its stream where its pieces end, however the coded bytes
// come, and the pieces decode on threads to the stream's bytes.
TEST_F(PieceDecodingTest, EachFormatCutsAtItsPiecesAndDecodesThemInOrder) {
  Shell("rm -f part.* && split -n 3 export.txt part.");
  const struct {
    const char* name;
    Packing packing;
    const char* pack;
  } formats[] = {
      {"zstd", Packing::kZstd, "for f in part.*; do zstd -q -c $f; done >out"},
      {"lzip", Packing::kLzip, "for f in part.*; do lzip -c $f; done >out"},
      {"lz4", Packing::kLz4, "for f in part.*; do lz4 -q --content-size -c $f; done >out"},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    Shell(format.pack);
    const std::string packed = ReadFile(folder_.File("out")).value_or("");
    for (const std::size_t feed : {std::size_t{1}, std::size_t{4096}, packed.size()}) {
      SCOPED_TRACE("fed " + std::to_string(feed) + " bytes at a time");
      DecoderLimits limits;
      limits.threads = 4;
      const std::unique_ptr<PieceFormat> cutter = MakePieceFormat(format.packing, limits);
      ASSERT_NE(cutter, nullptr);
      std::vector<std::unique_ptr<CodedPiece>> found;
      for (std::size_t at = 0; at < packed.size(); at += feed) {
        ASSERT_EQ(cutter->Cut(std::string_view(packed).substr(at, feed), false, found),
                  PieceFormat::Cutting::kGoesOn);
      }
      ASSERT_EQ(cutter->Cut({}, true, found), PieceFormat::Cutting::kGoesOn);
      EXPECT_EQ(found.size(), 3U);
      EXPECT_TRUE(cutter->Unfinished().empty());
    }
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      DecoderLimits limits;
      limits.threads = threads;
      bool given = false;
      PiecesInOrder pieces(format.packing, MakePieceFormat(format.packing, limits),
                           [&]() -> std::string_view {
                             if (given) return {};
                             given = true;
                             return packed;
                           },
                           limits, {});
      std::string decoded;
      std::string block(100000, '\0');
      for (std::size_t made = 1; made != 0;) {
        made = pieces.DecodeInto(block.data(), block.size());
        decoded.append(block, 0, made);
      }
      EXPECT_TRUE(decoded == exportText_);
    }
  }
}

// A progress hook that raises stops the count on every thread at once: the
// error comes out, and every thread is joined (a hang or a use after the
// count's end would show here, under the sanitizers too).
TEST_F(PieceDecodingTest, AHookThatRaisesStopsEveryThread) {
  Shell("plzip -n 4 --data-size=300KiB -c export.txt >out");
  // The export decodes to more than 20 blocks, each with a call before it.
  for (const int calls : {1, 5, 15}) {
    SCOPED_TRACE(std::to_string(calls) + " calls");
    ReaderOptions options;
    options.threads = 4;
    int left = calls;
    options.onProgress = [&left] {
      if (--left == 0) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(RunCount(folder_.File("out"), options), std::runtime_error);
  }
}

}  // namespace
}  // namespace quorvale
