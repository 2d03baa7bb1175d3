// SPDX-License-Identifier: MIT
// Compressed files and archives, made by the real tools at test time: how
// they are recognised, their decoded members, and their errors.
#include "archive_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "quorvale/errors.h"
#include "shell_in.h"
#include "temp_folder.h"
#include "varied_export.h"

namespace quorvale {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::VariedExport;
using test::WriteFile;

// Read sizes of the raw source: a byte at a time, an odd size, a large one.
constexpr std::size_t kReadSizes[] = {1, 7, 64 * 1024};

// How the source is given: in order only, as a pipe is, or able to move, as
// a regular file is.
enum class Access { kInOrder, kSeekable };
constexpr Access kAccesses[] = {Access::kInOrder, Access::kSeekable};

std::string NameOf(Access access) {
  switch (access) {
    case Access::kInOrder:
      return "in order";
    case Access::kSeekable:
      return "seekable";
  }
  return "?";
}

// A Pull over `bytes` from `*offset`, `readSize` at a time.
ArchiveInput::Pull PullFrom(const std::string& bytes, std::size_t readSize,
                            std::shared_ptr<std::size_t> offset) {
  return [&bytes, readSize, offset](char* into, std::size_t size) {
    const std::size_t n = std::min({size, readSize, bytes.size() - *offset});
    std::copy_n(bytes.data() + *offset, n, into);
    *offset += n;
    return FileSource::ReadResult{n, {}};
  };
}

ArchiveInput::Pull PullFrom(const std::string& bytes, std::size_t readSize) {
  return PullFrom(bytes, readSize, std::make_shared<std::size_t>(0));
}

// The moves of a source of `size` bytes whose Pull reads from `*offset`.
ArchiveInput::Seeking SeekingOver(std::size_t size, std::shared_ptr<std::size_t> offset) {
  return {size, [size, offset](std::uint64_t to) {
            *offset = static_cast<std::size_t>(std::min<std::uint64_t>(to, size));
          }};
}

// An input over the source of `size` bytes that `pull` reads from `*offset`,
// given as `access` says.
void Open(std::optional<ArchiveInput>& input, ArchiveInput::Pull pull, Access access,
          std::size_t size, std::shared_ptr<std::size_t> offset) {
  if (access == Access::kInOrder) {
    input.emplace(std::move(pull));
    return;
  }
  input.emplace(std::move(pull), SeekingOver(size, std::move(offset)));
}

// Every member's decoded bytes, in order.
std::vector<std::string> ReadMembers(ArchiveInput& input) {
  std::vector<std::string> members;
  while (input.NextMember()) {
    std::string member;
    for (std::string_view piece = input.Read(); !piece.empty(); piece = input.Read()) {
      member.append(piece);
    }
    members.push_back(std::move(member));
  }
  return members;
}

std::vector<std::string> ReadMembers(const std::string& bytes, std::size_t readSize,
                                     Access access = Access::kInOrder) {
  auto offset = std::make_shared<std::size_t>(0);
  std::optional<ArchiveInput> input;
  Open(input, PullFrom(bytes, readSize, offset), access, bytes.size(), offset);
  return ReadMembers(*input);
}

// The error ArchiveInput raised for `bytes`, when it raised EInOutError.
std::optional<EInOutError> ErrorOf(const std::string& bytes, std::size_t readSize,
                                   Access access = Access::kInOrder) {
  try {
    ReadMembers(bytes, readSize, access);
  } catch (const EInOutError& error) {
    return error;
  }
  return std::nullopt;
}

// A folder of inputs for the tools, and the tools run in it: export.txt,
// part1 and part2, empty, and tree/ with two files, a folder, a symbolic
// link, a hard link and a FIFO.
class ArchiveInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exportText_ = VariedExport(3000);
    ASSERT_TRUE(WriteFile(folder_.File("export.txt"), exportText_));
    ASSERT_TRUE(WriteFile(folder_.File("part1"), "Message-ID: <1@x>\r\nfirst\r\n"));
    ASSERT_TRUE(WriteFile(folder_.File("part2"), "Message-ID: <2@x>\r\nsecond\r\n"));
    ASSERT_TRUE(WriteFile(folder_.File("empty"), ""));
    std::filesystem::create_directories(folder_.Path() / "tree" / "sub");
    ASSERT_TRUE(WriteFile(folder_.File("tree/a.txt"), exportText_));
    ASSERT_TRUE(WriteFile(folder_.File("tree/sub/b.txt"), "Message-ID: <b@x>\r\n"));
    std::filesystem::create_symlink("a.txt", folder_.Path() / "tree" / "link");
    std::filesystem::create_hard_link(folder_.Path() / "tree" / "a.txt",
                                      folder_.Path() / "tree" / "hard");
    Shell("mkfifo tree/fifo");
  }

  // Runs `command` with sh in the folder; fails the test when it fails.
  void Shell(const std::string& command) { test::ShellIn(folder_, command); }

  // The bytes of `out` after `command` made it.
  std::string Made(const std::string& command) {
    Shell(command);
    return ReadFile(folder_.File("out")).value_or("");
  }

  TempFolder folder_{"quorvale-archive"};
  std::string exportText_;
};

