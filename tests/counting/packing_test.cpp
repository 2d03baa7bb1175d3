// SPDX-License-Identifier: MIT
// The recogniser of packed sources: each format as its real tool makes it is
// known by its head, texts that begin like one are exports, and how much of
// a head it asks for before it answers.
#include "packing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::RunProcess;
using test::TempFolder;
using test::WriteFile;

// Read sizes of a source whose head is gathered: a byte at a time, an odd
// size, a large one.
constexpr std::size_t kReadSizes[] = {1, 7, 64 * 1024};

// The head a reader gathers from `bytes`, `readSize` bytes a read, until
// PackingHeadNeeded says it has enough or the source ends.
std::string_view GatheredHead(std::string_view bytes, std::size_t readSize) {
  // substr clamps to what is there, so a first read larger than the source gives all of it, and an
  // empty source gives an empty head.
  std::string_view head = bytes.substr(0, readSize);
  // The need is asked again of every longer head, because the answer moves in both directions: an
  // empty head asks for 512, the two bytes of gzip's magic need only 2, and a zero byte among 512
  // raises it to kLongestPackingHead. The second condition ends the loop for a source shorter than
  // the need, which would otherwise never be met.
  while (head.size() < PackingHeadNeeded(head) && head.size() < bytes.size()) {
    // The head is cut again from the start of the source, a whole read longer, so it may overshoot
    // the need: with reads of 7 a gzip head has 7 bytes although 2 would do. No byte is copied, so
    // the result is valid only while the caller's bytes live.
    head = bytes.substr(0, head.size() + readSize);
  }
  return head;
}

// A folder with a small export and an empty file, and the tools run in it.
class PackingTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, in a new folder, so no test sees the files another one
  // made.
  void SetUp() override {
    std::string text;
    // Ten posts of 58 bytes and forty of 60 make 2980 bytes, so a tar header's 512 bytes are
    // filled several times over by the text alone.
    for (int i = 0; i < 50; ++i) {
      text += "Message-ID: <" + std::to_string(i) + "@example.invalid>\r\nSubject: post " +
              std::to_string(i) + "\r\n\r\nbody\r\n";
    }
    // A fatal failure here keeps the test's body from running, so no tool is started on an input
    // that was not written.
    ASSERT_TRUE(WriteFile(folder_.File("export.txt"), text));
    // The input of the "of nothing" rows, where a format's head has to be known with no data
    // behind it.
    ASSERT_TRUE(WriteFile(folder_.File("empty"), ""));
  }

  // The bytes of `out` after `command`, run with sh in the folder, made it.
  std::string Made(const std::string& command) {
    // The shell is needed for the redirections, pipes and && in the commands. Their file names are
    // relative and resolve in the temporary folder.
    const test::ProcessResult result =
        RunProcess("/bin/sh", {"-c", command}, {.workingFolder = folder_.Path().string()});
    // ASSERT_ macros work only in functions that return void, so a failed command is recorded here
    // and the function still returns. The status is the shell's, which for a pipeline is that of
    // its last command.
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err << result.failure;
    // A missing file gives an empty string, which a caller has to check for itself where it
    // matters.
    return ReadFile(folder_.File("out")).value_or("");
  }

  TempFolder folder_{"quorvale-packing"};
};

