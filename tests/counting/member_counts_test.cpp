// SPDX-License-Identifier: MIT
// The count of each member of an archive, made by the real tools at test
// time, through a Run from a file and from a FIFO; and the names and lines
// they are printed with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "quorvale/count_lines.h"
#include "quorvale/errors.h"
#include "quorvale/io_code.h"
#include "quorvale/run_count.h"
#include "shell_in.h"
#include "temp_folder.h"

namespace quorvale {

// For EXPECT_EQ on the lists.
bool operator==(const MemberCount& a, const MemberCount& b) {
  return a.path == b.path && a.count == b.count;
}

void PrintTo(const MemberCount& member, std::ostream* out) {
  *out << MemberName("", member.path) << ':' << member.count;
}

namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

using Members = std::optional<std::vector<MemberCount>>;

// What a Run gave: the count and the members.
struct Counted {
  std::int32_t count = -1;
  Members members;
};

// A folder with three exports, a.txt (3 posts), b.txt (1, and one in lower
// case) and c.txt (2, and one after a 26), and the tools run in it.
class MemberCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        WriteFile(folder_.File("a.txt"),
                  "Message-ID: <1@a>\r\nMessage-ID: <2@a>\r\nbody\r\nMessage-ID: <3@a>\r\n"));
    ASSERT_TRUE(WriteFile(folder_.File("b.txt"), "Message-ID: <1@b>\r\nmessage-id: <2@b>\r\n"));
    ASSERT_TRUE(
        WriteFile(folder_.File("c.txt"),
                  "Message-ID: <1@c>\r\nMessage-ID: <2@c>\r\n\x1a\r\nMessage-ID: <3@c>\r\n"));
    ASSERT_TRUE(WriteFile(folder_.File("empty"), ""));
  }

  // Runs `command` with sh in the folder; fails the test when it fails.
  void Shell(const std::string& command) { test::ShellIn(folder_, command); }

  // Counts `path` with the members asked for; `throughFifo` gives its bytes
  // through a FIFO, which cannot move.
  Counted Count(const std::string& path, bool throughFifo, ReaderOptions options = {}) {
    options.countEachMember = true;
    Counted counted;
    const RunSteps steps{[&](std::int32_t count) { counted.count = count; },
                         [&](const CountNotes& notes) { counted.members = notes.members; }};
    if (!throughFifo) {
      RunCount(path, options, steps);
      return counted;
    }
    const std::string fifo = folder_.File("fifo");
    std::remove(fifo.c_str());
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = ReadFile(path).value_or("");
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    try {
      RunCount(fifo, options, steps);
    } catch (...) {
      writer.join();
      throw;
    }
    writer.join();
    return counted;
  }

  TempFolder folder_{"quorvale-members"};
};

constexpr bool kThroughFifo[] = {false, true};

