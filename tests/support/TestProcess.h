#pragma once

namespace tamarindle::test {

// Resets what a test program may inherit from whoever started it: an ignored
// SIGCHLD, which would make every wait for a child fail, and a blocked
// signal mask.
void resetInheritedSignals();

// Sets the character locale to C.UTF-8, through which libarchive and ICU
// convert names; false (with a message) when the locale is missing.
bool useUtf8CharacterLocale();

}  // namespace tamarindle::test
