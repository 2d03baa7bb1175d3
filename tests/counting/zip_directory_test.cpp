// SPDX-License-Identifier: MIT
// Zips read by their central directory: made by the real tools at test time,
// and damaged or hostile ones made from those by editing their bytes.
#include "zip_directory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "process_runner.h"
#include "quorvale/errors.h"
#include "sanitizers.h"
#include "shell_in.h"
#include "temp_folder.h"
#include "varied_export.h"

namespace quorvale {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::VariedExport;
using test::WriteFile;

// Each member's name and decoded bytes, in order.
using Members = std::vector<std::pair<std::string, std::string>>;

// As the largest size there is, it never wins the minimum in Over, so by default a read is cut
// short only by the end of the bytes.
constexpr std::size_t kWholeReads = std::numeric_limits<std::size_t>::max();

// A source over `bytes` whose reads give at most `piece` bytes each; the
// largest read asked of it goes to `*largestAsk` when given.
ZipDirectory::RandomAccess Over(const std::string& bytes, std::size_t piece = kWholeReads,
                                std::size_t* largestAsk = nullptr) {
  // The reader lambda holds `bytes` by reference, so the string must outlive every ZipDirectory
  // made over it; a temporary passed here would dangle after the full expression.
  return {bytes.size(),
          [&bytes, piece, largestAsk](char* into, std::size_t size, std::uint64_t offset) {
            // Noted before the size is cut to `piece` or to the end, so it shows how much the
            // reader wanted and not how much it got.
            if (largestAsk != nullptr) *largestAsk = std::max(*largestAsk, size);
            // A read at or past the end gives 0 bytes. The test also keeps `bytes.size() - offset`
            // below from wrapping round to a huge number.
            if (offset >= bytes.size()) return std::size_t{0};
            // With 100 bytes, a read of 30 at offset 95 gives 5; with `piece` 7, a read of 30 at
            // offset 0 gives 7, and the reader has to ask again for the rest.
            const std::size_t n =
                std::min({size, piece, bytes.size() - static_cast<std::size_t>(offset)});
            std::copy_n(bytes.data() + offset, n, into);
            return n;
          }};
}

// Names are compared on their own so that a mismatch prints a short list and not the members'
// whole contents.
std::vector<std::string> NamesOf(const Members& members) {
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.first);
  return names;
}

// Drives a reader to its end: an empty block ends a member, and a false NextMember ends the zip.
// An empty member gives its empty block at once and is still listed, with no bytes.
Members ReadAll(ZipDirectory& zip) {
  Members members;
  while (zip.NextMember()) {
    std::string bytes;
    for (std::string_view block = zip.Read(); !block.empty(); block = zip.Read()) {
      bytes.append(block);
    }
    // The name is asked for after the member's last block, so MemberName must still tell the
    // current member once its data is used up.
    members.emplace_back(zip.MemberName(), std::move(bytes));
  }
  return members;
}

Members ReadAll(const std::string& bytes, std::size_t piece = kWholeReads) {
  // Default limits and no hook. The reader lives only for this call, which keeps it within the
  // life of `bytes`.
  ZipDirectory zip(Over(bytes, piece), {}, {});
  return ReadAll(zip);
}

// The words of the data error that reading all of `bytes` raised, or
// "(no error)".
std::string ErrorOf(const std::string& bytes) {
  // The members read before an error are dropped; only the words count here. An exception of
  // another type goes on to the test and fails it there.
  try {
    ReadAll(bytes);
  } catch (const EInOutError& error) {
    // An error of another kind gives its code in parentheses, which matches none of the words the
    // tests expect, so it can't pass for a data error.
    if (error.IoCode() != kDataError) return "(code " + std::to_string(error.IoCode()) + ")";
    return error.Detail();
  }
  return "(no error)";
}

// Little-endian, as zip stores its numbers: the bytes 50 4b 05 06 give 0x06054b50. The cast to
// unsigned char stops a byte of 0x80 or more from spreading its sign over the higher bits, and
// at() throws when the field runs past the end.
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(s.at(at + i))} << (8 * i);
  }
  return value;
}

// Pads the two bytes with two zeros and reads them as a 32-bit number. A field cut off by the end
// of the string leaves fewer than four bytes, so the at() in Get32 throws instead of giving a
// wrong value.
std::uint16_t Get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(Get32(s.substr(at, 2) + std::string(2, '\0'), 0));
}

// Overwrites `size` bytes in place, lowest first, and drops the higher bits of `value`: 0x12345 in
// 2 bytes is written as 45 23. The string never grows, a write past its end throws, and `size`
// must be at most 8 for the shift to be defined.
void PutBytes(std::string& s, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) s.at(at + i) = static_cast<char>(value >> (8 * i));
}

// A field as a string of its own, to build records by joining: Bytes(20, 2) is the bytes 14 00.
std::string Bytes(std::uint64_t value, std::size_t size) {
  std::string s(size, '\0');
  PutBytes(s, 0, value, size);
  return s;
}

// A zip without data descriptors or zip64 taken apart into its records, to
// edit and put together again with its offsets and end record made anew.
struct EditableZip {
  // The three strings are kept as raw bytes, so an edit can make them disagree with each other.
  // Only the offset in `central` is replaced when the zip is put together.
  struct Entry {
    std::string local;  // the local header, its name and extra field
    std::string data;
    std::string central;  // the directory entry, its name, extra and comment
    // Another entry whose local header this entry's directory entry names.
    int sharesLocalOf = -1;
  };
  std::vector<Entry> entries;
  // Bytes before the first local header, and the end record's comment.
  std::string before;
  std::string comment;