TEST_F(MemberCountsTest, EachMemberIsCountedUnderItsNamesInTheArchivesOrder) {
  const MemberCount a{{"a.txt"}, 3};
  const MemberCount b{{"b.txt"}, 1};
  const MemberCount c2{{"c.txt"}, 2};
  const struct {
    const char* name;
    std::string command;
    std::int32_t count;
    Members members;
    bool ignoreCase = false;
  } cases[] = {
      {"tar", "tar -cf out a.txt b.txt c.txt", 6, std::vector{a, b, c2}},
      {"tar, the marker in any case", "tar -cf out a.txt b.txt", 5,
       std::vector{a, MemberCount{{"b.txt"}, 2}}, true},
      {"tar.gz", "tar -czf out c.txt a.txt", 5, std::vector{c2, a}},
      {"zip", "zip -q out.zip b.txt a.txt && mv out.zip out", 4, std::vector{b, a}},
      {"zip in a tar", "rm -f in.zip && zip -q in.zip a.txt b.txt && tar -cf out c.txt in.zip", 6,
       std::vector<MemberCount>{c2, {{"in.zip", "a.txt"}, 3}, {{"in.zip", "b.txt"}, 1}}},
      {"tar.xz in a zip in a tar",
       "tar -cJf in.tar.xz a.txt c.txt && rm -f in.zip && zip -q in.zip in.tar.xz && tar -cf out "
       "b.txt in.zip",
       6,
       std::vector<MemberCount>{
           b, {{"in.zip", "in.tar.xz", "a.txt"}, 3}, {{"in.zip", "in.tar.xz", "c.txt"}, 2}}},
      {"gzip members of a tar", "gzip -k a.txt c.txt && tar -cf out a.txt.gz b.txt c.txt.gz", 6,
       std::vector<MemberCount>{{{"a.txt.gz"}, 3}, b, {{"c.txt.gz"}, 2}}},
      {"empty members", "cp empty e2 && tar -cf out empty a.txt e2", 3,
       std::vector<MemberCount>{{{"empty"}, 0}, a, {{"e2"}, 0}}},
      {"empty zip", "zip -q out.zip a.txt && zip -q -d out.zip a.txt && mv out.zip out", 0,
       std::vector<MemberCount>{}},
      {"gzip of an export", "gzip -c a.txt >out", 3, std::nullopt},
      {"xz of a gzip of an export", "gzip -c a.txt | xz -c >out", 3, std::nullopt},
      {"export", "cp a.txt out", 3, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Shell(row.command);
    ReaderOptions options;
    options.rules.ignoreCase = row.ignoreCase;
    for (const bool throughFifo : kThroughFifo) {
      SCOPED_TRACE(throughFifo ? "through a FIFO" : "from the file");
      const Counted counted = Count(folder_.File("out"), throughFifo, options);
      EXPECT_EQ(counted.count, row.count);
      EXPECT_EQ(counted.members, row.members);
    }
  }
}

TEST_F(MemberCountsTest, WithoutTheOptionNoMemberIsKept) {
  Shell("tar -cf out a.txt b.txt");
  CountNotes notes;
  const RunSteps steps{{}, [&](const CountNotes& seen) { notes = seen; }};
  EXPECT_EQ(RunCount(folder_.File("out"), {}, steps), 4);
  EXPECT_FALSE(notes.members.has_value());
}

TEST_F(MemberCountsTest, ADamagedArchiveRaisesAndLeavesNoMember) {
  // Cut in the last member, after the first has been counted.
  Shell("tar -cf whole a.txt b.txt && head -c 1200 whole >out");
  const std::string path = folder_.File("out");
  for (const bool throughFifo : kThroughFifo) {
    SCOPED_TRACE(throughFifo ? "through a FIFO" : "from the file");
    try {
      Count(path, throughFifo);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.IoCode(), kDataError);
      EXPECT_EQ(error.Detail(), "truncated tar archive");
    }
  }
  // The notes of a count that raised hold no member, not even what an
  // earlier count left.
  ReaderOptions options;
  options.countEachMember = true;
  LineReader reader(options);
  CountNotes notes;
  notes.members.emplace(1);
  reader.Open(path);
  EXPECT_THROW(CountMessageIds(reader, notes), EInOutError);
  EXPECT_FALSE(notes.members.has_value());
  reader.Close();
}

TEST_F(MemberCountsTest, ACountDropsTheMembersAnEarlierOneLeft) {
  Shell("tar -cf out.tar a.txt");
  ReaderOptions options;
  options.countEachMember = true;
  LineReader reader(options);
  CountNotes notes;
  reader.Open(folder_.File("out.tar"));
  EXPECT_EQ(CountMessageIds(reader, notes), 3);
  ASSERT_TRUE(notes.members.has_value());
  EXPECT_EQ(notes.members->size(), 1u);
  reader.Close();
  reader.Open(folder_.File("a.txt"));
  EXPECT_EQ(CountMessageIds(reader, notes), 3);
  EXPECT_FALSE(notes.members.has_value());
  reader.Close();
}

TEST(MemberNameTest, NamesEachArchiveOfThePathInBraces) {
  const struct {
    std::string_view archive;
    std::vector<std::string> path;
    const char* name;
  } cases[] = {
      {"a.tar", {}, "a.tar"},
      {"a.tar", {"m.txt"}, "a.tar{m.txt}"},
      {"a.tar", {"inner.zip", "m.txt"}, "a.tar{inner.zip}{m.txt}"},
      {"x/a.tar.gz", {"dir/m.txt"}, "x/a.tar.gz{dir/m.txt}"},
      {"a.tar", {""}, "a.tar{}"},
      {"", {"m.txt"}, "{m.txt}"},
      // As they are: the braces of a name too, and every byte.
      {"a.tar", {"a}{b"}, "a.tar{a}{b}"},
      {"a.tar", {"caf\xc3\xa9\r\n\xff"}, "a.tar{caf\xc3\xa9\r\n\xff}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemberName(c.archive, c.path), c.name);
  }
}

TEST(MemberNameTest, TheLineHoldsTheNameThenTheCount) {
  const MemberCount member{{"in.zip", "m.txt"}, 2147483647};
  EXPECT_EQ(MemberCountLine("a.tar", member), "a.tar{in.zip}{m.txt}:2147483647\n");
  EXPECT_EQ(MemberCountLine("a.tar", member, '\0'), std::string("a.tar{in.zip}{m.txt}\0"
                                                                "2147483647\n",
                                                                32));
  EXPECT_EQ(MemberCountLine("a.tar", {{"m.txt"}, 0}), "a.tar{m.txt}:0\n");
}

}  // namespace
}  // namespace quorvale
