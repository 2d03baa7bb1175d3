// SPDX-License-Identifier: MIT
// A zip in a regular file, made by the real zip tool at test time, counted
// with its members side by side on several threads and in one pass on one:
// always the same count, notes, member lines, values and error.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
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
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The threads each zip is counted with: one pass, and members side by side.
constexpr unsigned kThreads[] = {1, 2, 4, 8};

// An export of `posts` posts whose values are `<i@tag>`. Each post has a
// line in lower case and one after a lone LF, so that each choice of the
// rules counts another number: Counts(posts).
std::string Export(const std::string& tag, int posts) {
  std::string text;
  for (int i = 0; i < posts; ++i) {
    text += "Message-ID: <" + std::to_string(i) + "@" + tag +
            ">\r\nSubject: a post\r\n\r\nmessage-id: in lower case\r\nbody\nMessage-ID: "
            "after a lone LF\r\n";
  }
  return text;
}

// What each choice of the rules counts in Export(tag, posts).
RuleCounts Counts(int posts) {
  const auto p = static_cast<std::uint64_t>(posts);
  return {p, 2 * p, 2 * p, 3 * p};
}

// What one count came to, or the words of its error.
struct Counted {
  std::int32_t count = -1;
  RuleCounts counts;
  std::optional<std::vector<MemberCount>> members;
  std::uint64_t distinct = 0;
  std::string error;

  bool operator==(const Counted& other) const {
    const auto sameMembers = [](const std::vector<MemberCount>& a,
                                const std::vector<MemberCount>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].count != b[i].count || a[i].distinct != b[i].distinct) {
          return false;
        }
      }
      return true;
    };
    return count == other.count && counts == other.counts && distinct == other.distinct &&
           error == other.error && members.has_value() == other.members.has_value() &&
           (!members || sameMembers(*members, *other.members));
  }
};

void PrintTo(const Counted& counted, std::ostream* out) {
  *out << "count " << counted.count << " (" << counted.counts.Of({}) << " "
       << counted.counts.Of({true, false}) << " " << counted.counts.Of({false, true}) << " "
       << counted.counts.Of({true, true}) << "), distinct " << counted.distinct;
  if (!counted.error.empty()) *out << ", error '" << counted.error << "'";
  if (!counted.members) return;
  for (const MemberCount& member : *counted.members) {
    *out << "\n  " << MemberName("", member.path) << ':' << member.count << " (" << member.distinct
         << ")";
  }
}

// A folder to make zips in, and their counts.
class ZipMembersCountTest : public ::testing::Test {
 protected:
  // Runs `command` with sh in the folder; fails the test when it fails.
  void Shell(const std::string& command) { test::ShellIn(folder_, command); }

  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteFile(folder_.File(name), bytes));
  }

  // Changes the byte `at` of `needle`'s first place in the file `name`.
  void Damage(const std::string& name, const std::string& needle, std::size_t at = 0) {
    std::string bytes = ReadFile(folder_.File(name)).value_or("");
    const std::size_t place = bytes.find(needle);
    ASSERT_NE(place, std::string::npos) << needle;
    bytes[place + at] ^= 0x20;
    Write(name, bytes);
  }

  // Counts `name` with `threads` threads and the options asked for.
  Counted Count(const std::string& name, unsigned threads, ReaderOptions options = {}) {
    options.threads = threads;
    Counted counted;
    const RunSteps steps{[&](std::int32_t count) { counted.count = count; },
                         [&](CountNotes& notes) {
                           counted.counts = notes.counts;
                           counted.members = notes.members;
                           counted.distinct = notes.ids.Count();
                         }};
    try {
      RunCount(folder_.File(name), options, steps);
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.IoCode(), kDataError);
      counted.error = error.Detail();
    }
    return counted;
  }

  // Counts `name` with each of kThreads and `options`, the members taken
  // from the directory one at a time and in batches; expects every count
  // to come to `expected`.
  void ExpectEveryCount(const std::string& name, const Counted& expected,
                        ReaderOptions options = {}) {
    for (const unsigned threads : kThreads) {
      for (const std::size_t atOnce : {std::size_t{1}, ReaderOptions().zipMembersAtOnce}) {
        if (threads == 1 && atOnce != 1) continue;
        SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(atOnce) +
                     " members at once");
        options.zipMembersAtOnce = atOnce;
        EXPECT_EQ(Count(name, threads, options), expected);
      }
    }
  }

  // Writes the export `name` of `posts` posts (its name as the values'
  // tag); the member line it has in a zip.
  MemberCount Member(const std::string& name, int posts) {
    Write(name, Export(name, posts));
    return {{name}, posts, 0};
  }

  // The member a zip puts first so that the count starts its other threads
  // at once: members of a few hundred bytes each are counted on the
  // calling thread alone until a member holds more.
  static constexpr int kLeadPosts = 20000;
  MemberCount Lead() { return Member("lead.txt", kLeadPosts); }

  TempFolder folder_{"quorvale-zip-members"};
};