TEST_F(ArchiveInputTest, EachFormatDecodesToItsMembersAtAnyReadSize) {
  const std::string b = "Message-ID: <b@x>\r\n";
  // Members of tree/ in the order the tool stored them: the folder, the
  // links and the FIFO give nothing.
  const std::vector<std::string> tree = {exportText_, b};
  const std::string treeList =
      "tree tree/a.txt tree/sub tree/link tree/hard tree/fifo tree/sub/b.txt";
  const std::string tar = "tar --no-recursion -cf - " + treeList;
  const struct {
    const char* name;
    std::string command;
    Packing packing;
    std::vector<std::string> members;
  } cases[] = {
      {"gzip", "gzip -c export.txt >out", Packing::kGzip, {exportText_}},
      {"xz", "xz -c export.txt >out", Packing::kXz, {exportText_}},
      {"zstd", "zstd -q -c export.txt >out", Packing::kZstd, {exportText_}},
      {"bzip2", "bzip2 -c export.txt >out", Packing::kBzip2, {exportText_}},
      {"lz4", "lz4 -q -c export.txt >out", Packing::kLz4, {exportText_}},
      {"lzip", "lzip -c export.txt >out", Packing::kLzip, {exportText_}},
      {"gzip members one after another",
       "gzip -c part1 >out && gzip -c part2 >>out",
       Packing::kGzip,
       {*ReadFile(folder_.File("part1")) + *ReadFile(folder_.File("part2"))}},
      {"gzip with zero padding",
       "gzip -c part1 >out && head -c 100 /dev/zero >>out",
       Packing::kGzip,
       {*ReadFile(folder_.File("part1"))}},
      {"gzip of a zip is the zip", "zip -q - tree/sub/b.txt | gzip -c >out", Packing::kGzip, {b}},
      {"empty gzip", "gzip -c empty >out", Packing::kGzip, {}},
      {"empty xz", "xz -c empty >out", Packing::kXz, {}},
      {"empty zstd", "zstd -q -c empty >out", Packing::kZstd, {}},
      {"empty bzip2", "bzip2 -c empty >out", Packing::kBzip2, {}},
      {"empty lz4", "lz4 -q -c empty >out", Packing::kLz4, {}},
      {"empty lzip", "lzip -c empty >out", Packing::kLzip, {}},
      // A decoded stream is a tar by the rule a file as it is goes by: its
      // first block a ustar header. One that begins with a block of zeros
      // is an export, and so is an empty tar, zeros only.
      {"gzip of an export that begins with zeros",
       "{ head -c 1024 /dev/zero; cat part1; } | gzip -c >out",
       Packing::kGzip,
       {std::string(1024, '\0') + *ReadFile(folder_.File("part1"))}},
      {"xz of an export that begins with zeros",
       "{ head -c 600 /dev/zero; cat part1; } | xz -c >out",
       Packing::kXz,
       {std::string(600, '\0') + *ReadFile(folder_.File("part1"))}},
      {"zstd of an empty tar",
       "tar -cf - -T /dev/null | zstd -q -c >out",
       Packing::kZstd,
       {std::string(10240, '\0')}},
      {"tar", tar + " >out", Packing::kTar, tree},
      {"pax tar", "tar --format=pax --no-recursion -cf out " + treeList, Packing::kTar, tree},
      {"tar.gz", tar + " | gzip -c >out", Packing::kGzip, tree},
      {"tar.xz", tar + " | xz -c >out", Packing::kXz, tree},
      {"tar.zst", tar + " | zstd -q -c >out", Packing::kZstd, tree},
      {"tar.bz2", tar + " | bzip2 -c >out", Packing::kBzip2, tree},
      {"tar.lz4", tar + " | lz4 -q -c >out", Packing::kLz4, tree},
      {"tar.lz", tar + " | lzip -c >out", Packing::kLzip, tree},
      {"zip", "zip -q out.zip tree/ tree/a.txt tree/sub/ tree/sub/b.txt && mv out.zip out",
       Packing::kZip, tree},
      {"stored zip", "zip -q -0 out.zip tree/a.txt tree/sub/b.txt && mv out.zip out", Packing::kZip,
       tree},
      {"zip written to a pipe", "zip -q - tree/a.txt tree/sub/b.txt >out", Packing::kZip, tree},
      {"empty zip",
       "zip -q out.zip part1 && zip -q -d out.zip part1 && mv out.zip out",
       Packing::kZip,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Made(c.command);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(PackingOf(std::string_view(bytes).substr(0, kPackingHeadSize)), c.packing);
    for (const Access access : kAccesses) {
      for (const std::size_t readSize : kReadSizes) {
        SCOPED_TRACE(NameOf(access) + ", read size " + std::to_string(readSize));
        EXPECT_EQ(ReadMembers(bytes, readSize, access), c.members);
      }
    }
  }
}

// What a read of every member tells: each one's name path, and whether an
// archive was met.
struct Paths {
  std::vector<std::vector<std::string>> paths;
  bool metArchive = false;
};

Paths ReadPaths(const std::string& bytes, std::size_t readSize, Access access) {
  auto offset = std::make_shared<std::size_t>(0);
  std::optional<ArchiveInput> input;
  Open(input, PullFrom(bytes, readSize, offset), access, bytes.size(), offset);
  Paths paths;
  EXPECT_TRUE(input->MemberPath().empty()) << "before the first member";
  while (input->NextMember()) {
    // The same before and after the member's bytes are read.
    const std::vector<std::string> path = input->MemberPath();
    while (!input->Read().empty()) {
    }
    EXPECT_EQ(input->MemberPath(), path);
    paths.paths.push_back(path);
  }
  EXPECT_TRUE(input->MemberPath().empty()) << "after the last member";
  paths.metArchive = input->MetArchive();
  return paths;
}

TEST_F(ArchiveInputTest, EachMemberIsNamedByEveryArchiveItLiesIn) {
  using Path = std::vector<std::string>;
  const Path a = {"tree/a.txt"};
  const Path b = {"tree/sub/b.txt"};
  const std::string two = "tree/a.txt tree/sub/b.txt";
  const struct {
    const char* name;
    std::string command;
    std::vector<Path> paths;
    bool metArchive = true;
    // A 7z is read only from a source that can move.
    bool inOrderToo = true;
    // When the paths read in order differ.
    std::optional<std::vector<Path>> inOrderPaths = std::nullopt;
  } cases[] = {
      {"zip", "zip -q out.zip " + two + " && mv out.zip out", {a, b}},
      {"zip written to a pipe", "zip -q - " + two + " >out", {a, b}},
      // In order, a link is read as a file.
      {"zip with a folder and a link",
       "zip -q -y out.zip tree/sub/ tree/link tree/a.txt && mv out.zip out",
       {a},
       true,
       true,
       std::vector<Path>{{"tree/link"}, a}},
      {"tar", "tar -cf out " + two, {a, b}},
      {"pax tar", "tar --format=pax -cf out " + two, {a, b}},
      {"tar.gz", "tar -cf - " + two + " | gzip -c >out", {a, b}},
      {"tar.xz.gz", "tar -cf - " + two + " | xz -c | gzip -c >out", {a, b}},
      // The newc form writes a file of two links (a.txt and hard) last.
      {"cpio", "printf '%s\\n' " + two + " | cpio -o -H newc --quiet >out", {b, a}},
      {"7z", "7zz a -bd -bso0 out.7z " + two + " && mv out.7z out", {a, b}, true, false},
      {"ar", "rm -f out && cd tree && ar rc ../out a.txt sub/b.txt", {{"a.txt"}, {"b.txt"}}},
      {"ar with a long name",
       "cp part1 a-name-longer-than-sixteen && rm -f out && ar rc out "
       "a-name-longer-than-sixteen part2",
       {{"a-name-longer-than-sixteen"}, {"part2"}}},
      {"ar with a symbol table",
       "echo 'int f(void) { return 0; }' >f.c && cc -c f.c && rm -f out && ar rcs out f.o part1",
       {{"f.o"}, {"part1"}}},
      {"ISO 9660",
       "xorriso -as mkisofs -quiet -R -o out " + two + " 2>/dev/null",
       {{"a.txt"}, {"b.txt"}}},
      {"zip in a tar",
       "zip -q inner.zip " + two + " && tar -cf out inner.zip part1",
       {{"inner.zip", "tree/a.txt"}, {"inner.zip", "tree/sub/b.txt"}, {"part1"}}},
      {"tar.gz in a zip",
       "tar -czf inner.tgz " + two +
           " && zip -q out.zip part1 inner.tgz && "
           "mv out.zip out",
       {{"part1"}, {"inner.tgz", "tree/a.txt"}, {"inner.tgz", "tree/sub/b.txt"}}},
      {"gzip member in a tar",
       "gzip -c part1 >x.gz && tar -cf out x.gz part2",
       {{"x.gz"}, {"part2"}}},
      {"gzip of an export", "gzip -c part1 >out", {{}}, false},
      {"empty gzip", "gzip -c empty >out", {}, false},
      {"empty zip", "zip -q out.zip part1 && zip -q -d out.zip part1 && mv out.zip out", {}},
      {"tar of a folder alone", "tar --no-recursion -cf out tree", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Made(c.command);
    ASSERT_FALSE(bytes.empty());
    for (const Access access : kAccesses) {
      if (access == Access::kInOrder && !c.inOrderToo) continue;
      for (const std::size_t readSize : kReadSizes) {
        SCOPED_TRACE(NameOf(access) + ", read size " + std::to_string(readSize));
        const Paths paths = ReadPaths(bytes, readSize, access);
        const bool inOrder = access == Access::kInOrder && c.inOrderPaths;
        EXPECT_EQ(paths.paths, inOrder ? *c.inOrderPaths : c.paths);
        EXPECT_EQ(paths.metArchive, c.metArchive);
      }
    }
  }
}

TEST_F(ArchiveInputTest, NamesAreTheBytesTheArchiveStores) {
  // Braces, UTF-8, a Latin-1 byte that is no UTF-8, a space and a CR.
  const std::vector<std::string> names = {"a{b}.txt", "caf\xc3\xa9", "\xe9t\xe9", "x y\rz"};
  Shell(
      "mkdir n && cd n && for f in 'a{b}.txt' \"$(printf 'caf\\303\\251')\" "
      "\"$(printf '\\351t\\351')\" \"$(printf 'x y\\rz')\"; do printf 'Message-ID: <1@x>\\r\\n' "
      ">\"$f\"; done");
  const std::string list =
      "'a{b}.txt' \"$(printf 'caf\\303\\251')\" \"$(printf '\\351t\\351')\" \"$(printf 'x "
      "y\\rz')\"";
  std::vector<std::vector<std::string>> paths;
  for (const std::string& name : names) paths.push_back({name});
  const struct {
    const char* name;
    std::string command;
    bool inOrderToo = true;
  } cases[] = {
      {"tar", "cd n && tar -cf ../out " + list},
      {"pax tar", "cd n && tar --format=pax -cf ../out " + list},
      {"zip", "cd n && zip -q ../out.zip " + list + " && mv ../out.zip ../out"},
      {"zip written to a pipe", "cd n && zip -q - " + list + " >../out"},
      {"cpio", "cd n && printf '%s\\n' " + list + " | cpio -o -H newc --quiet >../out"},
      {"pax tar by bsdtar", "cd n && bsdtar --format pax -cf ../out " + list},
      {"pax tar by bsdtar, UTF-8", "cd n && LC_ALL=C.UTF-8 bsdtar --format pax -cf ../out " + list},
      {"ISO 9660", "cd n && xorriso -as mkisofs -quiet -R -o ../out " + list + " 2>/dev/null"},
      {"zip by bsdtar", "cd n && LC_ALL=C.UTF-8 bsdtar --format zip -cf ../out " + list},
  };
  // An image's folder is in the order of its names.
  std::sort(paths.begin(), paths.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Made(c.command);
    for (const Access access : kAccesses) {
      if (access == Access::kInOrder && !c.inOrderToo) continue;
      SCOPED_TRACE(NameOf(access));
      std::vector<std::vector<std::string>> read = ReadPaths(bytes, 64 * 1024, access).paths;
      std::sort(read.begin(), read.end());
      EXPECT_EQ(read, paths);
    }
  }
  // A 7z stores UTF-16, given as UTF-8; 7-Zip stores the Latin-1 byte, which
  // is no UTF-8, as a character of its own.
  const std::string sevenZip =
      Made("cd n && LC_ALL=C.UTF-8 7zz a -bd -bso0 ../out.7z " + list + " && mv ../out.7z ../out");
  std::vector<std::vector<std::string>> read =
      ReadPaths(sevenZip, 64 * 1024, Access::kSeekable).paths;
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::vector<std::string>>{
                      {"a{b}.txt"}, {"caf\xc3\xa9"}, {"x y\rz"}, {"\xee\xbf\xa9t\xee\xbf\xa9"}}));
}

