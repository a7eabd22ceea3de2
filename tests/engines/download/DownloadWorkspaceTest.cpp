#include "engines/download/DownloadWorkspace.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/OutputTransaction.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// A download can run for hours in a folder whose date never changes; the
// sweep of stale staging folders must leave it while it lives.
TEST(DownloadWorkspaceTest, SurvivesTheStaleSweepWhileItLives) {
    test::TempDir temp;
    auto workspace = std::make_unique<DownloadWorkspace>(temp.path());
    const fs::path folder = workspace->path();
    ASSERT_EQ(test::runShell("touch -d '2 hours ago' " + folder.string()), 0);

    OutputTransaction::removeStale(temp.path());
    EXPECT_TRUE(fs::is_directory(folder));

    workspace.reset();
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tamarindle