  // Walks the directory and cuts out each entry's local header and data by the offset and sizes
  // stated there. Bytes that belong to no entry are not carried over.
  static EditableZip Of(const std::string& zip) {
    EditableZip editable;
    // The end record is 22 bytes when it has no comment, so it is looked for only at that place; a
    // zip with a comment fails the signature check below.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(Get32(zip, end), 0x06054b50u);
    std::size_t at = Get32(zip, end + 16);
    for (std::size_t i = 0; i < Get16(zip, end + 10); ++i) {
      EXPECT_EQ(Get32(zip, at), 0x02014b50u);
      // 46 fixed bytes, then the lengths of the name, the extra field and the comment. A 5-byte
      // name with neither of the others makes an entry of 51 bytes.
      const std::size_t centralSize =
          46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
      const std::size_t local = Get32(zip, at + 42);
      // The local header states its own name and extra lengths, and its extra field may differ in
      // length from the directory's, so the directory's lengths can't be used to find where the
      // data starts.
      const std::size_t localSize = 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
      // The data's length comes from the directory's compressed size. `sharesLocalOf` is left at
      // -1, so the entry names its own local header until a test changes that.
      editable.entries.push_back({zip.substr(local, localSize),
                                  zip.substr(local + localSize, Get32(zip, at + 20)),
                                  zip.substr(at, centralSize)});
      at += centralSize;
    }
    return editable;
  }

  // Sizes, CRCs and names go out as the entries hold them, right or wrong; only the offsets, the
  // counts and the directory's size are worked out here. An edit that changes a length therefore
  // can't leave stale offsets behind.
  std::string Zip() const {
    std::string zip = before;
    std::vector<std::size_t> offsets;
    for (const Entry& e : entries) {
      // Every local header is placed before any directory entry is written, because an entry may
      // name the header of a later one through `sharesLocalOf`.
      offsets.push_back(zip.size());
      zip += e.local + e.data;
    }
    const std::size_t directory = zip.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // A copy takes the new offset, so Zip() leaves the entries alone and can be called in the
      // middle of an edit to learn the size so far.
      std::string central = entries[i].central;
      const int local = entries[i].sharesLocalOf;
      PutBytes(central, 42, offsets[local < 0 ? i : static_cast<std::size_t>(local)], 4);
      zip += central;
    }
    // The whole right side is worked out before anything is appended, so `zip.size() - directory`
    // is the length of the directory alone, without the end record.
    zip += "PK\x05\x06" + Bytes(0, 4) + Bytes(entries.size(), 2) + Bytes(entries.size(), 2) +
           Bytes(zip.size() - directory, 4) + Bytes(directory, 4) + Bytes(comment.size(), 2) +
           comment;
    return zip;
  }

  // Both headers of entry `i` state these sizes.
  void SetSizes(std::size_t i, std::uint32_t compressed, std::uint32_t size) {
    // Changes only what the headers say. The data keeps its length, so a test that wants both to
    // agree must resize the data as well.
    PutBytes(entries[i].local, 18, compressed, 4);
    PutBytes(entries[i].local, 22, size, 4);
    PutBytes(entries[i].central, 20, compressed, 4);
    PutBytes(entries[i].central, 24, size, 4);
  }

  // Entry `i` holds `data`, stored, with its sizes and CRC-32 in both headers.
  void SetStoredData(std::size_t i, const std::string& data) {
    // The method field stays as it is, so this fits only an entry that is already stored; for
    // another method the bytes would be taken as compressed data.
    entries[i].data = data;
    SetSizes(i, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size()));
    // The CRC-32 is made to match the new data, so that a reader's refusal must come from what the
    // data says and not from a checksum left over from the old data.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    PutBytes(entries[i].local, 14, crc, 4);
    PutBytes(entries[i].central, 16, crc, 4);
  }

  // The external attributes of entry `i`'s directory entry.
  std::uint32_t Attributes(std::size_t i) const { return Get32(entries[i].central, 38); }
  void SetAttributes(std::size_t i, std::uint32_t value) {
    // Only the directory entry has external attributes, so there is no local field to keep in
    // step.
    PutBytes(entries[i].central, 38, value, 4);
  }

  std::uint32_t CompressedSize(std::size_t i) const { return Get32(entries[i].central, 20); }
  std::uint32_t Size(std::size_t i) const { return Get32(entries[i].central, 24); }

  // Both headers of entry `i` state this 2-byte field, at `localAt` of the
  // local header and 2 bytes further in the directory entry.
  void SetBoth16(std::size_t i, std::size_t localAt, std::uint16_t value) {
    // The directory entry has one more 2-byte field, the version that made it, ahead of the fields
    // both headers share, hence the shift: the flags are at 6 and 8, the method at 8 and 10. Both
    // are set so that the headers agree and the value itself is what gets judged.
    PutBytes(entries[i].local, localAt, value, 2);
    PutBytes(entries[i].central, localAt + 2, value, 2);
  }

  // Entry `i` of the directory has its size in a zip64 field.
  void ClaimZip64Size(std::size_t i, std::uint64_t size) {
    std::string& central = entries[i].central;
    // Where the extra field ends and the comment begins, worked out before the insertion moves the
    // comment along.
    const std::size_t extraEnd = 46 + Get16(central, 28) + Get16(central, 30);
    // All ones in the 4-byte size tells a reader to take the size from the zip64 extra field. The
    // local header is not touched and keeps the old size.
    PutBytes(central, 24, 0xffffffff, 4);
    // Extra field id 1 is zip64; it is followed by its length, 8, and the 8-byte size. That makes
    // 2 + 2 + 8 = 12 bytes, which the extra length below must grow by, or the entry's end would be
    // misjudged.
    central.insert(extraEnd, Bytes(1, 2) + Bytes(8, 2) + Bytes(size, 8));
    PutBytes(central, 30, Get16(central, 30) + 12u, 2);
  }
};

// A zip of `entries` empty stored files named by their number in 8 digits,
// with zip64 end records, made a record at a time as it is read, so that a
// directory of millions of entries costs the test no memory.
class ManyEntriesZip {
 public:
  explicit ManyEntriesZip(std::uint64_t entries) : entries_(entries) {}

