// SPDX-License-Identifier: MIT
// FunctionRef: calls reach the callable referred to, with its state.
#include "quorvale/function_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvale {
namespace {

int Twice(FunctionRef<int(int)> call, int value) { return call(call(value)); }

TEST(FunctionRefTest, CallsTheCallableItRefersToWithItsState) {
  auto counter = [calls = 0](int value) mutable { return value + ++calls; };
  EXPECT_EQ(Twice(counter, 5), 8);  // 5 + 1, then 6 + 2
  EXPECT_EQ(counter(0), 3) << "the callable itself was called, not a copy";

  std::string seen;
  auto appendText = [&seen](std::string_view text) {
    seen.append(text);
    return seen.size();  // ignored by a void reference
  };
  const FunctionRef<void(std::string_view)> append = appendText;
  const FunctionRef<void(std::string_view)> copy = append;
  append("ab");
  copy("c");
  EXPECT_EQ(seen, "abc");
}

TEST(FunctionRefTest, WhatTheCallableRaisesGoesThrough) {
  struct Raised {};
  auto raise = [](int) -> int { throw Raised{}; };
  EXPECT_THROW(Twice(raise, 1), Raised);
}

}  // namespace
}  // namespace quorvale
