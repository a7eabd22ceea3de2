#include "platform/desktop/ApplicationName.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

std::string entry(const std::string& name, const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nExec=true\nName=" + name + "\n" + extra;
}

// Desktop entries of a folder of their own only: the ones read at GIO's
// first use in this program, so every case is in this one test.
TEST(ApplicationName, NamesAWindowsProgramAsItsDesktopEntryDoes) {
    const test::TempDir home, system;
    home.write("applications/org.example.Viewer.desktop", entry("Viewer", "StartupWMClass=viewer-main\n"));
    home.write("applications/files-manager.desktop", entry("Files"));
    system.write("applications/firefox-esr.desktop", entry("Firefox ESR"));
    system.write("applications/hidden-tool.desktop", entry("Hidden Tool", "NoDisplay=true\n"));
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    const test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", system.path().string());

    const struct {
        const char* instance;
        const char* windowClass;
        const char* name;
    } cases[] = {
        {"viewer", "Viewer-Main", "Viewer"},           // by StartupWMClass, ignoring case
        {"files-manager", "Files-manager", "Files"},   // the instance names the file
        {"Navigator", "Firefox-esr", "Firefox ESR"},   // the class in lower case names it
        {"hidden-tool", "Hidden-tool", "Hidden Tool"}, // not shown in menus, still a name
        {"stray", "Stray", "Stray"},                   // no entry: the class
        {"alone", "", "alone"},
        {"../applications/files-manager", "", "../applications/files-manager"},
    };
    for (const auto& c : cases) EXPECT_EQ(applicationName(c.instance, c.windowClass), c.name) << c.instance;
}

}  // namespace
}  // namespace tamarindle