  // The source holds `this`, so the zip must outlive every reader over it. 56, 20 and 22 are the
  // sizes of the zip64 end record, its locator and the end record.
  ZipDirectory::RandomAccess Source() const {
    return {ZipEnd() + 56 + 20 + 22, [this](char* into, std::size_t size, std::uint64_t offset) {
              std::size_t done = 0;
              // Fills the read from as many records as it spans, making each one anew. The offset
              // is within the record returned, so each turn copies at least one byte and the loop
              // ends.
              while (done < size && offset + done < ZipEnd() + 56 + 20 + 22) {
                std::uint64_t start = 0;
                const std::string record = RecordAt(offset + done, start);
                // How far into the record the read begins. Offset 40 falls in the local header of
                // entry 1, which starts at 38, so 2 bytes are skipped.
                const std::size_t skip = static_cast<std::size_t>(offset + done - start);
                const std::size_t n = std::min(size - done, record.size() - skip);
                std::copy_n(record.data() + skip, n, into + done);
                done += n;
              }
              return done;
            }};
  }

  // The fixed width is what lets RecordAt find a record by division. It holds up to entry
  // 99,999,999; a ninth digit would make the records longer than kLocal and kCentral say.
  static std::string Name(std::uint64_t i) {
    char name[24];
    std::snprintf(name, sizeof name, "%08llu", static_cast<unsigned long long>(i));
    return name;
  }

 private:
  // The fixed part of each header and the 8-digit name. The files are empty, so no data lies
  // between one local header and the next.
  static constexpr std::uint64_t kLocal = 30 + 8;
  static constexpr std::uint64_t kCentral = 46 + 8;

  std::uint64_t Directory() const { return kLocal * entries_; }
  std::uint64_t ZipEnd() const { return Directory() + kCentral * entries_; }

  // The record that holds byte `offset`, and where it starts.
  std::string RecordAt(std::uint64_t offset, std::uint64_t& start) const {
    if (offset < Directory()) {
      // Each local header has the same length, so the entry's number is the offset divided by it.
      const std::uint64_t i = offset / kLocal;
      start = i * kLocal;
      // The 20 zero bytes cover the flags, the method (stored), the time and date, the CRC-32 and
      // both sizes. An empty file's CRC-32 is 0, so the header is right as it stands.
      return "PK\x03\x04" + Bytes(20, 2) + Bytes(0, 20) + Bytes(8, 2) + Bytes(0, 2) + Name(i);
    }
    if (offset < ZipEnd()) {
      const std::uint64_t i = (offset - Directory()) / kCentral;
      start = Directory() + i * kCentral;
      // The high byte of 0x0314 says the entry was made on Unix, so the high half of the
      // attributes is read as a mode: 0100644, a regular file. The 8 zero bytes are the extra and
      // comment lengths, the disk number and the internal attributes.
      return "PK\x01\x02" + Bytes(0x0314, 2) + Bytes(20, 2) + Bytes(0, 20) + Bytes(8, 2) +
             Bytes(0, 8) + Bytes(std::uint64_t{0100644} << 16, 4) + Bytes(kLocal * i, 4) + Name(i);
    }
    start = ZipEnd();
    // The three end records are returned as one of 98 bytes. 44 is the length of the zip64 record
    // after its first 12 bytes. The count, size and offset in the plain end record are all ones,
    // which sends the reader to the zip64 record for the real values.
    return "PK\x06\x06" + Bytes(44, 8) + Bytes(0x031e, 2) + Bytes(45, 2) + Bytes(0, 8) +
           Bytes(entries_, 8) + Bytes(entries_, 8) + Bytes(ZipEnd() - Directory(), 8) +
           Bytes(Directory(), 8) + "PK\x06\x07" + Bytes(0, 4) + Bytes(ZipEnd(), 8) + Bytes(1, 4) +
           "PK\x05\x06" + Bytes(0, 4) + Bytes(0xffff, 2) + Bytes(0xffff, 2) + Bytes(0xffffffff, 4) +
           Bytes(0xffffffff, 4) + Bytes(0, 2);
  }

  std::uint64_t entries_;
};

TEST(ZipDirectoryMemoryTest, MillionsOfEntriesAreReadWithin64MiB) {
  if (test::kSanitized) GTEST_SKIP() << "the sanitizers' allocator holds freed memory back";
  // 2,000,000 entries: a directory of 103 MiB, which must not be held whole.
  constexpr std::uint64_t kEntries = 2'000'000;
  const ManyEntriesZip zip(kEntries);
  // Measured in a child process, whose exit code tells which check failed: 2 a wrong name, 3 data
  // in an empty file, 4 a wrong number of members, 5 too much memory.
  const int status = test::WaitStatusOfChild([&zip] {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ZipDirectory directory(zip.Source(), {}, {});
    std::uint64_t members = 0;
    while (directory.NextMember()) {
      if (directory.MemberName() != ManyEntriesZip::Name(members)) _exit(2);
      if (!directory.Read().empty()) _exit(3);
      ++members;
    }
    if (members != kEntries) _exit(4);
    rusage after{};
    // ru_maxrss is the highest use so far and doesn't fall when memory is freed, so the difference
    // catches even a short peak. A directory of 103 MiB held whole would pass the limit of 64.
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB.
    if (after.ru_maxrss - before.ru_maxrss > 64 * 1024) _exit(5);
  });
  // An exit code has a meaning only when the child exited by itself, so this must hold before the
  // code is looked at.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), test::kBodyReturned);
}

// A folder of inputs for the tools, and the tools run in it: export.txt,
// part1 and part2, empty, and tree/ with a file, a folder, a file in it and
// a symbolic link.
class ZipDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exportText_ = VariedExport(3000);
    ASSERT_TRUE(WriteFile(folder_.File("export.txt"), exportText_));
    ASSERT_TRUE(WriteFile(folder_.File("part1"), part1_));
    ASSERT_TRUE(WriteFile(folder_.File("part2"), part2_));
    ASSERT_TRUE(WriteFile(folder_.File("empty"), ""));
    std::filesystem::create_directories(folder_.Path() / "tree" / "sub");
    ASSERT_TRUE(WriteFile(folder_.File("tree/a.txt"), exportText_));
    ASSERT_TRUE(WriteFile(folder_.File("tree/sub/b.txt"), part2_));
    // The link's target is relative and short, five bytes without a line end, so the data a tool
    // stores for it can be a target.
    std::filesystem::create_symlink("a.txt", folder_.Path() / "tree" / "link");
  }

  // Runs `command` with sh in the folder; fails the test when it fails.
  void Shell(const std::string& command) { test::ShellIn(folder_, command); }

  // The bytes of made.zip after `command` made it (anew).
  std::string Made(const std::string& command) {
    // The old file must go first: zip adds to an archive that is there already, and members of an
    // earlier command would show up in this one.
    Shell("rm -f made.zip && " + command);
    // A file that can't be read gives an empty string, which the callers see as a broken zip or
    // check for.
    return ReadFile(folder_.File("made.zip")).value_or("");
  }

  TempFolder folder_{"quorvale-zip"};
  std::string exportText_;
  // The line ends matter beyond being mail: a later case turns this member into a link by its mode
  // and expects a refusal because a target can't hold CR LF.
  const std::string part1_ = "Message-ID: <1@x>\r\nfirst\r\n";
  const std::string part2_ = "Message-ID: <2@x>\r\nsecond\r\n";
};

