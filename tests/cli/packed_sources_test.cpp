// SPDX-License-Identifier: MIT
// Runs the real quorvale-count on compressed files and archives that the real
// tools make at test time: every format from a file and from a pipe, texts
// that only look packed, packing inside packing, and damaged or hostile files.
#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "gtest/gtest.h"
#include "process_runner.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using quorvale::test::ProcessOptions;
using quorvale::test::ProcessResult;
using quorvale::test::ReadFile;
using quorvale::test::TempFolder;
using quorvale::test::WriteFile;

constexpr const char* kCounter = QUORVALE_COUNT_BINARY;
constexpr std::string_view kStandardInputName = "(standard input)";

// Three members for the archives, 2 + 1 + 3 posts. one.txt ends inside a line,
// so its last line must not run on into the next member's first; stop.txt
// holds a byte 26 with markers after it, which must end that member only.
constexpr std::string_view kOne =
    "Path: a!b\r\nMessage-ID: <1@a>\r\nSubject: one\r\n\r\nbody\r\n"
    "Message-ID: <2@a>\r\nSubject: no end";
constexpr std::string_view kStop =
    "Message-ID: <3@a>\r\nbody\r\n\x1a\r\nMessage-ID: <4@a>\r\nMessage-ID: <5@a>\r\n";
constexpr std::string_view kTwo =
    "Message-ID: <6@a>\r\n\r\nMessage-ID: <7@a>\r\nX-Message-ID: <no@a>\r\n"
    "Message-ID: <8@a>\r\n";
constexpr int kMembersCount = 6;
constexpr const char* kMembers = "one.txt stop.txt two.txt";

// What an archive-free compressor packs: 5 posts, then a byte 26 and a marker
// that must not count.
constexpr int kPlainCount = 5;
constexpr int kManyCount = 3000;

// Shell functions for the commands that make damaged files: flip FILE OFFSET
// MASK xors one byte in place; size FILE prints its length.
constexpr const char* kShellFunctions =
    "flip() { b=$(od -An -tu1 -j \"$2\" -N1 \"$1\"); "
    "printf \"$(printf '\\\\%03o' $((b ^ $3)))\" | "
    "dd of=\"$1\" bs=1 seek=\"$2\" conv=notrunc 2>/dev/null; }; "
    "size() { wc -c < \"$1\"; }; ";

// An export of `posts` posts in lines of many lengths, so that every format
// has real work to do.
std::string ManyPosts(int posts) {
  std::string text;
  std::uint32_t seed = 2024;
  for (int i = 0; i < posts; ++i) {
    text += "Message-ID: <" + std::to_string(i) + "@many.invalid>\r\nSubject: ";
    seed = seed * 1103515245 + 12345;
    const std::size_t length = (seed >> 16) % 80;
    for (std::size_t j = 0; j < length; ++j)
      text += static_cast<char>('a' + (seed >> (j % 16)) % 26);
    text += "\r\n\r\nbody\r\n";
  }
  return text;
}

// Where a run reads its file: as an operand, or through a pipe as standard input.
enum class From { kFile, kPipe, kFileAndPipe };

// What a run must end with: a count, or an error whose words match.
struct Outcome {
  enum class Kind { kCount, kExactly, kContaining, kBetween } kind;
  std::vector<std::string> words;  // the count's line; the words or their parts
};

Outcome Counts(int count) { return {Outcome::Kind::kCount, {std::to_string(count) + "\n"}}; }
Outcome Fails(std::string words) { return {Outcome::Kind::kExactly, {std::move(words)}}; }
Outcome FailsContaining(std::vector<std::string> parts) {
  return {Outcome::Kind::kContaining, std::move(parts)};
}
Outcome FailsBetween(std::string begin, std::string end) {
  return {Outcome::Kind::kBetween, {std::move(begin), std::move(end)}};
}

// One file, how it is made and read, and what the counter must say of it.
struct PackedCase {
  std::string name;
  std::string make;  // run with sh in the folder; kShellFunctions are defined
  std::string file;
  Outcome outcome;
  From from = From::kFileAndPipe;
  std::vector<std::string> options = {};
  std::function<void(const fs::path&)> edit = {};  // bytes made by hand, after `make`
};

std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void PutLittle(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xff);
  }
}

