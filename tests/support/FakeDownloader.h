#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/BuildPaths.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

// An application folder for the link-download engine whose downloader is
// the stand-in tests/support/fake-yt-dlp (no network): Contents/Helpers
// holds links to the build's real ffmpeg and ffprobe, and
// DownloadEngine/yt-dlp_linux, in the helper folder or in Contents/Resources,
// is a link to the script. The scenario and the record of the last run live
// beside that link (see the script for both).
class FakeDownloader {
public:
    enum class Place { helpers, resources };

    explicit FakeDownloader(Place place = Place::helpers) {
        namespace fs = std::filesystem;
        fs::create_directories(helpers());
        for (const char* name : {"ffmpeg", "ffprobe"})
            fs::create_symlink(fs::path(TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers") / name,
                               helpers() / name);
        engineName_ = place == Place::helpers ? "Contents/Helpers/DownloadEngine"
                                              : "Contents/Resources/DownloadEngine";
        engineFolder_ = dir_ / engineName_;
        fs::create_directories(engineFolder_);
        fs::create_symlink(TAMARINDLE_SOURCE_DIR "/tests/support/fake-yt-dlp", engineFolder_ / "yt-dlp_linux");
    }

    // The engine's helper folder.
    std::filesystem::path helpers() const { return dir_ / "Contents/Helpers"; }
    // The folder of the downloader link, its scenario and its records.
    const std::filesystem::path& engineFolder() const { return engineFolder_; }

    void setScenario(const nlohmann::json& scenario) const {
        dir_.write(engineName_ + "/scenario.json", scenario.dump());
    }
    // Puts a shell script in place of a helper, to force what the real one
    // would not do.
    void replaceHelper(const std::string& name, const std::string& body) const {
        std::filesystem::remove(helpers() / name);
        const auto script = dir_.write("Contents/Helpers/" + name, "#!/bin/sh\n" + body);
        ::chmod(script.c_str(), 0755);
    }

    bool ran() const { return std::filesystem::exists(engineFolder_ / "run.json"); }
    // {"argv", "env", "cwd", "home": {"entries", "mode"}} of the last run.
    nlohmann::json lastRun() const { return nlohmann::json::parse(readFile(engineFolder_ / "run.json")); }

private:
    TempDir dir_;
    std::string engineName_;
    std::filesystem::path engineFolder_;
};

}  // namespace tamarindle::test
