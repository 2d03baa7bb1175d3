// SPDX-License-Identifier: MIT
// The search for the marker after a lone LF, behind the counter's hint about
// Unix line ends.
#include "quorvale/line_end_hint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>

#include "failing_calls.h"
#include "files.h"
#include "quorvale/system_calls.h"
#include "temp_folder.h"

namespace quorvale {
namespace {

bool FoundInBlocksOf(std::string_view data, std::size_t blockSize) {
  LoneLfMarkerSearch search;
  for (std::size_t at = 0; at < data.size(); at += blockSize) {
    search.Feed(data.substr(at, blockSize));
  }
  return search.Found();
}

TEST(LoneLfMarkerSearchTest, FindsTheMarkerOnlyAfterALoneLf) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::string data;
    bool found;
  };
  const Row rows[] = {
      {"empty", "", false},
      {"marker at the start of the data counts", "Message-ID: a\n", false},
      {"after CR LF it counts", "x\r\nMessage-ID: a\r\n", false},
      {"after a lone CR it counts", "x\rMessage-ID: a\r", false},
      {"after a lone LF", "x\nMessage-ID: a\n", true},
      {"after LF CR it counts", "x\n\rMessage-ID: a\n\r", false},
      {"after CR LF LF", "x\r\n\nMessage-ID: a\r\n", true},
      {"an LF at the start of the data", "\nMessage-ID:", true},
      {"the marker cut short at the end", "x\nMessage-ID", false},
      {"a near miss", "x\nMessage-Id: a\nmessage-ID: b\n Message-ID: c\n", false},
      {"a near miss, then the marker", "x\nMessage-IX\nMessage-ID: c\n", true},
      {"after the byte 26", "x\r\x1a\nMessage-ID: a\n", false},
      {"a 26 inside the marker", "x\nMessage\x1a-ID: a\n", false},
      {"before the byte 26", "x\nMessage-ID: a\x1a", true},
      {"byte 0 is ordinary", "\0\nMessage-ID:"s, true},
      {"deep in a long file",
       std::string(1000, 'y') + "\r\n" + std::string(1000, 'z') + "\nMessage-ID: <1>\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every block size splits some marker, some CR LF and some LF CR.
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                        std::size_t{7}, std::size_t{128}, std::size_t{4096}}) {
      EXPECT_EQ(FoundInBlocksOf(row.data, blockSize), row.found) << "blocks of " << blockSize;
    }
  }
}

// The rule on the whole data at once, byte by byte: a marker whose byte in
// front is an LF with no CR in front of that, all before the first 26.
bool PlainMarkerAfterLoneLf(std::string_view data) {
  data = data.substr(0, data.find('\x1a'));
  const std::string_view marker = "Message-ID:";
  for (std::size_t at = 1; at + marker.size() <= data.size(); ++at) {
    if (data.substr(at, marker.size()) != marker || data[at - 1] != '\n') continue;
    if (at == 1 || data[at - 2] != '\r') return true;
  }
  return false;
}

TEST(LoneLfMarkerSearchTest, AgreesWithThePlainRuleAtRandomSplits) {
  // Line-end bytes, the end mark and pieces of the marker, so that markers
  // are often whole, often cut, and often right after an LF.
  const std::string_view pieces[] = {"\r",   "\n",          "\r\n",     "\n\r", "x",
                                     "\x1a", "Message-ID:", "Message-", "ID:",  "M"};
  std::mt19937 random(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string data;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) data += pieces[random() % std::size(pieces)];
    // The end mark is rare in real data; most rounds go without it.
    if (random() % 4 != 0) std::erase(data, '\x1a');
    LoneLfMarkerSearch search;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t size = random() % 16;
      search.Feed(std::string_view(data).substr(at, size));
      at += size;
    }
    ASSERT_EQ(search.Found(), PlainMarkerAfterLoneLf(data)) << testing::PrintToString(data);
  }
}

TEST(LoneLfMarkerSearchTest, StopsLookingAtTheEndMarkAndAfterAHit) {
  LoneLfMarkerSearch ended;
  EXPECT_FALSE(ended.Feed("x\r\n\x1a"));
  EXPECT_TRUE(ended.Ended());
  EXPECT_FALSE(ended.Feed("\nMessage-ID: a\n")) << "a block after the 26 is not looked at";

  LoneLfMarkerSearch hit;
  EXPECT_TRUE(hit.Feed("x\nMessage-ID:"));
  EXPECT_TRUE(hit.Feed(""));
  EXPECT_TRUE(hit.Feed("\x1a"));
  EXPECT_TRUE(hit.Found());
  EXPECT_FALSE(hit.Ended());
}

// The second look at a file that counted nothing: only its first
// kLoneLfLookLimit bytes, only a regular file, and never a descriptor left open.
TEST(HasMarkerAfterLoneLfTest, LooksAtTheStartOfARegularFileOnly) {
  const test::TempFolder folder("quorvale-lone-lf");
  const std::string marker = "x\nMessage-ID: <1@a>\n";
  const struct {
    const char* name;
    std::string content;
    bool found;
  } rows[] = {
      {"marker at the start", marker, true},
      {"marker ending at the limit", std::string(kLoneLfLookLimit - marker.size(), 'y') + marker,
       true},
      {"marker past the limit", std::string(kLoneLfLookLimit, 'y') + marker, false},
      {"CR LF lines", "Message-ID: <1@a>\r\nMessage-ID: <2@a>\r\n", false},
      {"after byte 26", "x\x1a\nMessage-ID: <1@a>\n", false},
      {"empty file", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder.File("unix.txt");
    ASSERT_TRUE(test::WriteFile(path, row.content));
    test::FailingCalls calls;
    const ScopedSystemCalls scoped(calls);
    EXPECT_EQ(HasMarkerAfterLoneLf(path), row.found);
    EXPECT_EQ(calls.closes, calls.opens);
  }

  // A FIFO in the file's place is neither waited for nor read.
  const std::string fifo = folder.File("unix.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(HasMarkerAfterLoneLf(fifo));
  EXPECT_FALSE(HasMarkerAfterLoneLf(folder.File("absent.txt")));
  EXPECT_FALSE(HasMarkerAfterLoneLf(folder.File("")));
}

}  // namespace
}  // namespace quorvale
