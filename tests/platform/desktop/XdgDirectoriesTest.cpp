/*
 * Sets HOME and the XDG variables to absolute, relative, empty and missing values and reads back
 * the folders that result. Each inner block holds its own variables, while HOME stays the same
 * around them.
 */
#include "platform/desktop/XdgDirectories.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"

namespace tamarindle {
namespace {

TEST(XdgDirectories, AbsoluteVariablesWinRelativeOnesAreIgnored) {
    test::ScopedEnvironment home("HOME", "/home/ann");
    {
        test::ScopedEnvironment config("XDG_CONFIG_HOME", "/tmp/config");
        test::ScopedEnvironment data("XDG_DATA_HOME", "/tmp/data");
        EXPECT_EQ(xdg::configHome(), "/tmp/config");
        EXPECT_EQ(xdg::dataHome(), "/tmp/data");
    }
    {
        test::ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        // An empty value is no absolute path either, so it gives the same default under HOME as a
        // relative one.
        test::ScopedEnvironment data("XDG_DATA_HOME", "");
        EXPECT_EQ(xdg::configHome(), "/home/ann/.config");
        EXPECT_EQ(xdg::dataHome(), "/home/ann/.local/share");
    }
    {
        test::ScopedEnvironment config("XDG_CONFIG_HOME", "");
        unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(xdg::configHome(), "/home/ann/.config");
    }
}

TEST(XdgDirectories, HomeWithoutAnAbsoluteVariableComesFromThePasswordDatabase) {
    test::ScopedEnvironment home("HOME", "not/absolute");
    const auto folder = xdg::homeFolder();
    // The folder itself depends on the user running the test, so just its form is checked.
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_NE(folder, "not/absolute");
}

}  // namespace
}  // namespace tamarindle