// Rewrites the one-member zip at `path` so that its central directory lists
// `copies` entries under names of their own, all pointing at its one local
// header and its one deflate stream.
void RepeatCentralEntry(const fs::path& path, int copies) {
  std::string bytes = ReadFile(path.string()).value_or("");
  const std::size_t central = bytes.find("PK\x01\x02");
  const std::size_t end = bytes.rfind("PK\x05\x06");
  ASSERT_NE(central, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  ASSERT_EQ(Little(bytes, end + 10, 2), 1u) << "one member expected";
  const std::string entry = bytes.substr(central, end - central);
  const std::size_t nameLength = Little(entry, 28, 2);
  ASSERT_GE(nameLength, 3u);
  std::string directory;
  for (int i = 0; i < copies; ++i) {
    std::string copy = entry;
    copy[46 + 1] = static_cast<char>('0' + i / 10);
    copy[46 + 2] = static_cast<char>('0' + i % 10);
    directory += copy;
  }
  std::string record = bytes.substr(end);
  PutLittle(record, 8, static_cast<std::uint64_t>(copies), 2);
  PutLittle(record, 10, static_cast<std::uint64_t>(copies), 2);
  PutLittle(record, 12, directory.size(), 4);
  ASSERT_TRUE(WriteFile(path.string(), bytes.substr(0, central) + directory + record));
}

// Sets the uncompressed size that every zip64 extra field of the zip at
// `path` states, in its local and its central headers, to `size`.
void ClaimZip64Size(const fs::path& path, std::uint64_t size) {
  std::string bytes = ReadFile(path.string()).value_or("");
  int claims = 0;
  const struct {
    std::string_view signature;
    std::size_t sizeAt, nameLengthAt, extraLengthAt, fixed;
  } headers[] = {{"PK\x03\x04", 22, 26, 28, 30}, {"PK\x01\x02", 24, 28, 30, 46}};
  for (const auto& header : headers) {
    for (std::size_t at = bytes.find(header.signature); at != std::string::npos;
         at = bytes.find(header.signature, at + 4)) {
      // The zip64 field's first value is the uncompressed size only when
      // the header leaves that size to it.
      if (Little(bytes, at + header.sizeAt, 4) != 0xffffffffu) continue;
      std::size_t extra = at + header.fixed + Little(bytes, at + header.nameLengthAt, 2);
      const std::size_t extraEnd = extra + Little(bytes, at + header.extraLengthAt, 2);
      while (extra + 4 <= extraEnd) {
        const std::size_t length = Little(bytes, extra + 2, 2);
        if (Little(bytes, extra, 2) == 0x0001 && length >= 8) {
          PutLittle(bytes, extra + 4, size, 8);
          ++claims;
        }
        extra += 4 + length;
      }
    }
  }
  ASSERT_EQ(claims, 2) << "a zip64 size in the local and in the central header";
  ASSERT_TRUE(WriteFile(path.string(), bytes));
}

// A folder with the exports that the tools pack, and the runs of the counter in it.
class PackedSourcesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A counter that stops reading a pipe early must not end the tests.
    signal(SIGPIPE, SIG_IGN);
  }

  void SetUp() override {
    const std::string zeros(512, '\0');
    const struct {
      const char* name;
      std::string bytes;
    } files[] = {
        {"one.txt", std::string(kOne)},
        {"stop.txt", std::string(kStop)},
        {"two.txt", std::string(kTwo)},
        {"plain.txt", std::string(kOne) + "\r\n" + std::string(kTwo) + "\x1aMessage-ID: <9@a>\r\n"},
        {"many.txt", ManyPosts(kManyCount)},
        {"zeros.txt", zeros + "\r\nMessage-ID: <z1@a>\r\nMessage-ID: <z2@a>\r\n"},
        {"mtree.txt", "#mtree\r\nMessage-ID: <m1@a>\r\n"},
        {"uuencoded.txt", "begin 644 posts.txt\r\nMessage-ID: <u1@a>\r\nMessage-ID: <u2@a>\r\n"},
        {"pk.txt", "PK and more\r\nMessage-ID: <p1@a>\r\n"},
    };
    for (const auto& file : files) ASSERT_TRUE(WriteFile(folder_.File(file.name), file.bytes));
  }

  // Runs `command` with sh in the folder; fails the test when it fails.
  void Make(const std::string& command) {
    ProcessOptions options;
    options.workingFolder = folder_.Path().string();
    const ProcessResult made =
        quorvale::test::RunProcess("/bin/sh", {"-ec", kShellFunctions + command}, options);
    ASSERT_EQ(made.failure, "");
    ASSERT_EQ(made.status, 0) << command << ": " << made.err;
  }

  // Runs the counter in the folder on `file`, given as `from` says (not both).
  ProcessResult Run(const std::string& file, From from, std::vector<std::string> args = {}) {
    ProcessOptions options;
    options.workingFolder = folder_.Path().string();
    options.argv0 = "quorvale-count";
    if (from == From::kFile) {
      args.push_back(file);
    } else {
      const std::optional<std::string> bytes = ReadFile(folder_.File(file));
      EXPECT_TRUE(bytes.has_value()) << file;
      options.input = bytes.value_or("");
    }
    ProcessResult result = quorvale::test::RunProcess(kCounter, args, options);
    EXPECT_EQ(result.failure, "");
    return result;
  }

  // Checks one run: the count alone and exit 0, or exit 2, no output and one
  // complaint "quorvale-count: NAME: WORDS" with WORDS as `outcome` says.
  static void Expect(const ProcessResult& run, std::string_view name, const Outcome& outcome) {
    if (outcome.kind == Outcome::Kind::kCount) {
      EXPECT_EQ(run.out, outcome.words[0]);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
      return;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 2);
    const std::string prefix = "quorvale-count: " + std::string(name) + ": ";
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    ASSERT_TRUE(run.err.ends_with('\n')) << run.err;
    const std::string words = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
    EXPECT_EQ(words.find('\n'), std::string::npos) << "one complaint: " << run.err;
    switch (outcome.kind) {
      case Outcome::Kind::kExactly:
        EXPECT_EQ(words, outcome.words[0]);
        return;
      case Outcome::Kind::kContaining:
        for (const std::string& part : outcome.words) {
          EXPECT_NE(words.find(part), std::string::npos) << part << " in: " << words;
        }
        return;
      case Outcome::Kind::kBetween:
        EXPECT_TRUE(words.starts_with(outcome.words[0])) << words;
        EXPECT_TRUE(words.ends_with(outcome.words[1])) << words;
        return;
      case Outcome::Kind::kCount:
        return;
    }
  }

  // Makes each case's file and checks every way it is to be read.
  void ExpectCases(const std::vector<PackedCase>& cases) {
    for (const PackedCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (!c.make.empty()) Make(c.make);
      if (c.edit) c.edit(folder_.Path() / c.file);
      if (c.from != From::kPipe) {
        SCOPED_TRACE("from a file");
        Expect(Run(c.file, From::kFile, c.options), c.file, c.outcome);
      }
      if (c.from != From::kFile) {
        SCOPED_TRACE("from a pipe");
        Expect(Run(c.file, From::kPipe, c.options), kStandardInputName, c.outcome);
      }
    }
  }

  TempFolder folder_{"quorvale-packed"};
};

