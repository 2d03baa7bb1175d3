// SPDX-License-Identifier: MIT
// Whether the tests run under AddressSanitizer, for cases that cannot (an
// address-space limit, hours of work) or that see its own fault handler.
#pragma once

namespace quorvale::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace quorvale::test