ReaderOptions EachMember() {
  ReaderOptions options;
  options.countEachMember = true;
  return options;
}

TEST_F(ZipMembersCountTest, ManyMembersAreCountedInTheDirectorysOrder) {
  std::vector<MemberCount> members;
  std::string names;
  int total = 0;
  // From none to a few blocks, in an order that is not the names'.
  for (int i = 0; i < 40; ++i) {
    const int posts = (i * 37) % 23 * (i % 5 == 0 ? 400 : 3);
    std::string name = "m";
    name += std::to_string((i * 7) % 40);
    name += ".txt";
    members.push_back(Member(name, posts));
    names += ' ';
    names += name;
    total += posts;
  }
  Shell(
      "mkdir -p sub && cp m0.txt sub/ && ln -sf m1.txt link && rm -f out.zip && zip -q -y "
      "out.zip" +
      names + " sub/ sub/m0.txt link");
  // The folder and the link are passed over.
  members.push_back({{"sub/m0.txt"}, members[0].count, 0});
  total += members[0].count;
  ExpectEveryCount("out.zip", {total, Counts(total), members, 0, ""}, EachMember());
  // Stored, and without member lines.
  Shell("rm -f stored.zip && zip -q -0 stored.zip" + names);
  total -= members[0].count;
  ExpectEveryCount("stored.zip", {total, Counts(total), std::nullopt, 0, ""});
}

TEST_F(ZipMembersCountTest, OneLargeMemberAmongSmallOnes) {
  const MemberCount small = Member("small.txt", 2);
  // About 12 MiB: many blocks, read on one thread while the others end.
  const MemberCount large = Member("large.txt", 120000);
  const MemberCount last = Member("last.txt", 5);
  Shell("rm -f out.zip && zip -q out.zip small.txt large.txt last.txt");
  const int total = small.count + large.count + last.count;
  ExpectEveryCount("out.zip", {total, Counts(total), std::vector{small, large, last}, 0, ""},
                   EachMember());
}

