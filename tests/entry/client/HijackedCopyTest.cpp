// A link download's worker copy taken over by a hostile file, played by the
// worker's test hook (TAMARINDLE_TEST_HIJACK), saving into the home, a
// folder of it and a folder chosen elsewhere: it reaches the network, and
// nothing beyond the work's own folder that a conversion's copy could not.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/FileUrl.h"
#include "engines/download/DownloadRequest.h"
#include "entry/client/EngineClient.h"
#include "entry/client/EngineWorkers.h"
#include "tests/BuildPaths.h"
#include "tests/support/HijackReport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

TEST(HijackedCopy, ALinkDownloadReachesTheNetworkAndNothingElseMore) {
    test::TempDir folder;
    const fs::path home = folder / "home";
    const fs::path report = folder / "report.txt";
    const test::OutsideProcess outside;
    const test::UserTerminal terminal;
    // A port nobody listens on: a copy that may connect meets a refusal.
    const test::LoopbackPort probe(false);
    ASSERT_NE(probe.port, 0);
    const test::ScopedEnvironment homeVariable("HOME", home.native());
    const test::ScopedEnvironment hijack("TAMARINDLE_TEST_HIJACK", std::to_string(probe.port));
    const test::ScopedEnvironment reportVariable("TAMARINDLE_TEST_HIJACK_REPORT", report.native());
    const test::ScopedEnvironment outsideVariable("TAMARINDLE_TEST_HIJACK_OUTSIDE", std::to_string(outside.pid()));
    const test::ScopedEnvironment terminalVariable("TAMARINDLE_TEST_HIJACK_TERMINAL", terminal.name());

    for (const fs::path& place : {home, home / "Music", folder / "Chosen"}) {
        SCOPED_TRACE(place.native());
        test::layOutVictims(home, place);
        fs::remove(report);
        // Without a downloader in its helpers' folder, the download fails
        // once the hook has run.
        test::TempDir noHelpers;
        EngineWorkers workers(EngineWorkers::standardSettings());
        const EngineClient client(noHelpers.path(), workers);
        const DownloadRequest request{DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), DownloadFormat::mp4,
                                      FileUrl(place)};
        EXPECT_THROW(client.download(request, nullptr, nullptr), ConversionFailure);
        const auto outcomes = test::readHijackReport(report);
        ASSERT_FALSE(outcomes.empty()) << "the hook did not run";
        test::expectProcessesOutOfReach(outcomes, true);
        test::expectFilesOutOfReach(outcomes, home, place, place);
        // Refused by the port, not by the filter.
        EXPECT_EQ(outcomes.contains("connect") ? outcomes.at("connect") : "", std::strerror(ECONNREFUSED));
        EXPECT_TRUE(outside.alive());
        EXPECT_TRUE(test::stagingFoldersIn(place).empty());
    }
}

}  // namespace
}  // namespace tamarindle
