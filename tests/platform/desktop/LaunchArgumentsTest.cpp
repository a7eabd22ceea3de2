/*
 * Checks how the command line is sorted into files to open, options that belong to Qt, the option
 * of a start at login, and options nobody knows. Each test hands parse() its arguments together
 * with a working folder, so nothing depends on where the tests run. Files are compared as native
 * paths, which keeps bytes that are not UTF-8 visible.
 */
#include "platform/desktop/LaunchArguments.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

std::vector<std::string> pathsOf(const LaunchArguments& arguments) {
    std::vector<std::string> paths;
    for (const FileUrl& file : arguments.files) paths.push_back(file.native());
    return paths;
}

TEST(LaunchArguments, NamesFilesAbsolutelyInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        std::vector<std::string> files;
    };
    // Of Qt's options, -platform and -session take the next argument as their value,
    // --style=Fusion carries its own, and -reverse has none, so xcb and 1234_5 must not turn up as
    // files. Only the first -- ends the options; the second one is a file name like any other.
    const Case cases[] = {
        {"relative", {"./a.png", "b c.jpg"}, {"/home/ana/a.png", "/home/ana/b c.jpg"}},
        {"absolute, tidied", {"/tmp//x/./y.mov"}, {"/tmp/x/y.mov"}},
        {"file URLs, bytes kept",
         {"file:///tmp/b%20c.jpg", "file://localhost/tmp/%FF.png"},
         {"/tmp/b c.jpg", "/tmp/\xff.png"}},
        {"a name that is not UTF-8", {"\xff\xfe.png"}, {"/home/ana/\xff\xfe.png"}},
        {"a colon is not a scheme", {"a:b.png"}, {"/home/ana/a:b.png"}},
        {"web links and empty text name no file", {"https://example.com/a.png", "", "file://host/a.png"}, {}},
        {"a folder is a file too", {"Photos/"}, {"/home/ana/Photos/"}},
        {"Qt's options are Qt's, with their values",
         {"-platform", "xcb", "--style=Fusion", "a.png", "-reverse", "-session", "1234_5", "b.png"},
         {"/home/ana/a.png", "/home/ana/b.png"}},
        {"after --, and a lone -, files",
         {"-", "--", "-V", "--", "--help"},
         {"/home/ana/-", "/home/ana/-V", "/home/ana/--", "/home/ana/--help"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = LaunchArguments::parse(c.arguments, "/home/ana");
        // Holds even for the case that yields no files: arguments were given, they just named
        // nothing to open.
        EXPECT_TRUE(parsed.given);
        EXPECT_EQ(pathsOf(parsed), c.files);
    }
}

// Not a file called "-V": wrong usage, which the program says as such.
TEST(LaunchArguments, AnOptionThatIsNoneOfQtsIsUnknown) {
    const std::vector<std::string_view> arguments{"a.png", "-V", "b.png"};
    const auto parsed = LaunchArguments::parse(arguments, "/home/ana");
    EXPECT_EQ(parsed.unknownOption, "-V");
    // The extra "x" serves as the value of --platformtheme; the other two carry theirs after the
    // equals sign.
    for (const std::string_view option : {"--platformtheme", "-stylesheet=x", "-qmljsdebugger=port:1"})
        EXPECT_FALSE(LaunchArguments::parse(std::vector{option, std::string_view("x")}, "/home/ana").unknownOption)
            << option;
    // Names must match in full, so -platformx is not taken for -platform, and -qmljsdebugger is
    // known only with a value attached.
    for (const std::string_view option : {"-v", "--verbose", "-qmljsdebugger", "-platformx"})
        EXPECT_EQ(LaunchArguments::parse(std::vector{option}, "/home/ana").unknownOption, std::string(option));
}

TEST(LaunchArguments, StepsOutOfFoldersAsTheSystemDoes) {
    // "link/.." is the folder above the link's target, not the working
    // folder; "../" leaves the working folder.
    test::TempDir root;
    // The decoy: shortening "link/../photo.png" as mere text would give this path, while following
    // the link leads to elsewhere/inner and from there up to elsewhere/photo.png.
    root.write("work/photo.png", "wrong");
    root.write("elsewhere/photo.png", "right");
    std::filesystem::create_directories(root / "elsewhere/inner");
    std::filesystem::create_symlink(root / "elsewhere/inner", root / "work/link");
    const std::string_view arguments[] = {"link/../photo.png", "../elsewhere/photo.png"};
    EXPECT_EQ(pathsOf(LaunchArguments::parse(arguments, root / "work")),
              (std::vector<std::string>{root / "elsewhere/photo.png", root / "elsewhere/photo.png"}));
}

TEST(LaunchArguments, NoArgumentsAndNoWorkingFolder) {
    const auto none = LaunchArguments::parse({}, "/home/ana");
    EXPECT_FALSE(none.given);
    EXPECT_FALSE(none.atLogin);
    EXPECT_TRUE(none.files.empty());
    // Without a working folder a relative path means nothing.
    const std::vector<std::string_view> arguments{"a.png", "/tmp/b.png"};
    // The relative a.png is dropped, and the absolute path after it still counts.
    EXPECT_EQ(pathsOf(LaunchArguments::parse(arguments, {})), std::vector<std::string>{"/tmp/b.png"});
}

// The autostart entry's option names no file and is no argument of a
// person's.
TEST(LaunchArguments, TheStartAtLoginIsToldApart) {
    const std::vector<std::string_view> alone{"--autostart"};
    const auto login = LaunchArguments::parse(alone, "/home/ana");
    EXPECT_TRUE(login.atLogin);
    // The option alone does not count as given arguments, so such a start can be told from one
    // where a person named something.
    EXPECT_FALSE(login.given);
    EXPECT_TRUE(login.files.empty());
    const std::vector<std::string_view> withFile{"a.png", "--autostart"};
    const auto both = LaunchArguments::parse(withFile, "/home/ana");
    // The option is recognised after a file too, and that file is still opened.
    EXPECT_TRUE(both.atLogin);
    EXPECT_EQ(pathsOf(both), std::vector<std::string>{"/home/ana/a.png"});
}

}  // namespace
}  // namespace tamarindle
