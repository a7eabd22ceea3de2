#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"

// Every test program starts the way the program does: names are converted
// through a UTF-8 character locale and inherited signal settings are reset.
int main(int argc, char** argv) {
    if (!tamarindle::test::useUtf8CharacterLocale()) return 2;
    tamarindle::test::resetInheritedSignals();
    // The engine workers let the tests' stand-in helpers note what they are
    // asked in their own folder.
    setenv("TAMARINDLE_TEST_FAKE_HELPERS", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