TEST_F(ZipMembersCountTest, MembersPackedAgainAreReadThroughTheirOwnLayers) {
  const MemberCount a = Member("a.txt", 5);
  const MemberCount b = Member("b.txt", 7);
  const MemberCount c = Member("c.txt", 1);
  const MemberCount lead = Lead();
  Write("empty", "");
  Shell(
      "gzip -c a.txt >a.txt.gz && xz -c b.txt >b.txt.xz && bzip2 -c c.txt >c.txt.bz2 && "
      "zstd -q -c a.txt >a.txt.zst && gzip -c empty >empty.gz && tar -cf t.tar a.txt c.txt && "
      "tar -czf t.tgz b.txt a.txt && rm -f in.zip out.zip && zip -q in.zip c.txt b.txt && "
      "zip -q out.zip lead.txt a.txt.gz b.txt.xz c.txt.bz2 a.txt.zst empty.gz t.tar t.tgz in.zip "
      "empty");
  const std::vector<MemberCount> members{
      lead,
      {{"a.txt.gz"}, 5},
      {{"b.txt.xz"}, 7},
      {{"c.txt.bz2"}, 1},
      {{"a.txt.zst"}, 5},
      {{"t.tar", "a.txt"}, 5},
      {{"t.tar", "c.txt"}, 1},
      {{"t.tgz", "b.txt"}, 7},
      {{"t.tgz", "a.txt"}, 5},
      {{"in.zip", "c.txt"}, 1},
      {{"in.zip", "b.txt"}, 7},
      {{"empty"}, 0},
  };
  // A gzip that decodes to nothing holds no member.
  const int total = kLeadPosts + 5 + 7 + 1 + 5 + 5 + 1 + 7 + 5 + 1 + 7;
  ExpectEveryCount("out.zip", {total, Counts(total), members, 0, ""}, EachMember());
  ReaderOptions anyCase = EachMember();
  anyCase.rules = {true, true};
  std::vector<MemberCount> anyCaseMembers = members;
  for (MemberCount& member : anyCaseMembers) member.count *= 3;
  ExpectEveryCount("out.zip", {3 * total, Counts(total), anyCaseMembers, 0, ""}, anyCase);
}

TEST_F(ZipMembersCountTest, AnEndMarkEndsOnlyItsOwnMembersData) {
  Write("cut.txt", Export("cut", 4) + "\x1a" + Export("after", 9));
  const MemberCount a = Member("a.txt", 3);
  const MemberCount lead = Lead();
  Shell("gzip -c cut.txt >cut.gz && rm -f out.zip && zip -q out.zip lead.txt a.txt cut.txt cut.gz");
  const std::vector<MemberCount> members{lead, a, {{"cut.txt"}, 4}, {{"cut.gz"}, 4}};
  const int total = kLeadPosts + 11;
  ExpectEveryCount("out.zip", {total, Counts(total), members, 0, ""}, EachMember());
}

TEST_F(ZipMembersCountTest, TheValuesOfEveryMemberAreMerged) {
  const MemberCount a = Member("a.txt", 30);
  const MemberCount b = Member("b.txt", 20);
  Lead();
  // The same posts in a copy, and inside a tar.
  Shell(
      "cp a.txt copy.txt && tar -cf t.tar a.txt b.txt && rm -f out.zip && "
      "zip -q out.zip lead.txt a.txt b.txt copy.txt t.tar");
  ReaderOptions options = EachMember();
  options.collectMessageIds = true;
  const int total = kLeadPosts + 130;
  const std::uint64_t distinct = kLeadPosts + 50;
  const std::vector<MemberCount> members{{{"lead.txt"}, kLeadPosts, kLeadPosts},
                                         {{"a.txt"}, 30, 30},
                                         {{"b.txt"}, 20, 20},
                                         {{"copy.txt"}, 30, 30},
                                         {{"t.tar", "a.txt"}, 30, 30},
                                         {{"t.tar", "b.txt"}, 20, 20}};
  ExpectEveryCount("out.zip", {total, Counts(total), members, distinct, ""}, options);
  options.countEachMember = false;
  ExpectEveryCount("out.zip", {total, Counts(total), std::nullopt, distinct, ""}, options);
}

