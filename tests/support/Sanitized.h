#pragma once

namespace tamarindle::test {

// Whether this build runs under AddressSanitizer and UndefinedBehaviorSanitizer
// (scripts/test --sanitize). Their allocator keeps freed memory and their
// shadow counts as the process's own: memory figures measure the program
// only without them.
#ifdef TAMARINDLE_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace tamarindle::test