TEST_F(ZipDirectoryTest, ZipsOfTheToolsGiveTheirFilesWithTheirBytes) {
  const Members two = {{"export.txt", exportText_}, {"part1", part1_}};
  const struct {
    const char* name;
    std::string command;
    Members members;
  } cases[] = {
      {"zip, deflated", "zip -q made.zip export.txt part1", two},
      {"zip -0, stored", "zip -q -0 made.zip export.txt part1", two},
      {"zip -Z bzip2", "zip -q -Z bzip2 made.zip export.txt part1", two},
      {"zip -fz, zip64 records", "zip -q -fz made.zip export.txt part1", two},
      {"zip to a pipe, with data descriptors", "zip -q - export.txt part1 | cat >made.zip", two},
      {"zip -0 to a pipe", "zip -q -0 - export.txt part1 | cat >made.zip", two},
      {"zip -fz to a pipe", "zip -q -fz - export.txt part1 | cat >made.zip", two},
      // The empty file's descriptor of 8-byte sizes, all 0, also reads as one of 4.
      {"zip -fz -0 to a pipe, an empty file",
       "zip -q -fz -0 - empty part1 | cat >made.zip",
       {{"empty", ""}, {"part1", part1_}}},
      {"zip -s, a spanning marker before the first member",
       "zip -q -s 10m made.zip export.txt part1", two},
      {"an empty file", "zip -q made.zip empty", {{"empty", ""}}},
      {"an empty zip", "zip -q made.zip part1 && zip -q -d made.zip part1", {}},
      {"zip -y: folders and a link passed over",
       "zip -q -y made.zip tree tree/a.txt tree/link tree/sub tree/sub/b.txt",
       {{"tree/a.txt", exportText_}, {"tree/sub/b.txt", part2_}}},
      {"7zz, deflate", "7zz a -tzip -mm=Deflate made.zip export.txt part1 >/dev/null", two},
      {"7zz, bzip2", "7zz a -tzip -mm=BZip2 made.zip export.txt part1 >/dev/null", two},
      {"7zz, lzma", "7zz a -tzip -mm=LZMA made.zip export.txt part1 >/dev/null", two},
      {"7zz, lzma with an end marker",
       "7zz a -tzip -mm=LZMA:eos made.zip export.txt part1 >/dev/null", two},
      {"7zz -snl, folders and a link passed over",
       "7zz a -tzip -snl made.zip tree >/dev/null",
       {{"tree/a.txt", exportText_}, {"tree/sub/b.txt", part2_}}},
      {"bsdtar", "bsdtar --format zip -cf made.zip export.txt part1", two},
      {"bsdtar, stored",
       "bsdtar --format zip --options zip:compression=store -cf made.zip export.txt part1", two},
      {"bsdtar, a folder and a link passed over",
       "bsdtar --format zip -cf made.zip -n tree tree/a.txt tree/link tree/sub tree/sub/b.txt",
       {{"tree/a.txt", exportText_}, {"tree/sub/b.txt", part2_}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = Made(c.command);
    ASSERT_FALSE(zip.empty());
    // Pieces of 7 bytes split every header and end record over several reads, so a reader that
    // took a short read for the end of the zip would fail here.
    for (const std::size_t piece : {kWholeReads, std::size_t{7}}) {
      SCOPED_TRACE(piece);
      Members members;
      try {
        // Caught here so that the remaining commands are still tried. `members` stays empty after
        // an error, and the comparison of names then fails too wherever files were expected.
        members = ReadAll(zip, piece);
      } catch (const EInOutError& error) {
        ADD_FAILURE() << error.Detail();
      }
      // Names first, so that a member too many or too few shows which.
      EXPECT_EQ(NamesOf(members), NamesOf(c.members));
      // The loop below indexes both lists by the same number, so it may run only when they have
      // the same length.
      if (NamesOf(members) != NamesOf(c.members)) continue;
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
        // contents of the file.
        EXPECT_TRUE(members[i].second == c.members[i].second)
            << members[i].first << ": " << members[i].second.size() << " bytes, not "
            << c.members[i].second.size();
      }
    }
  }
}

TEST_F(ZipDirectoryTest, MembersOfEveryMethodReadAsTheyAreWritten) {
  // zip and 7zz write neither zstd nor xz members: a stored member's data is
  // replaced with the tool's stream and its method set.
  const std::string stored = Made("zip -q -0 -X made.zip export.txt");
  const struct {
    const char* name;
    std::uint16_t method;
    std::string command;
  } cases[] = {
      {"zstd", 93, "zstd -q -c export.txt >made.zip"},
      {"xz", 95, "xz -c export.txt >made.zip"},
      {"bzip2", 12, "bzip2 -c export.txt >made.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditableZip zip = EditableZip::Of(stored);
    // Made works for any command that writes made.zip; here the file is a bare compressed stream
    // and not a zip.
    zip.entries[0].data = Made(c.command);
    // Only the compressed size changes. The size and the CRC-32 are of the unpacked bytes, which
    // are the same export.txt, so the stored member's values still hold.
    zip.SetSizes(0, static_cast<std::uint32_t>(zip.entries[0].data.size()), zip.Size(0));
    zip.SetBoth16(0, 8, c.method);
    EXPECT_EQ(ReadAll(zip.Zip()), (Members{{"export.txt", exportText_}}));
    // Their data errors name the member.
    zip.entries[0].data[zip.entries[0].data.size() / 2] ^= 0x55;
    EXPECT_EQ(ErrorOf(zip.Zip()), "corrupt zip member 'export.txt'");
  }
}

TEST_F(ZipDirectoryTest, AnLzmaMemberThatNeedsMoreMemoryThanTheLimitIsRefused) {
  const std::string bytes = Made("7zz a -tzip -mm=LZMA made.zip export.txt >/dev/null");
  ZipDirectory zip(Over(bytes), {.memoryLimit = 64 * 1024}, {});
  // The limit isn't met yet when the member is reached; the refusal comes from the first Read.
  ASSERT_TRUE(zip.NextMember());
  try {
    zip.Read();
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    // Only the start and the end of the words are checked, which leaves the amount between them
    // free to vary with the tool's choice of dictionary.
    EXPECT_TRUE(error.Detail().starts_with("lzma data that needs ")) << error.Detail();
    EXPECT_TRUE(error.Detail().ends_with(" of memory")) << error.Detail();
  }
  // The same bytes under a limit of 64 MiB read in full, which shows that the limit alone caused
  // the refusal.
  ZipDirectory enough(Over(bytes), {.memoryLimit = 64 << 20}, {});
  EXPECT_EQ(ReadAll(enough), (Members{{"export.txt", exportText_}}));
}

TEST_F(ZipDirectoryTest, MembersTheToolsProtectOrPackUnknownWaysAreRefusedWhenReached) {
  const struct {
    const char* name;
    std::string command;
    std::string words;
  } cases[] = {
      {"zip -P", "zip -q made.zip part2 && zip -q -P secret made.zip part1",
       "encrypted zip member 'part1'"},
      {"7zz, AES", "7zz a -tzip -psecret -mem=AES256 made.zip part1 >/dev/null",
       "encrypted zip member 'part1'"},
      {"7zz, deflate64", "7zz a -tzip -mm=Deflate64 made.zip export.txt >/dev/null",
       "unsupported compression in zip member 'export.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Made(c.command);
    EXPECT_EQ(ErrorOf(bytes), c.words);
  }
  // The members before the one refused are given.
  const std::string partly = Made("zip -q made.zip part2 && zip -q -P secret made.zip part1");
  // An encrypted member is refused by NextMember, before any Read, and only when its turn comes;
  // part2 before it is given whole.
  ZipDirectory zip(Over(partly), {}, {});
  ASSERT_TRUE(zip.NextMember());
  EXPECT_EQ(zip.MemberName(), "part2");
  EXPECT_EQ(zip.Read(), part2_);
  EXPECT_THROW(zip.NextMember(), EInOutError);
}

TEST_F(ZipDirectoryTest, DamagedOrHostileZipsGiveTheirWords) {
  // export.txt (deflated), part1 and part2 (stored: too short to shrink).
  const std::string deflated = Made("zip -q -X made.zip export.txt part1 part2");
  const std::string stored = Made("zip -q -X -0 made.zip part1 part2 export.txt");
  // tree/sub/, a folder, the link tree/link, and part1.
  const std::string tree = Made("zip -q -X -0 -y made.zip tree/sub tree/link part1");
  // The first local header must say method 8, deflate. Had zip stored export.txt, the cases about
  // deflate streams would test something else.
  ASSERT_EQ(Get16(deflated, 8), 8);
  // Made on Unix: the high half of the external attributes is a file mode.
  ASSERT_EQ(EditableZip::Of(stored).entries[0].central[5], 3);
  // A link target may have at most 4095 bytes, so the case that turns export.txt into a link needs
  // it to be longer than that.
  ASSERT_GT(exportText_.size(), 4095u);
  // Replaces the mode in the high half of the attributes and keeps the DOS attributes in the low
  // half, so that only the mode tells the reader what the entry is.
  const auto withMode = [](EditableZip& z, std::size_t i, std::uint32_t mode) {
    z.SetAttributes(i, (z.Attributes(i) & 0xffff) | mode << 16);
  };
  constexpr std::uint64_t kPebibyte = std::uint64_t{1} << 50;
  using Edit = std::function<void(EditableZip&)>;
  // `base` is a reference, so the zips above must live as long as the table. Each edit works on
  // records taken apart, and Zip() renews the offsets and the end record afterwards; the first
  // case shows that taking apart and putting together alone raises nothing.
  const struct {
    const char* name;
    const std::string& base;
    Edit edit;
    std::string words;
  } cases[] = {
      {"nothing changed", stored, [](EditableZip&) {}, "(no error)"},
      {"two entries name one local header", stored,
       [](EditableZip& z) { z.entries[1].sharesLocalOf = 0; },
       "zip members 'part1' and 'part2' overlap"},
      {"a member's data runs over the next local header", stored,
       [](EditableZip& z) { z.SetSizes(0, z.CompressedSize(0) + 30, z.Size(0) + 30); },
       "zip members 'part1' and 'part2' overlap"},
      {"the last member's data runs into the directory", stored,
       [](EditableZip& z) { z.SetSizes(2, z.CompressedSize(2) + 1, z.Size(2) + 1); },
       "corrupt zip archive"},
      {"zip64 claims 1 PiB for a stored member", stored,
       [](EditableZip& z) { z.ClaimZip64Size(0, kPebibyte); },
       "zip member 'part1' claims more than its data can hold"},
      {"zip64 claims 1 PiB for a deflated member", deflated,
       [](EditableZip& z) { z.ClaimZip64Size(0, kPebibyte); },
       "zip member 'export.txt' claims more than its data can hold"},
      {"a zip64 size with no zip64 field", stored,
       [](EditableZip& z) { PutBytes(z.entries[0].central, 24, 0xffffffff, 4); },
       "corrupt zip archive"},
      {"a stored member whose sizes differ", stored,
       [](EditableZip& z) { z.SetSizes(0, z.CompressedSize(0), z.Size(0) + 1); },
       "zip member 'part1' claims more than its data can hold"},
      {"a deflated member just over 1032 to 1", deflated,
       [](EditableZip& z) { z.SetSizes(0, z.CompressedSize(0), z.CompressedSize(0) * 1032 + 9); },
       "zip member 'export.txt' claims more than its data can hold"},
      {"a deflated member that makes more than it claims", deflated,
       [](EditableZip& z) { z.SetSizes(0, z.CompressedSize(0), z.Size(0) - 1); },
       "corrupt zip member 'export.txt'"},
      {"a deflated member that makes less than it claims", deflated,
       [](EditableZip& z) { z.SetSizes(0, z.CompressedSize(0), z.Size(0) + 1); },
       "corrupt zip member 'export.txt'"},
      {"a byte after the deflate stream", deflated,
       [](EditableZip& z) {
         // The compressed size grows with the data, so the members still lie end to end and only
         // the deflate stream, which ends a byte early, gives the extra byte away.
         z.entries[0].data += '\0';
         z.SetSizes(0, z.CompressedSize(0) + 1, z.Size(0));
       },
       "corrupt zip member 'export.txt'"},
      {"a deflate stream cut within its member", deflated,
       [](EditableZip& z) {
         // Data and compressed size shrink by the same 10 bytes, so no gap opens before the next
         // member and the fault is found only when the stream runs out.
         z.entries[0].data.resize(z.entries[0].data.size() - 10);
         z.SetSizes(0, z.CompressedSize(0) - 10, z.Size(0));
       },
       "corrupt zip member 'export.txt'"},
      {"a flipped CRC-32 of a deflated member", deflated,
       [](EditableZip& z) {
         // Both headers get the same wrong value, so they still agree with each other and the
         // mismatch shows only once the data has been unpacked.
         for (std::string* header : {&z.entries[0].local, &z.entries[0].central}) {
           // The CRC-32 is at 14 in the local header and, after the extra version field, at 16 in
           // the directory entry.
           const std::size_t at = header == &z.entries[0].local ? 14 : 16;
           PutBytes(*header, at, Get32(*header, at) ^ 1, 4);
         }
       },
       "corrupt zip member 'export.txt'"},
      {"a flipped byte of deflate data", deflated,
       [](EditableZip& z) { z.entries[0].data[z.entries[0].data.size() / 2] ^= 0x55; },
       "corrupt zip member 'export.txt'"},
      {"a flipped byte of a stored member", stored,
       [](EditableZip& z) { z.entries[1].data[3] ^= 1; }, "corrupt zip member 'part2'"},
      {"a local name that differs", stored,
       [](EditableZip& z) { z.entries[1].local[30 + 4] = '3'; }, "corrupt zip archive"},
      {"a local method that differs", stored,
       [](EditableZip& z) { PutBytes(z.entries[0].local, 8, 8, 2); }, "corrupt zip archive"},
      {"a local size that differs", stored,
       [](EditableZip& z) { PutBytes(z.entries[0].local, 22, z.Size(0) + 1, 4); },
       "corrupt zip archive"},
      {"a local CRC-32 that differs", stored,
       [](EditableZip& z) {
         // Only the local header changes here, so the two headers disagree and the zip is refused
         // as a whole, not the member.
         PutBytes(z.entries[0].local, 14, Get32(z.entries[0].local, 14) ^ 1, 4);
       },
       "corrupt zip archive"},
      {"a local header that is not one", stored,
       [](EditableZip& z) { z.entries[1].local[2] = 'X'; }, "corrupt zip archive"},
      {"a directory entry that is not one", stored,
       [](EditableZip& z) { z.entries[2].central[3] = 'X'; }, "corrupt zip archive"},
      {"a name that runs past the directory", stored,
       [](EditableZip& z) { PutBytes(z.entries[2].central, 28, 200, 2); }, "corrupt zip archive"},
      {"an unknown method", stored, [](EditableZip& z) { z.SetBoth16(0, 8, 9); },
       "unsupported compression in zip member 'part1'"},
      {"the encrypted flag", stored, [](EditableZip& z) { z.SetBoth16(1, 6, 1); },
       "encrypted zip member 'part2'"},
      {"a file made a folder by the DOS attribute", stored,
       [](EditableZip& z) { z.SetAttributes(0, z.Attributes(0) | 0x10); }, "corrupt zip archive"},
      {"a file made a folder by its mode", stored, [&](EditableZip& z) { withMode(z, 0, 0040644); },
       "corrupt zip archive"},
      {"a folder by its name with data", tree, [](EditableZip& z) { z.SetStoredData(0, "x"); },
       "corrupt zip archive"},
      {"a folder whose local header is not one", tree,
       [](EditableZip& z) { z.entries[0].local[2] = 'X'; }, "corrupt zip archive"},
      {"a link whose local header is not one", tree,
       [](EditableZip& z) { z.entries[1].local[2] = 'X'; }, "corrupt zip archive"},
      {"a file made a link by its mode, too long for a target", stored,
       [&](EditableZip& z) { withMode(z, 2, 0120644); }, "corrupt zip member 'export.txt'"},
      {"a file made a link by its mode, CR LF in its target", stored,
       [&](EditableZip& z) { withMode(z, 0, 0120644); }, "corrupt zip member 'part1'"},
      {"a gap between members that hides one", stored,
       [](EditableZip& z) { z.entries[0].data += z.entries[1].local + z.entries[1].data; },
       "corrupt zip archive"},
      {"bytes between the last member and the directory", stored,
       [](EditableZip& z) { z.entries[2].data += "junk"; }, "corrupt zip archive"},
      {"bytes before the first member", stored, [](EditableZip& z) { z.before = "junk"; },
       "corrupt zip archive"},
      {"a spanning marker and bytes before the first member", stored,
       [](EditableZip& z) { z.before = "PK\x07\x08junk"; }, "corrupt zip archive"},
      {"the other spanning marker", stored, [](EditableZip& z) { z.before = "PK00"; },
       "(no error)"},
      {"bytes before the directory of an empty zip", stored,
       [](EditableZip& z) {
         // With no entries left, the directory is empty and starts at offset 4, after bytes that
         // no member accounts for.
         z.entries.clear();
         z.before = "junk";
       },
       "corrupt zip archive"},
      {"a fake directory in the comment that hides two members", stored,
       [](EditableZip& z) {
         // The comment is still empty here, so the size of the zip so far is the offset at which
         // the comment, and the fake directory in it, will begin.
         const std::size_t fakeOffset = z.Zip().size();
         std::string fake = z.entries[0].central;
         // part1's local header is at offset 0, so the fake entry leads to a real member.
         PutBytes(fake, 42, 0, 4);
         // The fake end record counts one entry and has an empty comment, so it ends exactly where
         // the file does and is the last one there. Taken at its word it gives part1 alone; the
         // other two members are then unclaimed bytes between part1 and the fake directory.
         z.comment = fake + "PK\x05\x06" + Bytes(0, 4) + Bytes(1, 2) + Bytes(1, 2) +
                     Bytes(fake.size(), 4) + Bytes(fakeOffset, 4) + Bytes(0, 2);
       },
       "corrupt zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken apart anew for each case, so no edit carries over to the next.
    EditableZip zip = EditableZip::Of(c.base);
    c.edit(zip);
    EXPECT_EQ(ErrorOf(zip.Zip()), c.words);
  }
}

TEST_F(ZipDirectoryTest, ALinkIsPassedOverOnlyWhenItsDataCanBeATarget) {
  const EditableZip base = EditableZip::Of(Made("zip -q -X -0 -y made.zip tree/link part1"));
  // The link must be entry 0 and part1 entry 1, since the cases below replace the data of entry 0.
  ASSERT_EQ(base.entries.size(), 2u);
  const struct {
    const char* name;
    std::string target;
    std::string words;
  } cases[] = {
      {"a name", "a.txt", "(no error)"},
      {"4095 bytes", std::string(4095, 'a'), "(no error)"},
      {"4096 bytes", std::string(4096, 'a'), "corrupt zip member 'tree/link'"},
      {"a NUL", std::string("a\0b", 3), "corrupt zip member 'tree/link'"},
      {"CR LF", "a\r\nb", "corrupt zip member 'tree/link'"},
      {"CR", "a\rb", "corrupt zip member 'tree/link'"},
      {"LF at its end", "a.txt\n", "corrupt zip member 'tree/link'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditableZip zip = base;
    // Sizes and CRC-32 follow the new target, so a refusal can come only from the target's length
    // or its characters.
    zip.SetStoredData(0, c.target);
    const std::string bytes = zip.Zip();
    EXPECT_EQ(ErrorOf(bytes), c.words);
    if (c.words == "(no error)") {
      // A link that is passed over leaves no trace in the list: part1 is the only member given.
      EXPECT_EQ(ReadAll(bytes), (Members{{"part1", part1_}}));
    }
  }
  // A link's data is checked as a file's is.
  EditableZip flipped = base;
  // Turns the target's first letter from 'a' into a backquote, which a target may hold, and leaves
  // the CRC-32 as it was, so only the checksum can tell.
  flipped.entries[0].data[0] ^= 1;
  EXPECT_EQ(ErrorOf(flipped.Zip()), "corrupt zip member 'tree/link'");
}

TEST_F(ZipDirectoryTest, EndRecordsThatDoNotAddUpAreCorrupt) {
  const std::string zip = Made("zip -q -X -0 made.zip part1 part2");
  const std::size_t end = zip.size() - 22;
  // Adds `by` to a field of the end record and writes back its low `size` bytes. A `by` of -1
  // becomes the largest 64-bit number, and adding it wraps to the value less one. For a 2-byte
  // field the neighbour is read too, but not written.
  const auto edited = [&](std::size_t at, std::int64_t by, std::size_t size) {
    std::string bytes = zip;
    PutBytes(bytes, end + at, Get32(zip, end + at) + static_cast<std::uint64_t>(by), size);
    return bytes;
  };
  // The end record counts the entries twice, on this disk and in all. Both are changed alike, so
  // they disagree only with the directory itself, which has two.
  const auto withCount = [&](std::uint16_t count) {
    std::string bytes = zip;
    PutBytes(bytes, end + 8, count, 2);
    PutBytes(bytes, end + 10, count, 2);
    return bytes;
  };
  const std::string zip64 = Made("zip -q -X -fz made.zip part1 part2");
  // The zip64 end record of 56 bytes comes before its locator of 20 and the end record of 22; the
  // check of the signature below makes sure of this.
  const std::size_t end64 = zip64.size() - 22 - 20 - 56;
  ASSERT_EQ(Get32(zip64, end64), 0x06064b50u);
  // Fields of the zip64 end record are 8 bytes wide: the count of all entries is at 32 and the
  // size of the directory at 40.
  const auto edited64 = [&](std::size_t at, std::uint64_t value) {
    std::string bytes = zip64;
    PutBytes(bytes, end64 + at, value, 8);
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a directory a byte larger", edited(12, 1, 4)},
      {"a directory a byte smaller", edited(12, -1, 4)},
      {"a directory that starts a byte later", edited(16, 1, 4)},
      {"an entry more", withCount(3)},
      {"an entry fewer", withCount(1)},
      {"a second disk", edited(4, 1, 2)},
      {"bytes after the end record", zip + "junk"},
      {"bytes before the zip", "junk" + zip},
      {"zip64: an entry more", edited64(32, 3)},
      {"zip64: a directory a byte larger", edited64(40, Get32(zip64, end64 + 40) + 1)},
      {"zip64: a locator that points elsewhere",
       [&] {
         std::string bytes = zip64;
         // The locator follows the 56-byte record and holds that record's offset 8 bytes in; it
         // now points one byte too far.
         PutBytes(bytes, end64 + 56 + 8, end64 + 1, 8);
         return bytes;
       }()},
  };
  // Both zips must read without an error before they are edited, or the cases below would prove
  // nothing.
  EXPECT_EQ(ErrorOf(zip), "(no error)");
  EXPECT_EQ(ErrorOf(zip64), "(no error)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.bytes), "corrupt zip archive");
  }
}

TEST_F(ZipDirectoryTest, AZipCutShortIsTruncatedWhereverItIsCut) {
  const std::string zip = Made("zip -q -X made.zip export.txt part1");
  // The end record holds the directory's offset at 16, which lets the cuts fall just before the
  // directory, at its start and inside it.
  const std::size_t directory = Get32(zip, zip.size() - 22 + 16);
  // The first three are shorter than the smallest end record, 22 bytes. A cut at `zip.size() - 22`
  // takes exactly the end record away, and the last two leave part of it.
  const std::size_t cuts[] = {0,
                              1,
                              21,
                              30,
                              zip.size() / 2,
                              directory - 1,
                              directory,
                              directory + 10,
                              zip.size() - 22,
                              zip.size() - 10,
                              zip.size() - 1};
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(ErrorOf(zip.substr(0, cut)), "truncated zip archive");
  }
  // An end record with a comment that the cut took part of.
  const std::string commented =
      Made("zip -q -X made.zip part1 && echo a-comment | zip -q -z made.zip");
  EXPECT_EQ(ErrorOf(commented), "(no error)");
  // The end record is whole here, but the comment length it states runs 3 bytes past the end,
  // which must count as cut short and not as corrupt.
  EXPECT_EQ(ErrorOf(commented.substr(0, commented.size() - 3)), "truncated zip archive");
}

TEST_F(ZipDirectoryTest, DataDescriptorsMustStateTheDirectorysValues) {
  // Writing to a pipe, zip can't go back to fill in the local header, so it puts the CRC-32 and
  // the sizes in a descriptor after each member's data.
  const std::string zip = Made("zip -q -0 - part1 part2 | cat >made.zip");
  ASSERT_EQ(ErrorOf(zip), "(no error)");
  // The CRC-32, the compressed size and the size of part1's descriptor.
  const std::size_t descriptor = zip.find("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  // After the 4-byte signature come three 4-byte fields. One bit is flipped in one of them at a
  // time, while the directory keeps the true value.
  for (const std::size_t at : {descriptor + 4, descriptor + 8, descriptor + 12}) {
    SCOPED_TRACE(at - descriptor);
    std::string bytes = zip;
    bytes[at] ^= 1;
    EXPECT_EQ(ErrorOf(bytes), "corrupt zip archive");
  }
}

TEST_F(ZipDirectoryTest, AMemberThatMakesMoreThanItClaimsGivesNoMore) {
  EditableZip edited = EditableZip::Of(Made("zip -q -X made.zip export.txt"));
  // Half the true size, stated in both headers, so the headers agree and the member is reached;
  // only unpacking shows that there is more.
  const std::uint32_t claimed = edited.Size(0) / 2;
  edited.SetSizes(0, edited.CompressedSize(0), claimed);
  const std::string bytes = edited.Zip();
  ZipDirectory zip(Over(bytes), {}, {});
  ASSERT_TRUE(zip.NextMember());
  std::size_t given = 0;
  try {
    for (std::string_view block = zip.Read(); !block.empty(); block = zip.Read()) {
      given += block.size();
    }
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Detail(), "corrupt zip member 'export.txt'");
  }
  // Blocks given before the error may add up to the claim but not past it, so a caller that made
  // room for the stated size isn't given more than fits.
  EXPECT_LE(given, claimed);
}

TEST_F(ZipDirectoryTest, TheHookRunsBeforeEachBlockAndWhatItRaisesGoesOn) {
  const std::string zip = Made("zip -q made.zip export.txt");
  int calls = 0;
  ZipDirectory counted(Over(zip), {}, [&calls] { ++calls; });
  ASSERT_TRUE(counted.NextMember());
  // Both passes over the directory, its check and its reading, read its one
  // block with a call each.
  EXPECT_EQ(calls, 2);
  // Starts again from 0 so that only the calls made while reading the member's data are compared
  // with its blocks.
  calls = 0;
  int blocks = 0;
  while (!counted.Read().empty()) {
    ++blocks;
    // One call for each block that holds data. The last, empty Read ends the loop before this
    // check, so whether it calls the hook is left open.
    EXPECT_EQ(calls, blocks);
  }
  // With a single block, a hook that ran only once for the whole member would pass as well.
  EXPECT_GT(blocks, 1);

  // The hook raises at its first call. The construction stands outside EXPECT_THROW, so the
  // constructor itself must not run the hook.
  ZipDirectory stoppedInTheDirectory(Over(zip), {}, [] { throw EAbort(); });
  EXPECT_THROW(stoppedInTheDirectory.NextMember(), EAbort);

  // Off while the directory is read, so that NextMember succeeds, then on, so that the same hook
  // raises from Read.
  bool raise = false;
  ZipDirectory stopped(Over(zip), {}, [&raise] {
    if (raise) throw EAbort();
  });
  ASSERT_TRUE(stopped.NextMember());
  raise = true;
  EXPECT_THROW(stopped.Read(), EAbort);
}

TEST_F(ZipDirectoryTest, ManyEntriesAreReadThroughBlocksAndAMemberMayBeLeftUnread) {
  // 20,000 stored entries: a directory of some 1.3 MiB.
  EditableZip base = EditableZip::Of(Made("zip -q -X -0 made.zip part1"));
  EditableZip many;
  // The same entry over and over, name included: members may share a name as long as each has its
  // own local header, which Zip() gives them.
  for (int i = 0; i < 20000; ++i) many.entries.push_back(base.entries[0]);
  const std::string zip = many.Zip();
  ASSERT_GT(zip.size(), std::size_t{2} << 20);
  std::size_t largestAsk = 0;
  ZipDirectory directory(Over(zip, kWholeReads, &largestAsk), {}, {});
  int members = 0;
  while (directory.NextMember()) {
    // Every other member is passed over unread.
    if (++members % 2 == 0) continue;
    ASSERT_EQ(directory.Read(), part1_);
    ASSERT_TRUE(directory.Read().empty());
  }
  EXPECT_EQ(members, 20000);
  // The directory is larger than 256 KiB, so this bound can hold only if it is read in several
  // blocks.
  EXPECT_LE(largestAsk, std::size_t{256} * 1024);
}

}  // namespace
}  // namespace quorvale