// `command` with each "$M" replaced by the three members' names, in order.
std::string WithMembers(std::string_view command) {
  std::string result;
  for (std::size_t at = 0; at < command.size(); ++at) {
    if (command.substr(at, 2) == "$M") {
      result += kMembers;
      ++at;
      continue;
    }
    result += command[at];
  }
  return result;
}

TEST_F(PackedSourcesTest, EveryFormatCountsThePostsOfEveryExportItHolds) {
  const Outcome members = Counts(kMembersCount);
  const Outcome plain = Counts(kPlainCount);
  std::vector<PackedCase> cases = {
      {"gzip", "gzip -c plain.txt > plain.gz", "plain.gz", plain},
      {"xz", "xz -c plain.txt > plain.xz", "plain.xz", plain},
      {"lzma", "xz --format=lzma -c plain.txt > plain.lzma", "plain.lzma", plain},
      {"lzip", "lzip -c plain.txt > plain.lz", "plain.lz", plain},
      // Members of 8 KiB: many lzip members one after another.
      {"plzip", "plzip -B 8KiB -c many.txt > many.lz", "many.lz", Counts(kManyCount)},
      {"zstd", "zstd -q -c plain.txt > plain.zst", "plain.zst", plain},
      {"pzstd, a skippable frame first", "pzstd -q -c many.txt > many.zst", "many.zst",
       Counts(kManyCount)},
      {"bzip2", "bzip2 -c plain.txt > plain.bz2", "plain.bz2", plain},
      {"lz4", "lz4 -q -c plain.txt > plain.lz4", "plain.lz4", plain},
      {"lz4 legacy", "lz4 -q -l -c plain.txt > plain.legacy.lz4", "plain.legacy.lz4", plain},
      {"compress", "compress -f -c plain.txt > plain.Z", "plain.Z", plain},
      {"tar.gz", "tar czf m.tar.gz $M", "m.tar.gz", members},
      {"tar.xz", "tar cJf m.tar.xz $M", "m.tar.xz", members},
      {"tar.lzma", "tar cf - $M | xz --format=lzma > m.tar.lzma", "m.tar.lzma", members},
      {"tar.Z", "tar cf - $M | compress -c > m.tar.Z", "m.tar.Z", members},
      {"tar.lz4", "tar cf - $M | lz4 -q -c > m.tar.lz4", "m.tar.lz4", members},
      {"tar.bz2", "tar cjf m.tar.bz2 $M", "m.tar.bz2", members},
      {"tar.lz", "tar cf - $M | lzip -c > m.tar.lz", "m.tar.lz", members},
      {"tar.zst", "tar --zstd -cf m.tar.zst $M", "m.tar.zst", members},
      {"zip", "zip -q m.zip $M", "m.zip", members},
      {"tar ustar", "tar --format=ustar -cf m.ustar.tar $M", "m.ustar.tar", members},
      {"tar gnu", "tar --format=gnu -cf m.gnu.tar $M", "m.gnu.tar", members},
      {"tar pax", "tar --format=pax -cf m.pax.tar $M", "m.pax.tar", members},
      {"tar v7", "tar --format=v7 -cf m.v7.tar $M", "m.v7.tar", members},
      {"tar v7 by bsdtar", "bsdtar --format v7tar -cf m.bsd.tar $M", "m.bsd.tar", members},
      {"cpio odc", "bsdtar --format odc -cf m.odc.cpio $M", "m.odc.cpio", members},
      {"cpio newc", "bsdtar --format newc -cf m.newc.cpio $M", "m.newc.cpio", members},
      {"cpio crc", "printf '%s\\n' $M | cpio -o -H crc --quiet > m.crc.cpio", "m.crc.cpio",
       members},
      {"cpio bin", "printf '%s\\n' $M | cpio -o -H bin --quiet > m.bin.cpio", "m.bin.cpio",
       members},
      {"ar", "ar rc m.a $M", "m.a", members},
      {"ar by bsdtar", "bsdtar --format ar -cf m.bsd.a $M", "m.bsd.a", members},
      {"xar", "bsdtar --format xar -cf m.xar $M", "m.xar", members},
      // Written to a pipe, bsdtar pads the zip with zeros to a whole block.
      {"zip by bsdtar to a pipe", "bsdtar --format zip -cf - $M > m.bsd.zip", "m.bsd.zip", members},
      {"warc", "bsdtar --format warc -cf m.warc $M", "m.warc", members},
      {"ISO 9660", "xorriso -as mkisofs -quiet -o m.iso $M 2>/dev/null", "m.iso", members},
      {"cab", "gcab -c m.cab $M", "m.cab", members},
      {"lha", "lha aq m.lzh $M", "m.lzh", members},
  };
  // A 7z is read from its end, which a pipe does not give.
  const Outcome fromFileOnly = FailsContaining({"7z", "file"});
  for (const auto& [name, make, file] :
       {std::array<const char*, 3>{"7z", "7zz a -bd -bso0 m.7z $M", "m.7z"},
        std::array<const char*, 3>{"7z by bsdtar", "bsdtar --format 7zip -cf m.b.7z $M",
                                   "m.b.7z"}}) {
    cases.push_back({name, make, file, members, From::kFile});
    cases.push_back({std::string(name) + " from a pipe", make, file, fromFileOnly, From::kPipe});
  }
  for (PackedCase& c : cases) c.make = WithMembers(c.make);
  ExpectCases(cases);
}