// The CRC-32 of gzip (reflected, polynomial 0xedb88320) of `bytes`.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// The bytes of `value` in `size` bytes, least first.
std::string Little(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  return bytes;
}

// A RAR 4 block: its CRC (the low half of the CRC-32 of what follows it),
// type, flags and size, then `rest`.
std::string RarBlock(unsigned type, unsigned flags, const std::string& rest) {
  const std::string body = Little(type, 1) + Little(flags, 2) + Little(7 + rest.size(), 2) + rest;
  return Little(Crc32(body) & 0xffff, 2) + body;
}

// A RAR 4 archive of stored files, written here: no tool in Debian's main
// area writes RAR.
std::string RarArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  constexpr unsigned kArchiveHeader = 0x73;
  constexpr unsigned kFileHeader = 0x74;
  constexpr unsigned kEnd = 0x7b;
  constexpr unsigned kDataFollows = 0x8000;
  std::string rar = "Rar!\x1a\x07";
  rar += '\0';
  rar += RarBlock(kArchiveHeader, 0, std::string(6, '\0'));
  for (const auto& [name, data] : files) {
    const std::string header = Little(data.size(), 4) + Little(data.size(), 4) +
                               Little(3, 1) +  // made on Unix
                               Little(Crc32(data), 4) + Little(0x5a000000, 4) + Little(20, 1) +
                               Little(0x30, 1) +  // version 2.0, stored
                               Little(name.size(), 2) + Little(0100644, 4) + name;
    rar += RarBlock(kFileHeader, kDataFollows, header) + data;
  }
  return rar + RarBlock(kEnd, 0x4000, "");
}

