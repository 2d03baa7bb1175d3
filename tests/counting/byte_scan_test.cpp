// SPDX-License-Identifier: MIT
// The system-read scan: every vector form against the byte-at-a-time form.
#include "byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvale {
namespace {

struct Scan {
  std::vector<std::uint64_t> crs;
  std::size_t endMarkAt;
};

Scan ScanWith(detail::ScanFunction scan, const std::string& bytes) {
  // The scan may load past the bytes: give it padding full of CRs and 26s,
  // which must not show.
  std::string padded = bytes;
  for (std::size_t i = 0; i < kScanOverread; ++i) padded += i % 2 == 0 ? '\x1a' : '\r';
  Scan result{std::vector<std::uint64_t>(ScanWords(bytes.size()), ~std::uint64_t{0}), 0};
  result.endMarkAt = scan(padded.data(), bytes.size(), result.crs.data());
  return result;
}

TEST(ByteScanTest, PlainScanFindsCrsBeforeTheFirstEndMark) {
  const Scan scan = ScanWith(detail::ScanSystemReadPlain, "a\rb\r\x1a\rc");
  EXPECT_EQ(scan.endMarkAt, 4u);
  EXPECT_EQ(scan.crs[0], 0b1010u);
  EXPECT_EQ(scan.crs[1], 0u);
  EXPECT_EQ(scan.crs[2], 0u);
  const Scan none = ScanWith(detail::ScanSystemReadPlain, "abc\r");
  EXPECT_EQ(none.endMarkAt, 4u);
  EXPECT_EQ(none.crs[0], 0b1000u);
}

TEST(ByteScanTest, VectorFormsAgreeWithThePlainForm) {
  std::mt19937 random(20261214);
  const detail::ScanFunction forms[] = {detail::BaselineScan(), detail::WidestScan(),
                                        ScanSystemRead};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = 1 + random() % 700;
    // Few marks in most rounds, so a 26 may come late or never.
    const unsigned density = round % 3 == 0 ? 4 : 200;
    std::string bytes(size, 'x');
    for (char& byte : bytes) {
      const auto pick = static_cast<unsigned>(random() % density);
      byte = pick == 0 ? '\r' : pick == 1 ? '\x1a' : pick == 2 ? '\n' : static_cast<char>(random());
      if (byte == '\x1a' && round % 2 == 0) byte = 'y';
    }
    const Scan want = ScanWith(detail::ScanSystemReadPlain, bytes);
    for (const detail::ScanFunction form : forms) {
      const Scan got = ScanWith(form, bytes);
      ASSERT_EQ(got.endMarkAt, want.endMarkAt) << "size " << size << ", round " << round;
      ASSERT_EQ(got.crs, want.crs) << "size " << size << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace quorvale