TEST_F(PackedSourcesTest, TextsThatBeginLikeAFormatAreExports) {
  ExpectCases({
      {"#mtree", "", "mtree.txt", Counts(1)},
      {"begin 644 as uuencode does", "", "uuencoded.txt", Counts(2)},
      {"512 zero bytes as a tar's end", "", "zeros.txt", Counts(2)},
      {"PK as a zip's start", "", "pk.txt", Counts(1)},
  });
}

TEST_F(PackedSourcesTest, PackingInsidePackingCountsToEightLayers) {
  const std::string layers =
      "cp plain.txt layer0; i=0; while [ $i -lt 9 ]; do gzip -c < layer$i > layer$((i + 1)); "
      "i=$((i + 1)); done";
  ExpectCases({
      {"a tar of monthly gzip files",
       "gzip -c one.txt > 2024-01.txt.gz; gzip -c stop.txt > 2024-02.txt.gz; "
       "gzip -c two.txt > 2024-03.txt.gz; tar cf months.tar 2024-0?.txt.gz",
       "months.tar", Counts(kMembersCount)},
      {"a zip holding a tar.xz",
       WithMembers("tar cJf inner.tar.xz $M; zip -q outer.zip inner.tar.xz"), "outer.zip",
       Counts(kMembersCount)},
      {"a gzip of a zip holding a bzip2",
       "bzip2 -c plain.txt > plain.txt.bz2; zip -q inner.zip plain.txt.bz2; "
       "gzip -c inner.zip > inner.zip.gz",
       "inner.zip.gz", Counts(kPlainCount)},
      {"gzip 8 times", layers, "layer8", Counts(kPlainCount)},
      {"gzip 9 times", layers, "layer9", Fails("packed more than 8 layers deep")},
  });
}