TEST_F(ArchiveInputTest, ARarArchiveIsReadByLibarchive) {
  const std::string b = "Message-ID: <b@x>\r\n";
  const std::string rar = RarArchive({{"a.txt", exportText_}, {"b.txt", b}});
  ASSERT_EQ(PackingOf(rar), Packing::kRar);
  for (const Access access : kAccesses) {
    for (const std::size_t readSize : kReadSizes) {
      SCOPED_TRACE(NameOf(access) + ", read size " + std::to_string(readSize));
      EXPECT_EQ(ReadMembers(rar, readSize, access), (std::vector<std::string>{exportText_, b}));
    }
  }
  // A byte of the first file's header, which its CRC covers.
  std::string damaged = rar;
  damaged[7 + 13 + 10] ^= 0x55;
  const std::optional<EInOutError> error = ErrorOf(damaged, 64 * 1024, Access::kSeekable);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->IoCode(), kDataError);
}

TEST_F(ArchiveInputTest, ZipLinksArePassedOverWhenTheSourceCanMove) {
  // tree/sub/ (a folder), tree/sub/b.txt, tree/a.txt and tree/link, a
  // symbolic link to a.txt, in that order.
  const std::string bytes =
      Made("zip -q -y -r out.zip tree/sub tree/a.txt tree/link && mv out.zip out");
  const std::string b = "Message-ID: <b@x>\r\n";
  for (const std::size_t readSize : kReadSizes) {
    SCOPED_TRACE(readSize);
    EXPECT_EQ(ReadMembers(bytes, readSize, Access::kSeekable),
              (std::vector<std::string>{b, exportText_}));
    // In order, only the central directory at the end would tell: the link
    // is read as a file whose bytes are its target's path.
    EXPECT_EQ(ReadMembers(bytes, readSize, Access::kInOrder),
              (std::vector<std::string>{b, exportText_, "a.txt"}));
  }
}