// Binary cpio's header is 16-bit words: swapped pairwise, a little-endian
// header becomes the big-endian one, which no tool here writes.
std::string SwappedCpioHeader(std::string bytes) {
  // Thirteen words are swapped, the last at bytes 24 and 25, so a magic of c7 71 becomes 71 c7.
  // The name after the header is text and stays as it is. The caller must pass at least 26 bytes,
  // since no length is checked.
  for (std::size_t i = 0; i + 1 < 26; i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// `header` (a tar's first 512 bytes and what follows) with its checksum
// field set to what its bytes add up to.
std::string WithTarChecksum(std::string header) {
  // Tar defines the sum with the checksum field itself taken as eight spaces, so the field must be
  // blanked before the adding starts.
  header.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  // The cast matters where char is signed: a byte over 0x7f would otherwise be subtracted. The
  // header must hold at least 512 bytes.
  for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(header[i]);
  char field[8];
  // The largest possible sum, 512 * 255 = 130560, is 377000 in octal, so six digits always suffice
  // and snprintf's NUL fits in the buffer.
  std::snprintf(field, sizeof field, "%06o", sum);
  // Six digits, a NUL and a space fill the eight bytes exactly, so nothing behind the field moves.
  // The s suffix keeps the NUL, at which a plain C string would end.
  header.replace(148, 8, std::string(field, 6) + "\0 "s);
  return header;
}

// Each tool's output is recognised twice: from the whole file, and from the head that GatheredHead
// stops at. The second check fails if PackingHeadNeeded is content with a head too short for
// PackingOf to know the format.
TEST_F(PackingTest, EachFormatAsItsToolMakesItIsKnownByItsHead) {
  const struct {
    const char* name;
    // Each command must leave its result in "out", the one name that Made reads. Tools that insist
    // on their own extension write there first and are followed by a mv.
    std::string command;
    Packing packing;
  } cases[] = {
      {"gzip", "gzip -n -c export.txt >out", Packing::kGzip},
      {"xz", "xz -c export.txt >out", Packing::kXz},
      {"lzma", "xz --format=lzma -c export.txt >out", Packing::kLzma},
      {"lzma -0", "xz --format=lzma -0 -c export.txt >out", Packing::kLzma},
      {"lzma -9", "xz --format=lzma -9 -c export.txt >out", Packing::kLzma},
      {"lzma of nothing", "xz --format=lzma -c empty >out", Packing::kLzma},
      {"zstd", "zstd -q -c export.txt >out", Packing::kZstd},
      {"pzstd", "pzstd -q -c export.txt >out", Packing::kZstd},
      {"bzip2", "bzip2 -c export.txt >out", Packing::kBzip2},
      {"bzip2 -1", "bzip2 -1 -c export.txt >out", Packing::kBzip2},
      {"bzip2 of nothing", "bzip2 -c empty >out", Packing::kBzip2},
      {"lz4", "lz4 -q -c export.txt >out", Packing::kLz4},
      {"lz4 -l", "lz4 -q -l -c export.txt >out", Packing::kLz4Legacy},
      {"lzip", "lzip -c export.txt >out", Packing::kLzip},
      {"plzip", "plzip -c export.txt >out", Packing::kLzip},
      {"compress", "compress -c export.txt >out", Packing::kCompress},
      {"compress -b 9", "compress -b 9 -c export.txt >out", Packing::kCompress},
      {"zip", "zip -q out.zip export.txt && mv out.zip out", Packing::kZip},
      {"bsdtar zip", "bsdtar --format zip -cf out export.txt", Packing::kZip},
      {"empty zip", "bsdtar --format zip -cf out -T /dev/null", Packing::kZip},
      {"spanned zip",
       "head -c 150000 /dev/urandom >noise && zip -q -s 64k out.zip noise && mv out.z01 out",
       Packing::kZip},
      {"ustar", "tar --format=ustar -cf out export.txt", Packing::kTar},
      {"GNU tar", "tar --format=gnu -cf out export.txt", Packing::kTar},
      {"pax", "tar --format=pax -cf out export.txt", Packing::kTar},
      {"v7 tar", "tar --format=v7 -cf out export.txt", Packing::kTar},
      {"bsdtar v7tar", "bsdtar --format v7tar -cf out export.txt", Packing::kTar},
      {"bsdtar pax", "bsdtar --format pax -cf out export.txt", Packing::kTar},
      {"7z by bsdtar", "bsdtar --format 7zip -cf out export.txt", Packing::k7z},
      {"7zz", "7zz a -bd -bso0 out.7z export.txt && mv out.7z out", Packing::k7z},
      {"ISO 9660 by bsdtar", "bsdtar --format iso9660 -cf out export.txt", Packing::kIso9660},
      {"xorriso", "xorriso -as mkisofs -quiet -o out export.txt 2>/dev/null", Packing::kIso9660},
      {"cpio odc", "bsdtar --format odc -cf out export.txt", Packing::kCpio},
      {"cpio newc", "bsdtar --format newc -cf out export.txt", Packing::kCpio},
      {"cpio crc", "echo export.txt | cpio -o --quiet -H crc >out", Packing::kCpio},
      {"cpio bin", "echo export.txt | cpio -o --quiet -H bin >out", Packing::kCpio},
      {"ar by bsdtar", "bsdtar --format ar -cf out export.txt", Packing::kAr},
      {"GNU ar by bsdtar", "bsdtar --format argnu -cf out export.txt", Packing::kAr},
      {"ar", "ar rc out export.txt 2>/dev/null", Packing::kAr},
      {"empty ar", "printf '!<arch>\\n' >out", Packing::kAr},
      {"xar", "bsdtar --format xar -cf out export.txt", Packing::kXar},
      {"cab", "gcab -c out export.txt", Packing::kCab},
      {"lha level 0", "lha a0 out.lzh export.txt >/dev/null && mv out.lzh out", Packing::kLha},
      {"lha level 1", "lha a1 out.lzh export.txt >/dev/null && mv out.lzh out", Packing::kLha},
      {"lha level 2", "lha a2 out.lzh export.txt >/dev/null && mv out.lzh out", Packing::kLha},
      {"warc", "bsdtar --format warc -cf out export.txt", Packing::kWarc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Made(c.command);
    // Being fatal, this leaves the whole test, so the rows after a tool that made nothing are not
    // tried.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(PackingOf(bytes), c.packing);
    for (const std::size_t readSize : kReadSizes) {
      SCOPED_TRACE("read size " + std::to_string(readSize));
      // With reads of one byte, PackingHeadNeeded is asked about each prefix in turn until it is
      // satisfied, so a prefix that it wrongly settles on shows up here.
      EXPECT_EQ(PackingOf(GatheredHead(bytes, readSize)), c.packing);
    }
  }
  // cpio writes these words in the machine's own byte order, so the swap gives a big-endian header
  // only when the test runs on a little-endian machine.
  const std::string littleEndian = Made("echo export.txt | cpio -o --quiet -H bin >out");
  EXPECT_EQ(PackingOf(SwappedCpioHeader(littleEndian)), Packing::kCpio);
}

// A magic of the formats no tool here writes: RAR's, and the older marker
// of a spanned zip.
TEST_F(PackingTest, FormatsNoToolHereWritesAreKnownByTheirMagic) {
  // A real archive goes behind the four bytes of the older marker, so that a zip's own header
  // follows it as it would in a spanned file.
  const std::string zip = Made("zip -q out.zip export.txt && mv out.zip out");
  const struct {
    const char* name;
    // The s suffix is needed on the literals because the magics hold zero bytes, which would cut a
    // C string short.
    std::string head;
    Packing packing;
  } cases[] = {
      {"rar", "Rar!\x1a\x07\x00\xcf\x90\x73\0\0"s, Packing::kRar},
      {"rar5", "Rar!\x1a\x07\x01\0\x33\x92\xb5\xe5"s, Packing::kRar5},
      {"spanned zip of PKZIP 2.04g", "PK00"s + zip, Packing::kZip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackingOf(c.head), c.packing);
  }
}

// A byte 26 ends an export's data, and so the reading of its head, but in a
// binary header or a magic number that holds one: a pipe that gives "Rar!\x1a"
// first must be read on.
TEST(HeadReadsPastEndMarkTest, OnlyABinaryHeaderOrAMagicNumberThatHoldsTheByteReadsOn) {
  const struct {
    const char* name;
    std::string head;
    // A zero byte counts only when it comes before the 26. A partial magic counts only while every
    // byte present agrees with it: "Rar!\x1a" reads on, but the same bytes followed by \x97 do
    // not.
    bool readOn;
  } cases[] = {
      {"lzop's magic to its 26", "\x89LZO\0\r\n\x1a"s, true},
      {"lzop's whole magic", "\x89LZO\0\r\n\x1a\n\x10"s, true},
      {"rar's magic to its 26", "Rar!\x1a"s, true},
      {"rar 5's whole magic", "Rar!\x1a\x07\x01\0"s, true},
      {"a zero byte before the 26", "\x71\xc7\0\x1a"s, true},
      {"a text line, then a 26", "Message-ID: <1@x>\r\n\x1a"s, false},
      {"a text line, a 26, then a zero byte", "Message-ID: <1@x>\r\n\x1a\0"s, false},
      {"Rar! in a text, then a 26", "Rar! text\x1a"s, false},
      {"rar's magic to its 26, then another byte", "Rar!\x1a\x97"s, false},
      {"a 26 first", "\x1a"s, false},
      {"no 26", "Rar!"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeadReadsPastEndMark(c.head), c.readOn);
  }
}

// A ustar header's magic ends in a zero byte, which no text holds: a header
// with it is a tar's even when its checksum is wrong, so that its reader
// reports the damage rather than the tar being counted as a text.
TEST_F(PackingTest, AUstarHeaderWithAWrongChecksumIsATar) {
  // v7 is not in the list because its header has no ustar magic, which leaves the checksum as
  // evidence that it cannot do without.
  for (const char* format : {"ustar", "gnu", "pax"}) {
    SCOPED_TRACE(format);
    std::string tar = Made(std::string("tar --format=") + format + " -cf out export.txt");
    // Raising the first byte by one raises the header's sum by one while the stored checksum
    // stays, so the two disagree. The magic at offset 257 is untouched.
    tar[0] = static_cast<char>(tar[0] + 1);
    EXPECT_EQ(PackingOf(tar), Packing::kTar);
  }
}

// Bytes a text export can begin with, or a damaged header: none is taken.
TEST_F(PackingTest, TextsAndHeadersThatOnlyBeginLikeAFormatAreExports) {
  // Long enough to reach past 32 KiB, where an ISO 9660 image has its first descriptor, so a text
  // is not refused merely because it ends early.
  const std::string tail(40000, 'x');
  const std::string ustar = Made("tar --format=ustar -cf out export.txt");
  const std::string v7 = Made("tar --format=v7 -cf out export.txt");
  const std::string iso = Made("bsdtar --format iso9660 -cf out export.txt");
  const std::string lha = Made("lha a1 out.lzh export.txt >/dev/null && mv out.lzh out");
  const std::string bin = Made("echo export.txt | cpio -o --quiet -H bin >out");
  std::string textAtUstar(600, 'a');
  // GNU tar's magic is "ustar", two spaces and a NUL. Here a third space stands in place of the
  // NUL, so only the last of the eight bytes tells this text from a header.
  textAtUstar.replace(257, 8, "ustar   "s);
  // Their checksums made right again: the field alone must refuse them.
  std::string v7WithTextMode = v7;
  // Offset 100 is the first byte of the mode field, which a tar header writes in octal digits.
  v7WithTextMode[100] = 'x';
  std::string v7OfUnknownType = v7;
  // Offset 156 is the type flag.
  v7OfUnknownType[156] = 'X';
  // The control for the v7 rows below: recomputing the checksum of an unchanged header still gives
  // a tar, so a refusal there comes from the changed field and not from the helper.
  ASSERT_EQ(PackingOf(WithTarChecksum(v7)), Packing::kTar);
  std::string isoOfAnUnknownDescriptor = iso;
  // The first volume descriptor is in sector 16, at 16 * 2048 = 32768, and its first byte is its
  // type. The rest of the descriptor is left intact.
  isoOfAnUnknownDescriptor[32 * 1024] = '\x04';
  std::string isoWithATextFirst = iso;
  // The replacement has the length of what it replaces, so the descriptor stays at 32 KiB and only
  // the start of the image reads as text.
  isoWithATextFirst.replace(0, 512, std::string(512, 'x'));
  std::string lhaWrongSum = lha;
  // In a level 1 header the second byte holds the sum of the header's bytes, so adding one makes
  // it wrong while the method's letters stay right.
  lhaWrongSum[1] = static_cast<char>(lhaWrongSum[1] + 1);
  std::string cpioNameWithoutNul = bin;
  // The name starts after the 26-byte header and "export.txt" has 10 characters, so index 36 is
  // the NUL that ends it.
  cpioNameWithoutNul[26 + 10] = 'x';
  const struct {
    const char* name;
    // There is no column for the packing, since every row expects kNone. Rows without the tail are
    // short on purpose or complete in themselves.
    std::string head;
  } cases[] = {
      {"export", "Message-ID: <1@x>\r\nSubject: x\r\n"s + tail},
      {"empty", ""s},
      {"mtree", "#mtree\n./export.txt type=file size=10\n"s + tail},
      {"mtree by bsdtar", Made("bsdtar --format mtree -cf out export.txt")},
      {"shar by bsdtar", Made("bsdtar --format shar -cf out export.txt")},
      {"uuencoded by bsdtar", Made("bsdtar --uuencode -cf out export.txt")},
      {"uuencode", "begin 644 export.txt\nM4V5S<V%G92U)1#H@/#%`>#X-\"@``\n`\nend\n"s + tail},
      {"bzip2's magic in a text", "BZh9 was the block size\r\n"s + tail},
      {"bzip2 without a block size", "BZh0\x31\x41\x59\x26\x53\x59"s + tail},
      {"zip's letters in a text", "PK text\r\n"s + tail},
      {"zip central directory first", "PK\x01\x02"s + tail},
      {"spanned zip marker alone", "PK\x07\x08text"s + tail},
      {"odc magic in a text", "070707 text\r\n"s + tail},
      {"newc magic and too few digits", "070701" + std::string(103, '0') + "x" + tail},
      {"lzip's letters in a text", "LZIP compresses well\r\n"s + tail},
      {"lzip of another version", "LZIP\x02\x0c"s + tail},
      {"lzma's properties byte in a text", "]]]]]]]]]]]]]]]]\r\nand text\r\n"s + tail},
      {"lzma properties out of range", "\xe1\0\0\x80\0\xff\xff\xff\xff\xff\xff\xff\xff"s + tail},
      {"lzma dictionary not a power of two", "]\x01\0\x80\0\xff\xff\xff\xff\xff\xff\xff\xff"s},
      {"lzma size too large", "]\0\0\x80\0\0\0\0\0\0\0\0\x01"s},
      {"compress with reserved flags", "\x1f\x9d\x70"s + tail},
      {"compress of 17 bits", "\x1f\x9d\x91"s + tail},
      {"one byte of gzip", "\x1f"s},
      {"512 zero bytes", std::string(512, '\0')},
      {"zero bytes past the ISO head", std::string(kLongestPackingHead + 100, '\0')},
      {"ustar at 257 in a text", textAtUstar},
      {"tar header cut short", ustar.substr(0, 511)},
      {"v7 with a text mode", WithTarChecksum(v7WithTextMode)},
      {"v7 of an unknown type", WithTarChecksum(v7OfUnknownType)},
      {"v7 with no name", WithTarChecksum(std::string(1, '\0') + v7.substr(1))},
      {"ISO 9660 after a text", isoWithATextFirst},
      {"ISO 9660 of an unknown descriptor", isoOfAnUnknownDescriptor},
      {"ar magic then text",
       "!<arch>\nnot a member header at all, only a line of text\r\n"s + tail},
      {"ar magic, a text of a header's length and its end",
       "!<arch>\n" + std::string(58, 'x') + "`\nMessage-ID: <2@x>\r\n" + tail},
      {"xar of version 2", "xar!\0\x1c\0\x02"s + tail},
      {"xar header too short", "xar!\0\x1b\0\x01"s + tail},
      {"MSCF in a text", "MSCF text\r\n"s + tail},
      {"lha with a wrong checksum", lhaWrongSum},
      {"lha method in a text", "a -lh5- text\r\n"s + tail},
      {"binary cpio name without its NUL", cpioNameWithoutNul},
      {"WARC without CR LF", "WARC/1.0\nWARC-Type: warcinfo\n"s + tail},
      {"WARC of another version", "WARC/2.0\r\n"s + tail},
      {"Rar in a text", "Rar! text\r\n"s + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackingOf(c.head), Packing::kNone);
  }
}

// An answer no larger than the head means that the head is enough; a larger one is the size to
// read up to before asking again. GatheredHead depends on this meaning.
TEST(PackingHeadNeededTest, AsksForMoreOnlyWhileALongerHeadCouldChangeTheAnswer) {
  const std::string text(600, 'x');
  std::string textWithZero(512, 'x');
  // The zero byte is within the first 512, where it rules out a text. The head could still be an
  // ISO 9660 image's, so the longest head is asked for.
  textWithZero[300] = '\0';
  // A binary cpio header whose name is 1000 bytes long.
  std::string longCpioName = "\xc7\x71"s + std::string(18, '\x01') + "\xe8\x03"s;
  const struct {
    const char* name;
    std::string head;
    // Some sizes are sums. lzma's 13 is one properties byte, four of dictionary size and eight of
    // length; ar's 68 is its 8-byte magic and a 60-byte member header. The cpio row gives only 22
    // bytes, but the name's length is among them, e8 03 or 1000, so 26 + 1000 = 1026 are needed.
    // The 600 bytes of text need 600, their own size, which ends the reading.
    std::size_t needed;
  } cases[] = {
      {"nothing yet", ""s, 512},
      {"a byte of gzip", "\x1f"s, 512},
      {"gzip's magic", "\x1f\x8b"s, 2},
      {"xz's magic", "\xfd\x37\x7a\x58\x5a\0"s, 6},
      {"zstd's magic", "\x28\xb5\x2f\xfd"s, 4},
      {"bzip2's magic and block", "BZh91AY&SY"s, 10},
      {"bzip2's magic alone", "BZh9"s, 512},
      {"lzma's header", "]\0\0\x80\0\xff\xff\xff\xff\xff\xff\xff\xff"s, 13},
      {"a line of text", "Message-ID: <1@x>\r\n"s, 512},
      {"text of a tar header's size", text.substr(0, 512), 512},
      {"more text than that", text, 600},
      {"text with a zero byte", textWithZero, kLongestPackingHead},
      {"512 zero bytes", std::string(512, '\0'), kLongestPackingHead},
      {"zero bytes past the ISO head", std::string(kLongestPackingHead + 10, '\0'),
       kLongestPackingHead},
      {"ar's magic alone", "!<arch>\n"s, 512},
      {"ar's magic and a member header",
       "!<arch>\nexport.txt/     0           0     0     644     10        `\n"s, 68},
      {"spanned zip marker alone", "PK\x07\x08"s, 512},
      {"binary cpio with a long name", longCpioName, 1026},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackingHeadNeeded(c.head), c.needed);
  }
}

// The names do not lead back to a packing: both lz4 formats share one, as do both versions of rar.
// kNone has a name too, "compressed", though it belongs to neither group.
TEST(PackingNameTest, NamesEachFormatAndSortsItIntoCompressionsAndArchives) {
  const struct {
    Packing packing;
    const char* name;
    // Two separate columns rather than one, because kNone is neither a compression nor an archive,
    // and so that a packing put in both groups is caught.
    bool compression;
    bool archive;
  } cases[] = {
      {Packing::kNone, "compressed", false, false},
      {Packing::kGzip, "gzip", true, false},
      {Packing::kXz, "xz", true, false},
      {Packing::kLzma, "lzma", true, false},
      {Packing::kZstd, "zstd", true, false},
      {Packing::kBzip2, "bzip2", true, false},
      {Packing::kLz4, "lz4", true, false},
      {Packing::kLz4Legacy, "lz4", true, false},
      {Packing::kLzip, "lzip", true, false},
      {Packing::kCompress, "compress", true, false},
      {Packing::kZip, "zip", false, true},
      {Packing::kTar, "tar", false, true},
      {Packing::k7z, "7z", false, true},
      {Packing::kIso9660, "ISO 9660", false, true},
      {Packing::kCpio, "cpio", false, true},
      {Packing::kAr, "ar", false, true},
      {Packing::kXar, "xar", false, true},
      {Packing::kCab, "cab", false, true},
      {Packing::kLha, "lha", false, true},
      {Packing::kWarc, "warc", false, true},
      {Packing::kRar, "rar", false, true},
      {Packing::kRar5, "rar", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(PackingName(c.packing), c.name);
    EXPECT_EQ(IsCompression(c.packing), c.compression);
    EXPECT_EQ(IsArchive(c.packing), c.archive);
  }
}

}  // namespace
}  // namespace quorvale
