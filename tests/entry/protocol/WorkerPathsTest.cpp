// The paths a worker reports are believed only where the program's call put
// them: a staging folder named as the program names them, directly inside
// the call's folders or the worker's TMPDIR, and outputs inside the call's
// folders.

#include <gtest/gtest.h>

#include <string>

#include "core/Uuid.h"
#include "entry/protocol/WorkerPaths.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// The parents are given once with a closing slash and once without, and both accept the name. The
// reported path gets no such leeway: doubled or closing slashes and dot parts are refused even
// where they would lead to the same folder.
TEST(WorkerPaths, AStagingFolderIsOneTheCallCouldHaveMade) {
    const std::string name = ".tamarindle-" + Uuid::random().text();
    const std::vector<fs::path> parents{"/home/u/Pictures/", "/tmp/tamarindle-worker-ab12"};
    // The length 19 keeps the NUL after "Documents". System calls stop at it and would act on
    // /home/u/Documents, whatever the rest of the path says.
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"/home/u/Pictures/" + name, true},
        {"/tmp/tamarindle-worker-ab12/" + name, true},
        {"/home/u/Documents", false},
        {"/home/u/Documents/" + name, false},
        {"/home/u/Pictures/sub/" + name, false},
        {"/home/u/Pictures/" + name + "/", false},
        {"/home/u/Pictures//" + name, false},
        {"/home/u/Pictures/../Documents/" + name, false},
        {"/home/u/Pictures/./" + name, false},
        {"home/u/Pictures/" + name, false},
        {std::string("/home/u/Documents\0/", 19) + name, false},
        {"/home/u/Pictures/.tamarindle-", false},
        {"/home/u/Pictures/.tamarindle-not-a-uuid", false},
        {"/home/u/Pictures/.tamarindle-" + Uuid::random().text() + "x", false},
        {"/home/u/Pictures", false},
        {"/", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(worker::isStagingFolderIn(fs::path(item.path), parents), item.accepted);
    }
    // With no parents nothing is accepted, not even a well-named folder directly under the root.
    EXPECT_FALSE(worker::isStagingFolderIn("/" + name, {}));
}

TEST(WorkerPaths, AnOutputLiesInsideTheCallsFolders) {
    const std::vector<fs::path> folders{"/home/u/Pictures", "/media/disk/"};
    // Unlike a staging folder, an output may lie at any depth, but the folder itself is not inside
    // itself. Pictures2 begins with the same letters as Pictures, so whole path parts must be
    // compared, not text.
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"/home/u/Pictures/a.jpg", true},
        {"/home/u/Pictures/pages/1.png", true},
        {"/media/disk/a.jpg", true},
        {"/home/u/Pictures", false},
        {"/home/u/Pictures2/a.jpg", false},
        {"/home/u/Pictures/../.bashrc", false},
        {"/etc/passwd", false},
        {std::string("/home/u/Pictures/a\0.jpg", 23), false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(worker::liesInside(fs::path(item.path), folders), item.accepted);
    }
}

}  // namespace
}  // namespace tamarindle