TEST_F(ArchiveInputTest, NextMemberPassesOverWhatIsLeftOfTheCurrentOne) {
  const std::string bytes = Made("tar -cf out tree/a.txt tree/sub/b.txt");
  ArchiveInput input(PullFrom(bytes, 4096));
  ASSERT_TRUE(input.NextMember());
  EXPECT_FALSE(input.Read().empty());
  ASSERT_TRUE(input.NextMember());
  EXPECT_EQ(input.Read(), "Message-ID: <b@x>\r\n");
  EXPECT_TRUE(input.Read().empty());
  EXPECT_FALSE(input.NextMember());
  EXPECT_FALSE(input.NextMember());
}

TEST_F(ArchiveInputTest, DamagedSourcesRaiseADataErrorThatNamesTheFormat) {
  // Where to cut each file, or which byte to change.
  enum class Damage { kHeaderOnly, kMiddle, kLastByte, kTrailer, kMiddleByte, kTrailerByte };
  const struct {
    const char* name;
    std::string command;
    Damage damage;
    std::size_t trailer;  // bytes after the data: cut there, or change its first byte
    const char* words;
  } cases[] = {
      {"gzip header only", "gzip -c export.txt >out", Damage::kHeaderOnly, 0,
       "truncated gzip data"},
      {"gzip cut in the middle", "gzip -c export.txt >out", Damage::kMiddle, 0,
       "truncated gzip data"},
      {"gzip without its last byte", "gzip -c export.txt >out", Damage::kLastByte, 0,
       "truncated gzip data"},
      {"gzip without its trailer", "gzip -c export.txt >out", Damage::kTrailer, 8,
       "truncated gzip data"},
      {"gzip second member cut", "gzip -c part1 >out && gzip -c part2 >>out", Damage::kTrailer, 8,
       "truncated gzip data"},
      {"gzip data changed", "gzip -c export.txt >out", Damage::kMiddleByte, 0, "corrupt gzip data"},
      {"gzip CRC changed", "gzip -c export.txt >out", Damage::kTrailerByte, 8, "corrupt gzip data"},
      {"gzip length changed", "gzip -c export.txt >out", Damage::kTrailerByte, 4,
       "corrupt gzip data"},
      {"xz header only", "xz -c export.txt >out", Damage::kHeaderOnly, 0, "truncated xz data"},
      {"xz cut in the middle", "xz -c export.txt >out", Damage::kMiddle, 0, "truncated xz data"},
      {"xz without its last byte", "xz -c export.txt >out", Damage::kLastByte, 0,
       "truncated xz data"},
      {"xz without its index and footer", "xz -c export.txt >out", Damage::kTrailer, 24,
       "truncated xz data"},
      {"xz data changed", "xz -c export.txt >out", Damage::kMiddleByte, 0, "corrupt xz data"},
      {"zstd header only", "zstd -q -c export.txt >out", Damage::kHeaderOnly, 0,
       "truncated zstd data"},
      {"zstd cut in the middle", "zstd -q -c export.txt >out", Damage::kMiddle, 0,
       "truncated zstd data"},
      {"zstd without its last byte", "zstd -q -c export.txt >out", Damage::kLastByte, 0,
       "truncated zstd data"},
      {"zstd without its checksum", "zstd -q -c export.txt >out", Damage::kTrailer, 4,
       "truncated zstd data"},
      {"zstd data changed", "zstd -q -c export.txt >out", Damage::kMiddleByte, 0,
       "corrupt zstd data"},
      {"bzip2 header only", "bzip2 -c export.txt >out", Damage::kHeaderOnly, 0,
       "truncated bzip2 data"},
      {"bzip2 cut in the middle", "bzip2 -c export.txt >out", Damage::kMiddle, 0,
       "truncated bzip2 data"},
      {"bzip2 without its last byte", "bzip2 -c export.txt >out", Damage::kLastByte, 0,
       "truncated bzip2 data"},
      {"bzip2 without its end of stream", "bzip2 -c export.txt >out", Damage::kTrailer, 10,
       "truncated bzip2 data"},
      {"bzip2 data changed", "bzip2 -c export.txt >out", Damage::kMiddleByte, 0,
       "corrupt bzip2 data"},
      {"lz4 header only", "lz4 -q -c export.txt >out", Damage::kHeaderOnly, 0,
       "truncated lz4 data"},
      {"lz4 cut in the middle", "lz4 -q -c export.txt >out", Damage::kMiddle, 0,
       "truncated lz4 data"},
      {"lz4 without its last byte", "lz4 -q -c export.txt >out", Damage::kLastByte, 0,
       "truncated lz4 data"},
      {"lz4 without its end mark", "lz4 -q -c export.txt >out", Damage::kTrailer, 8,
       "truncated lz4 data"},
      {"lz4 data changed", "lz4 -q -c export.txt >out", Damage::kMiddleByte, 0, "corrupt lz4 data"},
      {"lzip header only", "lzip -c export.txt >out", Damage::kHeaderOnly, 0,
       "truncated lzip data"},
      {"lzip cut in the middle", "lzip -c export.txt >out", Damage::kMiddle, 0,
       "truncated lzip data"},
      {"lzip without its last byte", "lzip -c export.txt >out", Damage::kLastByte, 0,
       "truncated lzip data"},
      {"lzip without its trailer", "lzip -c export.txt >out", Damage::kTrailer, 20,
       "truncated lzip data"},
      {"lzip data changed", "lzip -c export.txt >out", Damage::kMiddleByte, 0, "corrupt lzip data"},
      {"tar.gz cut in the middle", "tar -cf - tree/a.txt | gzip -c >out", Damage::kMiddle, 0,
       "truncated gzip data"},
      {"tar.xz without its last byte", "tar -cf - tree/a.txt | xz -c >out", Damage::kLastByte, 0,
       "truncated xz data"},
      {"tar cut in a member", "tar -cf out tree/a.txt tree/sub/b.txt", Damage::kMiddle, 0,
       "truncated tar archive"},
      {"zip cut in a member", "zip -q -0 out.zip tree/a.txt && mv out.zip out", Damage::kMiddle, 0,
       "truncated zip archive"},
      {"zip data changed", "zip -q -0 out.zip tree/a.txt && mv out.zip out", Damage::kMiddleByte, 0,
       "corrupt zip member 'tree/a.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = Made(c.command);
    ASSERT_GT(bytes.size(), 64u);
    switch (c.damage) {
      case Damage::kHeaderOnly:
        bytes.resize(10);
        break;
      case Damage::kMiddle:
        bytes.resize(bytes.size() / 2);
        break;
      case Damage::kLastByte:
        bytes.pop_back();
        break;
      case Damage::kTrailer:
        bytes.resize(bytes.size() - c.trailer);
        break;
      case Damage::kMiddleByte:
        bytes[bytes.size() / 2] ^= 0x55;
        break;
      case Damage::kTrailerByte:
        bytes[bytes.size() - c.trailer] ^= 0x55;
        break;
    }
    for (const Access access : kAccesses) {
      for (const std::size_t readSize : kReadSizes) {
        SCOPED_TRACE(NameOf(access) + ", read size " + std::to_string(readSize));
        const std::optional<EInOutError> error = ErrorOf(bytes, readSize, access);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->IoCode(), kDataError);
        EXPECT_EQ(error->SystemError(), 0);
        EXPECT_EQ(error->Detail(), c.words);
      }
    }
  }
}