TEST_F(ZipMembersCountTest, TheFirstDamagedMemberInTheDirectorysOrderIsTheError) {
  Member("m1.txt", 2);
  Member("m2.txt", 2);
  // Large, so that the small damaged member after it is met first on
  // another thread; its damage is at its end.
  Member("m3.txt", 150000);
  Member("m4.txt", 2);
  Member("m5.txt", 2);
  Shell(
      "rm -f out.zip && zip -q -0 out.zip m1.txt m2.txt m3.txt m4.txt m5.txt && "
      "cp out.zip m5.zip && cp out.zip both.zip && cp out.zip header.zip");
  Damage("m5.zip", "<1@m5.txt>");
  ExpectEveryCount("m5.zip", {-1, {}, std::nullopt, 0, "corrupt zip member 'm5.txt'"});
  Damage("both.zip", "<1@m5.txt>");
  Damage("both.zip", "<149999@m3.txt>");
  ExpectEveryCount("both.zip", {-1, {}, std::nullopt, 0, "corrupt zip member 'm3.txt'"},
                   EachMember());
  // A damaged local header is found by the walk of the directory, in its
  // place in the order.
  Damage("header.zip", "m4.txt");
  ExpectEveryCount("header.zip", {-1, {}, std::nullopt, 0, "corrupt zip archive"});
  Damage("header.zip", "<149999@m3.txt>");
  ExpectEveryCount("header.zip", {-1, {}, std::nullopt, 0, "corrupt zip member 'm3.txt'"});
}

TEST_F(ZipMembersCountTest, AnEncryptedMemberIsAnErrorInItsPlace) {
  Member("m1.txt", 2);
  Member("m2.txt", 100000);
  Shell(
      "rm -f out.zip && zip -q -0 out.zip m2.txt && zip -q -P secret out.zip m1.txt && "
      "cp out.zip damaged.zip");
  ExpectEveryCount("out.zip", {-1, {}, std::nullopt, 0, "encrypted zip member 'm1.txt'"});
  Damage("damaged.zip", "<99999@m2.txt>");
  ExpectEveryCount("damaged.zip", {-1, {}, std::nullopt, 0, "corrupt zip member 'm2.txt'"});
}

TEST_F(ZipMembersCountTest, AnEmptyZipHasNoMember) {
  Member("a.txt", 1);
  Shell("rm -f out.zip && zip -q out.zip a.txt && zip -q -d out.zip a.txt");
  ExpectEveryCount("out.zip", {0, {}, std::vector<MemberCount>{}, 0, ""}, EachMember());
}

TEST_F(ZipMembersCountTest, TheZipIsALayerOfTheDepthLimit) {
  Member("a.txt", 3);
  Lead();
  // Seven gzip layers under the zip make eight layers of packing; eight
  // make nine.
  Shell(
      "cp a.txt x && for i in 1 2 3 4 5 6 7; do gzip -c x >x.gz && mv x.gz x; done && "
      "cp x seven && gzip -c x >eight && rm -f out.zip deep.zip && zip -q out.zip seven && "
      "zip -q deep.zip lead.txt a.txt eight");
  ExpectEveryCount("out.zip", {3, Counts(3), std::vector<MemberCount>{{{"seven"}, 3}}, 0, ""},
                   EachMember());
  ExpectEveryCount("deep.zip", {-1, {}, std::nullopt, 0, "packed more than 8 layers deep"});
}

TEST_F(ZipMembersCountTest, OnlyTheCallingThreadCallsTheHookAndItStopsEveryThread) {
  for (int i = 0; i < 12; ++i) Member("m" + std::to_string(i) + ".txt", 40000);
  Shell("rm -f out.zip && zip -q out.zip m*.txt");
  const std::string path = folder_.File("out.zip");
  const std::uint64_t size = ReadFile(path).value_or("").size();
  for (const unsigned threads : kThreads) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ReadProgress progress;
    ReaderOptions options;
    options.threads = threads;
    options.zipMembersAtOnce = 1;
    options.progress = &progress;
    std::set<std::thread::id> callers;
    options.onProgress = [&callers] { callers.insert(std::this_thread::get_id()); };
    EXPECT_EQ(RunCount(path, options), 12 * 40000);
    EXPECT_EQ(callers, std::set{std::this_thread::get_id()});
    // Every thread's reads are told, the directory's too.
    EXPECT_GE(progress.bytesRead.load(), size);
    int calls = 0;
    options.onProgress = [&calls] {
      if (++calls == 3) throw EAbort();
    };
    EXPECT_THROW(RunCount(path, options), EAbort);
    EXPECT_EQ(calls, 3);
  }
}

}  // namespace
}  // namespace quorvale
