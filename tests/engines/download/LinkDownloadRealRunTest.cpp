// Debian's downloader, staged in the build's application folder, run through
// the engine against a web server on this machine. Without the downloader
// installed this fails: the engine then reports it missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/engines/download/DownloadTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

extern char** environ;

namespace tamarindle {
namespace {

using namespace test;

// Python's web server on a free loopback port, serving one folder: the
// system's own interpreter, not whatever "python3" comes first on the PATH
// (a version manager's shim can take seconds to start on a busy machine).
class LocalWebServer {
public:
    explicit LocalWebServer(const fs::path& root) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string directory = root.string();
        std::vector<std::string> words{"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                       directory};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (error != 0) {
            ::close(output[0]);
            throw std::runtime_error("/usr/bin/python3 could not start");
        }
        // "Serving HTTP on 127.0.0.1 port 41235 (http://127.0.0.1:41235/) ...", printed once the socket listens.
        // Read for as long as it takes: a server that ends without it closes the pipe.
        std::string line;
        for (char c; line.find('\n') == std::string::npos;) {
            const ssize_t got = ::read(output[0], &c, 1);
            if (got == 1) line.push_back(c);
            else if (got == 0 || errno != EINTR) break;
        }
        ::close(output[0]);
        const auto at = line.find(" port ");
        if (at != std::string::npos) port_ = std::stoi(line.substr(at + 6));
        if (port_ <= 0) {
            stop();
            throw std::runtime_error("the web server did not say its port: " + line);
        }
    }
    ~LocalWebServer() { stop(); }
    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

private:
    void stop() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

// The types of the file's top-level boxes, in order.
std::vector<std::string> topLevelBoxes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> types;
    const auto total = static_cast<std::uint64_t>(fs::file_size(file));
    std::uint64_t at = 0;
    while (at + 8 <= total) {
        unsigned char header[16] = {};
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(header), 16);
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | header[i];
        if (size == 1)
            for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
        else if (size == 0)
            size = total - at;
        types.emplace_back(reinterpret_cast<char*>(header) + 4, 4);
        if (size < 8) break;
        at += size;
    }
    return types;
}

// A plug-in that leaves a marker file when the downloader imports it.
void plantPlugin(const fs::path& package, const fs::path& marker) {
    const fs::path module = package / "yt_dlp_plugins/extractor" / ("tamarindle_" + marker.stem().string() + ".py");
    fs::create_directories(module.parent_path());
    std::ofstream(module) << "open(" << nlohmann::json(marker.string()).dump() << ", 'w').write('loaded')\n";
}

TEST(LinkDownloadRealRun, DebianDownloaderFetchesFromThisMachineWithoutUserPlugins) {
    const TempDir temp;
    const fs::path site = temp / "site";
    fs::create_directories(site);
    auto clip = testSources();
    clip.insert(clip.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-shortest"});
    makeClip(site / "clip.mp4", clip);
    // An HLS master with a 320x240 video variant and a separate audio group.
    makeClip(site / "stream_%v.m3u8",
              {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
               "sine=frequency=440:duration=4", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "2",
               "-hls_playlist_type", "vod", "-master_pl_name", "master.m3u8", "-var_stream_map",
               "v:0,agroup:aud a:0,agroup:aud,default:yes", "-hls_segment_filename",
               (site / "stream_%v_%03d.ts").string()});
    ASSERT_NE(readFile(site / "master.m3u8").find("RESOLUTION=320x240"), std::string::npos);

    // Plug-ins where the downloader looks when nothing stops it: the user's
    // configuration folder and Python's search path, both set for this test.
    const fs::path home = temp / "home";
    plantPlugin(home / ".config/yt-dlp/plugins/marker", temp / "marker_home");
    plantPlugin(temp / "python", temp / "marker_path");
    const ScopedEnvironment homeVariable("HOME", home.string());
    const ScopedEnvironment configVariable("XDG_CONFIG_HOME", (home / ".config").string());
    const ScopedEnvironment pathVariable("PYTHONPATH", (temp / "python").string());
    const ScopedEnvironment noProxy("no_proxy", "127.0.0.1,localhost");

    const LocalWebServer server(site);
    const fs::path staged = realHelpers.parent_path() / "Resources/DownloadEngine/yt-dlp_linux";
    // The plants work: the downloader run plainly loads both.
    ASSERT_EQ(runShell("'" + staged.string() + "' --ignore-config --simulate --quiet '" + server.url("clip.mp4") +
                       "' >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(fs::exists(temp / "marker_home") && fs::exists(temp / "marker_path"));
    fs::remove(temp / "marker_home");
    fs::remove(temp / "marker_path");

    const Destination destination("Downloads 100%d");
    const LinkDownloadEngine engine(realHelpers);
    std::vector<double> progress;
    std::mutex lock;
    auto record = [&](double value) {
        std::lock_guard guard(lock);
        progress.push_back(value);
    };

    // Two streams fetched and merged by the downloader, remuxed by us.
    const FileUrl video = engine.downloadParsed(DownloadLink{server.url("master.m3u8"), "YouTube"},
                                                DownloadFormat::mp4, destination.url(), record);
    EXPECT_EQ(video.path(), destination.folder() / "master.mp4");
    const MediaProbe movie = probeOf(video.path());
    EXPECT_EQ(codecs(movie), (std::vector<std::string>{"h264", "aac"}));
    EXPECT_NEAR(movie.duration, 4.0, 0.3);
    EXPECT_EQ(movie.formatTags.at("title"), "master");
    const auto boxes = topLevelBoxes(video.path());
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat"));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double v) { return v > 0 && v <= 0.75; }));
    EXPECT_EQ(progress.back(), 1.0);

    const FileUrl sound = engine.downloadParsed(DownloadLink{server.url("clip.mp4"), "YouTube"}, DownloadFormat::mp3,
                                                destination.url());
    EXPECT_EQ(sound.path(), destination.folder() / "clip.mp3");
    const MediaProbe song = probeOf(sound.path());
    EXPECT_EQ(codecs(song), std::vector<std::string>{"mp3"});
    EXPECT_EQ(song.formatTags.at("title"), "clip");

    EXPECT_EQ(destination.listing(), (std::vector<std::string>{"clip.mp3", "existing.txt", "master.mp4"}));
    EXPECT_FALSE(fs::exists(temp / "marker_home"));
    EXPECT_FALSE(fs::exists(temp / "marker_path"));
}

}  // namespace
}  // namespace tamarindle