// What a gzip member's header may hold after its ten fixed bytes.
struct GzipHeaderParts {
  std::optional<std::string> extra{};  // the extra field's data, its length put in front
  std::optional<std::string> name{};
  std::optional<std::string> comment{};
  bool headerCrc = false;
  std::uint8_t moreFlags = 0;  // FTEXT, or a reserved bit
};

// `member` (a gzip member with a ten-byte header) with its header rewritten
// to hold `parts`.
std::string WithHeader(const std::string& member, const GzipHeaderParts& parts) {
  std::string header = member.substr(0, 10);
  std::uint8_t flags = parts.moreFlags;
  std::string fields;
  if (parts.extra) {
    flags |= 0x04;
    const auto size = static_cast<std::uint16_t>(parts.extra->size());
    fields += static_cast<char>(size & 0xff);
    fields += static_cast<char>(size >> 8);
    fields += *parts.extra;
  }
  if (parts.name) {
    flags |= 0x08;
    fields += *parts.name + '\0';
  }
  if (parts.comment) {
    flags |= 0x10;
    fields += *parts.comment + '\0';
  }
  if (parts.headerCrc) flags |= 0x02;
  header[3] = static_cast<char>(flags);
  header += fields;
  if (parts.headerCrc) {
    const std::uint32_t crc = Crc32(header);
    header += static_cast<char>(crc & 0xff);
    header += static_cast<char>((crc >> 8) & 0xff);
  }
  return header + member.substr(10);
}

TEST_F(ArchiveInputTest, GzipHeadersOfEveryKindDecodeAtAnyReadSize) {
  using namespace std::string_literals;
  const std::string plain = Made("gzip -n -c <part1 >out");
  const std::string second = Made("gzip -n -c <part2 >out");
  const std::string part1 = *ReadFile(folder_.File("part1"));
  const std::string part2 = *ReadFile(folder_.File("part2"));
  const GzipHeaderParts everything{"AB\x04\0data"s, "export.txt"s, "a comment"s, true, 0x01};
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> members;
  } cases[] = {
      {"name saved by gzip -N", Made("gzip -N -c part1 >out"), {part1}},
      {"extra field", WithHeader(plain, {.extra = "AB\x04\0data"s}), {part1}},
      {"empty extra field", WithHeader(plain, {.extra = ""s}), {part1}},
      {"extra field holding zeros", WithHeader(plain, {.extra = std::string(300, '\0')}), {part1}},
      {"comment", WithHeader(plain, {.comment = "made by hand"s}), {part1}},
      {"header CRC", WithHeader(plain, {.headerCrc = true}), {part1}},
      {"text flag", WithHeader(plain, {.moreFlags = 0x01}), {part1}},
      {"every field", WithHeader(plain, everything), {part1}},
      {"every field, then a plain member", WithHeader(plain, everything) + second, {part1 + part2}},
      {"a plain member, then every field", plain + WithHeader(second, everything), {part1 + part2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t readSize : kReadSizes) {
      SCOPED_TRACE(readSize);
      EXPECT_EQ(ReadMembers(c.bytes, readSize), c.members);
    }
  }
}