TEST_F(PackedSourcesTest, DamagedAndHostileFilesAreErrorsNeverAnotherCount) {
  // The second member's header follows one.txt's single block.
  ASSERT_LT(kOne.size(), 512u);
  const std::string tar = "tar --format=ustar -cf m.tar " + std::string(kMembers) + "; ";
  // A stored zip with no extra fields: each local header is 30 bytes and the
  // name, so one.txt's data ends where the second header starts.
  const std::string storedZip = "zip -q -0 -X s.zip " + std::string(kMembers) + "; ";
  const std::string secondHeader = "$((30 + 7 + $(size one.txt)))";
  const std::string bigZip = "cp many.txt big.txt; ";
  constexpr std::uint64_t kOnePebibyte = std::uint64_t{1} << 50;
  std::vector<PackedCase> cases = {
      {"1. pzstd output", "pzstd -q -c plain.txt > plain.pzst", "plain.pzst", Counts(kPlainCount)},
      {"3. a flipped bit in the second tar header's name", tar + "flip m.tar 1024 1", "m.tar",
       Fails("damaged tar header in member 2")},
      {"4. a zip whose second local signature is damaged",
       storedZip + "flip s.zip " + secondHeader + " 1", "s.zip", FailsContaining({"zip"})},
      {"4. the same zip inside gzip",
       storedZip + "flip s.zip " + secondHeader + " 1; gzip -c s.zip > s.zip.gz", "s.zip.gz",
       FailsContaining({"zip"})},
      {"5. a tar cut right before the second header", tar + "head -c 1024 m.tar > cut.tar",
       "cut.tar", Fails("truncated tar archive")},
      {"8. lz4 legacy", "lz4 -q -l -c plain.txt > plain.l.lz4", "plain.l.lz4", Counts(kPlainCount)},
      {"9. a zip's end record with a wrong central directory size",
       "zip -q -X wrong.zip one.txt two.txt; flip wrong.zip $(($(size wrong.zip) - 10)) 16",
       "wrong.zip", Fails("corrupt zip archive"), From::kFile},
      // Data after the byte 26 is not counted, but it is still checked.
      {"10. a zip member changed after its byte 26",
       "zip -q -0 -X late.zip stop.txt; flip late.zip $((30 + 8 + " +
           std::to_string(kStop.find('\x1a') + 4) + ")) 4",
       "late.zip", FailsContaining({"zip"})},
      {"11. a gzip with a wrong CRC inside bzip2",
       "gzip -c plain.txt > bad.gz; flip bad.gz $(($(size bad.gz) - 8)) 1; "
       "bzip2 -c bad.gz > bad.gz.bz2",
       "bad.gz.bz2", Fails("corrupt gzip data")},
      {"14. a central directory of 50 entries on one deflate stream",
       bigZip + "zip -q -X overlap.zip big.txt",
       "overlap.zip",
       FailsContaining({"overlap"}),
       From::kFile,
       {},
       [](const fs::path& path) { RepeatCentralEntry(path, 50); }},
      {"14. a stored member claiming 1 PiB",
       "zip -q -0 -X -fz claim.zip one.txt",
       "claim.zip",
       FailsContaining({"claims more than its data can hold"}),
       From::kFile,
       {},
       [](const fs::path& path) { ClaimZip64Size(path, kOnePebibyte); }},
      {"14. a deflated member claiming 1 PiB",
       bigZip + "zip -q -X -fz claim.d.zip big.txt",
       "claim.d.zip",
       FailsContaining({"claims more than its data can hold"}),
       From::kFile,
       {},
       [](const fs::path& path) { ClaimZip64Size(path, kOnePebibyte); }},
      {"14. xz -9 over a memory limit of 16 MiB",
       "xz -9 -c many.txt > nine.xz",
       "nine.xz",
       FailsBetween("xz data that needs", "of memory"),
       From::kFileAndPipe,
       {"--memory-limit=16M"}},
      {"14. xz -9 under a memory limit of 100 MiB",
       "xz -9 -c many.txt > nine.xz",
       "nine.xz",
       Counts(kManyCount),
       From::kFileAndPipe,
       {"--memory-limit=100M"}},
      // 0x60000000 bytes, little endian.
      {"14. an lzma header asking for a dictionary of 1.5 GiB",
       "xz --format=lzma -c plain.txt > huge.lzma; printf '\\000\\000\\000\\140' | "
       "dd of=huge.lzma bs=1 seek=1 conv=notrunc 2>/dev/null",
       "huge.lzma", Fails("lzma data that needs 1.5 GiB of memory")},
      {"15. lzop, which needs its own program", "lzop -c plain.txt > plain.lzo", "plain.lzo",
       FailsContaining({"lzop"})},
      {"16. an encrypted zip", "cp one.txt a.txt; zip -q -P secret locked.zip a.txt", "locked.zip",
       Fails("encrypted zip member 'a.txt'")},
      // Archives whose members libarchive finds one after another, or whose
      // end it takes without a mark: what it would pass over is checked.
      {"18. a cpio whose second header holds a byte that is not a digit",
       "ls " + std::string(kMembers) +
           " | cpio -o --quiet -H newc > m.cpio; "
           // one.txt's header and name take 120 bytes, its data is padded to 4.
           "printf g | dd of=m.cpio bs=1 seek=$(((120 + $(size one.txt) + 3) / 4 * 4 + 20)) "
           "conv=notrunc 2>/dev/null",
       "m.cpio", Fails("damaged cpio header in member 2")},
      {"18. two cpio archives one after another",
       "ls one.txt | cpio -o --quiet -H newc > a.cpio; ls two.txt | cpio -o --quiet -H newc > "
       "b.cpio; cat a.cpio b.cpio > ab.cpio",
       "ab.cpio", Fails("data after the end of the cpio archive")},
      {"18. cpio hard links, whose data the newc form holds once, with the last",
       "mkdir hl; cp plain.txt hl/x; ln hl/x hl/y; cp two.txt hl/z; "
       "(cd hl && ls | cpio -o --quiet -H newc) > hl.cpio",
       "hl.cpio", Counts(kPlainCount + 3)},
      {"18. an ar with a line of text after its last member",
       "ar rc m.a one.txt two.txt 2>/dev/null; printf 'Message-ID: <9@x>\\r\\n' >> m.a", "m.a",
       Fails("truncated ar archive")},
      {"18. two zips one after another, read in order",
       "zip -q -X a.zip one.txt; zip -q -X b.zip two.txt; cat a.zip b.zip > ab.zip", "ab.zip",
       Fails("data after the end of the zip archive"), From::kPipe},
      {"18. two zips one after another, inside gzip",
       "zip -q -X a.zip one.txt; zip -q -X b.zip two.txt; cat a.zip b.zip | gzip -c > ab.zip.gz",
       "ab.zip.gz", Fails("data after the end of the zip archive")},
      {"18. two cab files one after another",
       "gcab -c a.cab one.txt; gcab -c b.cab two.txt; cat a.cab b.cab > ab.cab", "ab.cab",
       Fails("data after the end of the cab archive")},
      {"18. two 7z archives one after another",
       "7zz a -bd -bso0 a.7z one.txt; 7zz a -bd -bso0 b.7z two.txt; cat a.7z b.7z > ab.7z", "ab.7z",
       Fails("data after the end of the 7z archive"), From::kFile},
      {"18. two ISO 9660 images one after another",
       "xorriso -as mkisofs -quiet -o a.iso one.txt 2>/dev/null; "
       "xorriso -as mkisofs -quiet -o b.iso two.txt 2>/dev/null; cat a.iso b.iso > ab.iso",
       "ab.iso", Fails("data after the end of the ISO 9660 archive")},
      {"18. a tar whose first header is damaged", tar + "flip m.tar 0 1", "m.tar",
       FailsContaining({"tar"})},
      // libarchive reads a cpio member's name whole, as long as its header
      // says: 1 GiB here, of zeros that gzip makes from a few kilobytes.
      {"17. a gzip of a cpio whose header claims a name of 1 GiB",
       "printf '070701%08x%08x' 1 33188 > bomb.cpio; printf '%08x' 0 0 0 0 1 0 0 0 0 >> bomb.cpio; "
       "printf '%08x%08x' 1073741824 0 >> bomb.cpio; "
       "{ cat bomb.cpio; head -c 64M /dev/zero; } | gzip -1 > bomb.cpio.gz",
       "bomb.cpio.gz",
       Fails("cpio header that needs more than 1 MiB of memory"),
       From::kFileAndPipe,
       {"--memory-limit=1M"}},
  };
  // 2. A compressed export whose first block is zeros, as a tar's end is.
  for (const char* tool : {"bzip2", "lz4", "lzip", "gzip", "xz", "zstd"}) {
    const std::string file = "zeros." + std::string(tool);
    cases.push_back({"2. 512 zero bytes first, in " + std::string(tool),
                     std::string(tool) + " -q -c zeros.txt > " + file, file, Counts(2)});
  }
  // 7. Streams one after another are one export, so two.txt goes first:
  // one.txt ends inside a line. A second stream cut short, or bytes after the
  // last that are no stream, are errors.
  for (const auto& [tool, suffix] :
       {std::array<const char*, 2>{"bzip2", "bz2"}, std::array<const char*, 2>{"lz4", "lz4"},
        std::array<const char*, 2>{"lzip", "lz"}}) {
    const std::string t = tool;
    const std::string make = t + " -q -c two.txt > a." + suffix + "; " + t + " -q -c one.txt > b." +
                             suffix + "; cat a." + suffix + " b." + suffix + " > ";
    const std::string both = "two." + std::string(suffix);
    const std::string cut = "cut." + std::string(suffix);
    const std::string trailing = "trailing." + std::string(suffix);
    cases.push_back({"7. two " + t + " streams", make + both, both, Counts(2 + 3)});
    cases.push_back({"7. the second " + t + " stream cut short",
                     make + both + "; head -c $(($(size " + both + ") - 5)) " + both + " > " + cut,
                     cut, Fails("truncated " + t + " data")});
    cases.push_back({"7. garbage after the last " + t + " stream",
                     make + trailing + "; printf 'garbage, no stream\\r\\n' >> " + trailing,
                     trailing, Fails("corrupt " + t + " data")});
  }
  ExpectCases(cases);
}

// 6. However one bit of an lz4 frame is wrong, the count is right or the run
// is an error: never a count the file does not hold.
TEST_F(PackedSourcesTest, AFlippedBitInAnLz4TarIsAnErrorOrTheRightCount) {
  Make(WithMembers("tar cf - $M | lz4 -q -c > m.tar.lz4"));
  const std::string good = ReadFile(folder_.File("m.tar.lz4")).value_or("");
  ASSERT_GT(good.size(), 4u);
  int errors = 0;
  // Past the magic: without it the file is no lz4 and counts as an export.
  for (std::size_t bit = 4 * 8; bit < good.size() * 8; bit += 13) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    std::string bytes = good;
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    ASSERT_TRUE(WriteFile(folder_.File("flipped.tar.lz4"), bytes));
    const ProcessResult run = Run("flipped.tar.lz4", From::kFile);
    if (run.status == 0) {
      EXPECT_EQ(run.out, std::to_string(kMembersCount) + "\n");
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("quorvale-count: flipped.tar.lz4: ", 0), 0u) << run.err;
    ++errors;
  }
  // The frame's checksums catch most flips; a flip the format cannot see
  // (a tar's unused byte) counts right.
  EXPECT_GT(errors, 0);
}

}  // namespace
