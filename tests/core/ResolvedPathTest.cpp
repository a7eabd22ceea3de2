#include "core/ResolvedPath.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

TEST(ResolvedPath, StepsOutOfFoldersAsTheSystemDoes) {
    // root/
    //   photo.png                 the file ".." must not reach through "link"
    //   deep/inner/photo.png      the file it must reach
    //   deep/inner/more/
    //   link -> deep/inner/more   (relative)
    //   absolute -> <root>/deep/inner/more
    //   chain -> link
    //   hop -> deep/../link       (a link whose own target steps out)
    //   loop -> loop
    //   file
    test::TempDir root;
    const fs::path r = root.path();
    root.write("photo.png", "wrong");
    root.write("deep/inner/photo.png", "right");
    fs::create_directories(r / "deep/inner/more");
    fs::create_symlink("deep/inner/more", r / "link");
    fs::create_symlink(r / "deep/inner/more", r / "absolute");
    fs::create_symlink("link", r / "chain");
    fs::create_symlink("deep/../link", r / "hop");
    fs::create_symlink("loop", r / "loop");
    root.write("file", "x");

    struct Case {
        std::string given;
        fs::path expected;
    } cases[] = {
        {"link/../photo.png", r / "deep/inner/photo.png"},
        {"absolute/../photo.png", r / "deep/inner/photo.png"},
        {"chain/../photo.png", r / "deep/inner/photo.png"},
        {"hop/../photo.png", r / "deep/inner/photo.png"},
        {"link/../../inner/./photo.png", r / "deep/inner/photo.png"},
        // A link before a real folder stays: the folder's parent is the link.
        {"link/.", r / "link"},
        {"deep/inner/more/../photo.png", r / "deep/inner/photo.png"},
        {"deep//inner/./more/../../../photo.png", r / "photo.png"},
        // Nothing to step out of: the rest stays for the system to refuse.
        {"missing/../photo.png", r / "missing/../photo.png"},
        {"file/../photo.png", r / "file/../photo.png"},
        {"loop/../photo.png", r / "loop/../photo.png"},
        {"deep/inner/", r / "deep/inner/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const fs::path resolved = resolvedPath(r / c.given);
        EXPECT_EQ(resolved, c.expected);
        if (c.given.ends_with("photo.png") && !c.given.starts_with("missing") && !c.given.starts_with("file") &&
            !c.given.starts_with("loop")) {
            EXPECT_EQ(test::readFile(resolved), test::readFile(r / c.given));
        }
    }
    EXPECT_EQ(resolvedPath("/../.."), fs::path("/"));
    EXPECT_EQ(resolvedPath("/"), fs::path("/"));
}

}  // namespace
}  // namespace tamarindle