TEST_F(ArchiveInputTest, GzipCutShortAnywhereIsTruncated) {
  using namespace std::string_literals;
  // Two members, the second with every header field, so that the cut falls
  // in each part of a header, in the data and in each trailer.
  const std::string first = Made("gzip -n -c <part1 >out");
  const std::string bytes =
      first + WithHeader(Made("gzip -n -c <part2 >out"),
                         {"AB\x02\0xy"s, "export.txt"s, "a comment"s, true, 0});
  // Two bytes make a gzip magic number: a shorter source is not gzip.
  for (std::size_t size = 2; size < bytes.size(); ++size) {
    // The first member alone is a whole gzip file.
    if (size == first.size()) continue;
    SCOPED_TRACE(size);
    for (const std::size_t readSize : kReadSizes) {
      SCOPED_TRACE(readSize);
      const std::optional<EInOutError> error = ErrorOf(bytes.substr(0, size), readSize);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->IoCode(), kDataError);
      EXPECT_EQ(error->Detail(), "truncated gzip data");
    }
  }
}

TEST_F(ArchiveInputTest, GzipHeadersAndTrailingBytesThatAreNotGzipsAreCorrupt) {
  using namespace std::string_literals;
  const std::string plain = Made("gzip -n -c <part1 >out");
  std::string wrongHeaderCrc = WithHeader(plain, {.name = "a"s, .headerCrc = true});
  wrongHeaderCrc[12] ^= 0x01;
  std::string notDeflate = plain;
  notDeflate[2] = 7;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header CRC that does not match", wrongHeaderCrc},
      {"reserved flag", WithHeader(plain, {.moreFlags = 0x20})},
      {"method other than deflate", notDeflate},
      {"bytes after the last member", plain + "trailing text"},
      {"second member without its magic number", plain + plain.substr(1)},
      {"zeros, then a byte", plain + std::string(10, '\0') + "x"},
      {"zeros, then a member", plain + std::string(10, '\0') + plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t readSize : kReadSizes) {
      SCOPED_TRACE(readSize);
      const std::optional<EInOutError> error = ErrorOf(c.bytes, readSize);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->IoCode(), kDataError);
      EXPECT_EQ(error->Detail(), "corrupt gzip data");
    }
  }
}

TEST_F(ArchiveInputTest, MembersItCannotReadRaiseADataErrorThatNamesThem) {
  // The method of the only member, at offset 8 of its local header and 10 of
  // its central directory entry, set to 6 (implode), which libarchive does
  // not decode.
  std::string imploded = Made("zip -q -0 out.zip part1 && mv out.zip out");
  imploded[8] = 6;
  const std::size_t central = imploded.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  imploded[central + 10] = 6;
  const struct {
    const char* name;
    std::string bytes;
    const char* words;
  } cases[] = {
      {"encrypted", Made("zip -q -P secret out.zip part1 && mv out.zip out"),
       "encrypted zip member 'part1'"},
      {"imploded", imploded, "unsupported compression in zip member 'part1'"},
  };
  for (const auto& c : cases) {
    for (const Access access : kAccesses) {
      SCOPED_TRACE(std::string(c.name) + ", " + NameOf(access));
      const std::optional<EInOutError> error = ErrorOf(c.bytes, 64 * 1024, access);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->IoCode(), kDataError);
      EXPECT_EQ(error->Detail(), c.words);
    }
  }
}

// The commands of the compressions decoded here and of formats libarchive
// decodes, for the checks of how a Pull's failure comes out.
const char* const kPullPaths[] = {"gzip -c export.txt >out",    "xz -c export.txt >out",
                                  "zstd -q -c export.txt >out", "bzip2 -c export.txt >out",
                                  "tar -cf out tree/a.txt",     "zip -q - tree/a.txt >out"};

// Which read of the source fails: the first (the head), or the third, which
// for a zip that can move comes after libarchive has moved it.
const struct {
  Access access;
  int read;
} kPullFailures[] = {
    {Access::kInOrder, 1}, {Access::kInOrder, 3}, {Access::kSeekable, 1}, {Access::kSeekable, 3}};

TEST_F(ArchiveInputTest, AFailedPullRaisesItsOwnCodeAndAgainOnEveryLaterCall) {
  for (const char* command : kPullPaths) {
    const std::string bytes = Made(command);
    for (const auto& [access, failingRead] : kPullFailures) {
      SCOPED_TRACE(std::string(command) + ", " + NameOf(access) + ", read " +
                   std::to_string(failingRead));
      int reads = 0;
      const auto offset = std::make_shared<std::size_t>(0);
      ArchiveInput::Pull pull = [&](char* into, std::size_t size) {
        if (++reads == failingRead) return FileSource::ReadResult{0, {5, EACCES}};
        const std::size_t n = std::min<std::size_t>({size, 1000, bytes.size() - *offset});
        std::copy_n(bytes.data() + *offset, n, into);
        *offset += n;
        return FileSource::ReadResult{n, {}};
      };
      std::optional<ArchiveInput> input;
      Open(input, std::move(pull), access, bytes.size(), offset);
      for (int call = 0; call < 2; ++call) {
        try {
          ReadMembers(*input);
          ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
          EXPECT_EQ(error.IoCode(), 5);
          EXPECT_EQ(error.SystemError(), EACCES);
          EXPECT_TRUE(error.Detail().empty());
        }
      }
    }
  }
}

TEST_F(ArchiveInputTest, WhatAPullRaisesComesOutOfTheCallThatRan) {
  struct Stop {
    int id;
  };
  for (const char* command : kPullPaths) {
    const std::string bytes = Made(command);
    for (const auto& [access, raisingRead] : kPullFailures) {
      SCOPED_TRACE(std::string(command) + ", " + NameOf(access) + ", read " +
                   std::to_string(raisingRead));
      int reads = 0;
      const auto offset = std::make_shared<std::size_t>(0);
      ArchiveInput::Pull pull = [&](char* into, std::size_t size) {
        if (++reads == raisingRead) throw Stop{raisingRead};
        const std::size_t n = std::min<std::size_t>({size, 1000, bytes.size() - *offset});
        std::copy_n(bytes.data() + *offset, n, into);
        *offset += n;
        return FileSource::ReadResult{n, {}};
      };
      std::optional<ArchiveInput> input;
      Open(input, std::move(pull), access, bytes.size(), offset);
      try {
        ReadMembers(*input);
        ADD_FAILURE() << "nothing raised";
      } catch (const Stop& stop) {
        EXPECT_EQ(stop.id, raisingRead);
      }
    }
  }
}

// A source far smaller than what it decodes to (a decompression bomb) comes
// in one or two reads: the hook runs before each decoded block as well, so
// that what it raises stops the decoding at once, in every format, whether
// the member is read or passed over.
TEST_F(ArchiveInputTest, TheHookRunsBeforeEachDecodedBlockAndWhatItRaisesStopsTheDecoding) {
  struct Stop {};
  constexpr std::uint64_t kSize = 32ull << 20;
  // Not zeros, which a tar reader takes for an archive's end.
  const std::string letters = "head -c " + std::to_string(kSize) + " /dev/zero | tr '\\0' a";
  Shell(letters + " >big");
  struct Row {
    const char* name;
    std::string command;
    // Whether passing the member over decodes it: a zip's member is passed
    // over by its size, without decoding.
    bool passingOverDecodes;
  };
  const Row rows[] = {
      {"gzip", letters + " | gzip -c >out", true},
      {"xz", letters + " | xz -c >out", true},
      {"zstd", letters + " | zstd -q -c >out", true},
      {"bzip2", letters + " | bzip2 -c >out", true},
      {"lz4", letters + " | lz4 -q -c >out", true},
      {"lzip", letters + " | lzip -c >out", true},
      {"zip", "zip -q out.zip big && mv out.zip out", false},
      {"tar.xz", "tar -cf - big part1 | xz -c >out", true},
      {"tar.bz2", "tar -cf - big part1 | bzip2 -c >out", true},
  };
  for (const Row& row : rows) {
    const std::string bytes = Made(row.command);
    for (const Access access : {Access::kInOrder, Access::kSeekable}) {
      for (const bool skipMember : {false, true}) {
        if (skipMember && !row.passingOverDecodes) continue;
        SCOPED_TRACE(std::string(row.name) + ", " + NameOf(access) +
                     (skipMember ? ", member passed over" : ", member read"));
        const auto offset = std::make_shared<std::size_t>(0);
        std::optional<ArchiveInput> input;
        Open(input, PullFrom(bytes, 1 << 20, offset), access, bytes.size(), offset);
        int hooks = 0;
        input->CallBeforeEachBlock([&hooks] {
          if (++hooks == 3) throw Stop{};
        });
        std::uint64_t decoded = 0;
        try {
          ASSERT_TRUE(input->NextMember());
          if (!skipMember) {
            for (std::string_view piece = input->Read(); !piece.empty(); piece = input->Read()) {
              decoded += piece.size();
            }
          }
          while (input->NextMember()) {
          }
          ADD_FAILURE() << "the decoding went on past the hook's error";
        } catch (const Stop&) {
        }
        // lz4 decodes 4 MiB blocks, the others less.
        EXPECT_LT(decoded, kSize / 2);
      }
    }
  }
}

TEST_F(ArchiveInputTest, AHighlyCompressedMemberIsReadAsAStream) {
  constexpr std::uint64_t kSize = 200ull << 20;
  const std::string bytes =
      Made("head -c " + std::to_string(kSize) + " /dev/zero | tr '\\0' a | xz -c >out");
  ArchiveInput input(PullFrom(bytes, 64 * 1024));
  ASSERT_TRUE(input.NextMember());
  std::uint64_t total = 0;
  bool onlyA = true;
  for (std::string_view piece = input.Read(); !piece.empty(); piece = input.Read()) {
    total += piece.size();
    onlyA = onlyA && piece.find_first_not_of('a') == std::string_view::npos;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(onlyA);
  EXPECT_FALSE(input.NextMember());
}

}  // namespace
}  // namespace quorvale
