// The download engine driven end to end by the fake downloader, with the real
// ffmpeg and ffprobe.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engines/download/DownloadTestSupport.h"
#include "tests/support/Patience.h"

namespace tamarindle {
namespace {

using namespace test;
using namespace std::chrono_literals;

// kNoVideo answers a result file that does not hold exactly one path. kLocation answers a single
// path that is not an existing item directly in the workspace.
constexpr const char* kNoVideo = "This link did not return a downloadable video. Try a direct video link.";
constexpr const char* kLocation = "The download returned an unexpected file location.";

TEST(LinkDownload, SavesTheDownloadUnderItsTitleWithRisingProgress) {
    const FakeDownloader fake;
    const Destination destination;
    const DownloadRun run = download(fake, destination.folder());
    // The text after << is evaluated only when the assertion fails, so the failure is read only
    // when there is one.
    ASSERT_FALSE(run.failure) << run.failure->errorDescription();
    EXPECT_EQ(*run.file, destination.folder() / "Tamarindle sample video.mp4");
    // The full listing also proves that the staging folder is gone: only the new file and the one
    // that was there before remain.
    EXPECT_EQ(destination.listing(), (std::vector<std::string>{"Tamarindle sample video.mp4", "existing.txt"}));

    const MediaProbe result = probeOf(*run.file);
    EXPECT_EQ(codecs(result), (std::vector<std::string>{"h264", "aac"}));
    EXPECT_EQ(result.formatTags.at("title"), "Tamarindle sample video");

    // 0, then the downloader's quarters into 0.75, then ffmpeg's part, then 1.
    ASSERT_GE(run.progress.size(), 5u);
    // The download fills the first 0.75 of the scale, so fractions of 0.25, 0.5 and 1 arrive as
    // 0.1875, 0.375 and 0.75. These values are exact in binary, so they can be compared without a
    // tolerance.
    EXPECT_EQ(std::vector<double>(run.progress.begin(), run.progress.begin() + 4),
              (std::vector<double>{0, 0.1875, 0.375, 0.75}));
    // Equal neighbours pass this check; only a falling value breaks it.
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_EQ(run.progress.back(), 1.0);
}

TEST(LinkDownload, DownloaderGetsItsCommandLineAndAPrivateEnvironment) {
    const FakeDownloader fake;
    // The percent sign in the name matters: yt-dlp reads its output paths as templates, where "%"
    // starts a field.
    const Destination destination("Downloads 100%d");
    // Both formats go into the same folder. Their extensions differ, so the second file does not
    // collide with the first, and the listing at the end holds both.
    for (const DownloadFormat format : DownloadFormat::allCases()) {
        const DownloadRun run = download(fake, destination.folder(), format);
        ASSERT_FALSE(run.failure) << run.failure->errorDescription();
        EXPECT_EQ(run.file->extension(), "." + std::string(format.rawValue()));

        const nlohmann::json record = fake.lastRun();
        const fs::path workspace = record["cwd"].get<std::string>();
        // The workspace lies directly inside the chosen folder, not in the system's temporary
        // folder.
        EXPECT_EQ(workspace.parent_path(), destination.folder());
        EXPECT_TRUE(workspace.filename().string().starts_with(".tamarindle-"));
        std::string escaped;
        // Doubles each percent sign, the way a template spells a literal one: "Downloads 100%d"
        // becomes "Downloads 100%%d". Only the two paths built from this string are templates; the
        // helper folder is expected unchanged.
        for (const char c : workspace.string()) escaped += c == '%' ? "%%" : std::string(1, c);
        // The stored link is a youtu.be address, but the last word is the canonical watch address,
        // so the engine passes on what it parsed and not what was stored. The "--" before it ends
        // the options, so the address cannot be taken for one. The order counts, because the whole
        // list is compared.
        const std::vector<std::string> expected{
            "--ignore-config", "--no-playlist", "--playlist-items", "1", "--no-overwrites", "--no-cache-dir",
            "--no-colors", "--newline", "--progress", "--socket-timeout", "20", "--retries", "2",
            "--fragment-retries", "2", "--abort-on-unavailable-fragments", "--ffmpeg-location",
            fake.helpers().string(), "--downloader", "m3u8:native", "--match-filters", "!is_live & !is_upcoming",
            "--write-info-json", "--no-write-playlist-metafiles", "--no-simulate", "--merge-output-format", "mkv",
            "-f",
            format == DownloadFormat::mp4 ? "bv*[height<=1080]+ba/bv*[width<=1080]+ba/b[height<=1080]/"
                                            "b[width<=1080]/bv[height<=1080]/bv[width<=1080]"
                                          : "bestaudio/best/bestvideo",
            "-S", "res:1080,vcodec:h264,acodec:aac", "-o", escaped + "/source.%(ext)s", "--progress-template",
            "download:TM_PROGRESS:%(progress)j", "--print-to-file", "after_move:%(filepath)s",
            escaped + "/result.txt", "--", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"};
        EXPECT_EQ(record["argv"].get<std::vector<std::string>>(), expected);
        // Neighbouring string literals without a comma between them join into one, as the mp4
        // format text does on purpose. A comma lost elsewhere would shorten the list, and the
        // count shows that directly.
        EXPECT_EQ(expected.size(), 40u);

        const nlohmann::json& environment = record["env"];
        // Both variables point into the workspace, so the downloader finds an empty home of its
        // own instead of the user's configuration.
        EXPECT_EQ(environment["HOME"], (workspace / "home").string());
        EXPECT_EQ(environment["XDG_CONFIG_HOME"], (workspace / "home").string());
        // The home folder is empty when the downloader starts, and only its owner may enter it.
        EXPECT_EQ(record["home"], (nlohmann::json{{"entries", nlohmann::json::array()}, {"mode", "0o700"}}));
        // Keeps packages from the user's own site folder out of Python's search path; the next
        // variable keeps out the unsafe entry that Python would otherwise put in front of it.
        EXPECT_EQ(environment["PYTHONNOUSERSITE"], "1");
        EXPECT_EQ(environment["PYTHONSAFEPATH"], "1");
        EXPECT_EQ(environment["PYTHONPATH"], "");
        EXPECT_EQ(environment["appdata"], "");
    }
    EXPECT_EQ(destination.listing(), (std::vector<std::string>{"Tamarindle sample video.mp3",
                                                               "Tamarindle sample video.mp4", "existing.txt"}));
}

// The first line gives 50/100 of 0.75, so 0.375. The next five do not count: a null total is not
// replaced by the estimate (that would give 0.675), and a zero total, a missing total, broken JSON
// and a plain warning are passed over. 300 of 100 bytes is held at 1 and gives 0.75. The second
// stream's 0 and 0.375 lie below that and must not pull the progress back.
TEST(LinkDownload, OnlyUsableProgressLinesCountAndProgressNeverFalls) {
    const FakeDownloader fake;
    fake.setScenario({
        {"stdout",
         {R"(TM_PROGRESS:{"downloaded_bytes": 50, "total_bytes": 100})",
          R"(TM_PROGRESS:{"downloaded_bytes": 90, "total_bytes": null, "total_bytes_estimate": 100})",
          R"(TM_PROGRESS:{"downloaded_bytes": 90, "total_bytes": 0})", R"(TM_PROGRESS:{"downloaded_bytes": 90})",
          "TM_PROGRESS:{not json", "WARNING: [generic] Falling back on generic information extractor",
          R"(TM_PROGRESS:{"downloaded_bytes": 300, "total_bytes": 100})",
          // The second stream starts again from 0.
          R"(TM_PROGRESS:{"downloaded_bytes": 0, "total_bytes": 100})",
          R"(TM_PROGRESS:{"downloaded_bytes": 50, "total_bytes": 100})"}},
        // More than the 4 MiB the runner keeps of standard output.
        {"fillerBytes", 5 * 1024 * 1024 + 100'000},
    });
    const Destination destination;
    const DownloadRun run = download(fake, destination.folder());
    ASSERT_FALSE(run.failure) << run.failure->errorDescription();
    ASSERT_GE(run.progress.size(), 4u);
    // Only the values of the download part are fixed; how many follow from there to 1 is left
    // open.
    EXPECT_EQ(std::vector<double>(run.progress.begin(), run.progress.begin() + 3),
              (std::vector<double>{0, 0.375, 0.75}));
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_EQ(run.progress.back(), 1.0);
}

TEST(LinkDownload, FindsTheDownloaderAmongTheResourcesOrNamesItWhenMissing) {
    const Destination destination;
    // First half: a downloader that lies only among the resources is found and run.
    const FakeDownloader inResources(FakeDownloader::Place::resources);
    const DownloadRun found = download(inResources, destination.folder());
    EXPECT_FALSE(found.failure);
    EXPECT_TRUE(inResources.ran());

    const FakeDownloader missing;
    // Second half: with its folder removed, the failure must name the engine, and the destination
    // must stay as it was.
    fs::remove_all(missing.engineFolder());
    const auto before = destination.listing();
    const DownloadRun run = download(missing, destination.folder());
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(*run.failure,
              ConversionFailure::unavailable("The local yt-dlp_linux engine is missing. Reinstall Tamarindle."));
    EXPECT_EQ(destination.listing(), before);
}

TEST(LinkDownload, StoredLinkIsCheckedAgainBeforeTheFolder) {
    const FakeDownloader fake;
    const TempDir temp;
    // Both the link and the folder are bad here, so the message tells which check comes first. The
    // stored platform says YouTube, but that does not help a URL that does not parse.
    const DownloadRun run =
        download(fake, temp / "missing", DownloadFormat::mp4, DownloadLink{"https://example.com/v.mp4", "YouTube"});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), "Paste a video link from YouTube, X, TikTok or Instagram.");
    EXPECT_FALSE(fake.ran());
}

TEST(LinkDownload, FolderMustStillBeAFolder) {
    const FakeDownloader fake;
    const TempDir temp;
    const fs::path file = temp.write("file", "");
    // Three ways for a folder to be unusable: it does not exist, it is a regular file, or its path
    // leads through a regular file. All must give the same message.
    for (const fs::path& folder : {temp / "deleted", file, temp / "file" / "inside"}) {
        const DownloadRun run = download(fake, folder);
        ASSERT_TRUE(run.failure) << folder;
        EXPECT_EQ(*run.failure, ConversionFailure::invalid("Choose an existing folder for the download."));
    }
    // The missing folder must not be created on the way to the failure.
    EXPECT_EQ(listing(temp.path()), std::vector<std::string>{"file"});
    EXPECT_FALSE(fake.ran());
}

TEST(LinkDownload, CancelledBeforeTheStartMakesNoWorkspace) {
    const FakeDownloader fake;
    const Destination destination;
    const auto token = ProcessCancellation::create();
    // The token is cancelled before the engine is even built, so the check must come before the
    // first side effect.
    token->cancel();
    const DownloadRun run = download(fake, destination.folder(), DownloadFormat::mp4, kVideoLink, token);
    ASSERT_TRUE(run.failure);
    EXPECT_TRUE(run.failure->isCancelled());
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});
    EXPECT_FALSE(fake.ran());
    // Not even the starting 0 is published.
    EXPECT_TRUE(run.progress.empty());
}

struct FailureCase {
    std::string errorOutput;
    std::string message;
};

// Each row is one error output of the downloader and the message the user must see for it.
class LinkDownloadFailure : public ::testing::TestWithParam<FailureCase> {};

// The four messages that the rows below sort the error output into.
const std::string kSignIn =
    "This site requires sign-in or has restricted this video. Try a public video that plays without signing in.";
const std::string kLimited = "The site is limiting downloads. Wait a while, then try again.";
const std::string kUnreachable = "The site could not be reached. Check your connection and try again.";
const std::string kUnavailable =
    "The site could not provide this video. It may be unavailable or require a downloader update. Try another "
    "public video.";

TEST_P(LinkDownloadFailure, IsExplainedByTheDownloadersErrorOutput) {
    const FakeDownloader fake;
    // The exit status is 1 in each row, so only the error output can lead to different messages.
    fake.setScenario({{"stderr", GetParam().errorOutput}, {"exit", 1}});
    const Destination destination;
    const DownloadRun run = download(fake, destination.folder());
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(*run.failure, ConversionFailure::failed(GetParam().message));
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});
}

// Some rows match more than one cause. The Instagram text mentions both a rate limit and a login,
// and sign-in wins. A warning about the network does not hide the error about a private video. The
// digits 429 count only as an HTTP error: in the tweet number 1234567890123429000 or the folder
// name with 5E6F4290 they mean nothing. "Unable to download webpage" alone does not decide either,
// since it appears with a limit and with a failed name lookup.
INSTANTIATE_TEST_SUITE_P(
    ErrorOutput, LinkDownloadFailure,
    ::testing::Values(
        FailureCase{"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age\n", kSignIn},
        FailureCase{"ERROR: [instagram] C1: Requested content is not available, rate-limit reached or login "
                    "required\n",
                    kSignIn},
        FailureCase{"WARNING: network trouble\nERROR: Private video\n", kSignIn},
        FailureCase{"ERROR: Use --cookies-from-browser for the authentication\n", kSignIn},
        FailureCase{"ERROR: unable to download video data: HTTP Error 429: Too Many Requests\n", kLimited},
        FailureCase{"ERROR: [generic] Unable to download webpage: HTTP Error 429: Slow down\n", kLimited},
        FailureCase{"ERROR: [twitter] 1234567890123429000: No video could be found in this tweet\n", kUnavailable},
        FailureCase{"ERROR: unable to open for writing: [Errno 28] /home/a/.tamarindle-5E6F4290-1A2B-4C3D-8E9F-"
                    "0A1B2C3D4E5F/source.mp4.part\n",
                    kUnavailable},
        FailureCase{"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -2] Name or service not "
                    "known>\n",
                    kUnreachable},
        FailureCase{"ERROR: <urlopen error [Errno -3] Temporary failure in name resolution>\n", kUnreachable},
        FailureCase{"ERROR: <urlopen error [Errno -5] No address associated with hostname>\n", kUnreachable},
        FailureCase{"ERROR: [download] Got error: The read operation timed out\n", kUnreachable},
        FailureCase{"ERROR: Unsupported URL: https://www.youtube.com/watch?v=dQw4w9WgXcQ\n", kUnavailable},
        // No error output: the details name the exit status.
        FailureCase{"", kUnavailable}));

struct ResultCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string name;
    nlohmann::json scenario;
    std::optional<std::string> message;  // none: the download is saved
};

class LinkDownloadResultFile : public ::testing::TestWithParam<ResultCase> {};

// The path the downloader reports is checked before anything is taken from it: one line, absolute,
// and leading to an item that really lies directly in the workspace.
TEST_P(LinkDownloadResultFile, NamesOneFileDirectlyInTheWorkspace) {
    const FakeDownloader fake;
    fake.setScenario(GetParam().scenario);
    const Destination destination;
    const DownloadRun run = download(fake, destination.folder());
    if (!GetParam().message) {
        EXPECT_FALSE(run.failure) << run.failure->errorDescription();
        // Two entries mean the earlier file and the saved one, with no workspace left over.
        EXPECT_EQ(destination.listing().size(), 2u);
        return;
    }
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), *GetParam().message);
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});
}

// TwoPaths names the same file twice and is still refused, since lines are counted and not
// distinct files. NotTrimmed keeps its leading space, so the path is not absolute. In LinkedFolder
// the text starts with the workspace, but the link leads up to the destination's own file. Folder
// passes the location check because home lies directly in the workspace, and fails later.
// DotSegments steps into home and out again, which comes down to source.mp4 in the workspace.
INSTANTIATE_TEST_SUITE_P(
    Results, LinkDownloadResultFile,
    ::testing::Values(
        ResultCase{"SkippedLiveStream", {{"media", nullptr}}, kNoVideo},
        ResultCase{"Empty", {{"result", "\n\r\n"}}, kNoVideo},
        ResultCase{"TwoPaths", {{"result", "{media}\n{media}\n"}}, kNoVideo},
        ResultCase{"Outside", {{"result", "/etc/hostname\n"}}, kLocation},
        ResultCase{"Relative", {{"result", "source.mp4"}}, kLocation},
        ResultCase{"NotTrimmed", {{"result", " {media}"}}, kLocation},
        ResultCase{"Missing", {{"result", "{workspace}/missing.mp4"}}, kLocation},
        ResultCase{"LinkedFolder",
                   {{"links", {{"up", "{workspace}/.."}}}, {"result", "{workspace}/up/existing.txt"}},
                   kLocation},
        ResultCase{"LinkedFile", {{"links", {{"alias.mp4", "{media}"}}}, {"result", "{workspace}/alias.mp4"}},
                   kLocation},
        // Whether the item is a regular file is the transaction's question.
        ResultCase{"Folder", {{"result", "{workspace}/home"}}, "Only regular files are supported."},
        ResultCase{"CarriageReturnAndBlankLines", {{"result", "\n{media}\r\n\n"}}, std::nullopt},
        ResultCase{"LineSeparator", {{"result", "{media}\u2028"}}, std::nullopt},
        ResultCase{"DotSegments", {{"result", "{workspace}/./home/../source.mp4"}}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// True once the process has ended, even if its parent has not collected it yet. Such a zombie
// still has its number, so kill alone would report it as present.
bool processGone(pid_t pid) {
    // Signal 0 delivers nothing and only checks for the process. An error other than ESRCH, such
    // as a missing permission, means that it still exists.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The stat line reads like "4711 (name) Z 1 ...". The name may itself contain spaces and
    // parentheses, so the last ")" marks its end, and the state letter stands two characters after
    // it. If the process vanished before the file was read, the text is empty, the answer is false
    // and the next call settles it.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Runs the download on a thread, cancels it once `ready` holds and returns
// what it ended with and how long the end took after the cancellation.
template <typename Ready>
std::pair<DownloadRun, std::chrono::milliseconds> cancelledDownload(const FakeDownloader& fake,
                                                                    const fs::path& folder, Ready ready) {
    const auto token = ProcessCancellation::create();
    // Written by the worker and read here only after join, so it needs no lock.
    DownloadRun run;
    // Lets the wait end early when the download finishes or fails before ready holds; otherwise
    // such a run would use up the whole patience.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        run = download(fake, folder, DownloadFormat::mp4, kVideoLink, token);
        done = true;
    });
    // The cancellation follows even when the time runs out, so join is not left waiting for a
    // download that nobody stops.
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!ready() && !done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Taken just before the cancellation, so the measured time leaves out the start of the
    // download and the wait for ready.
    const auto cancelledAt = std::chrono::steady_clock::now();
    token->cancel();
    // The thread uses this function's local variables by reference and must end before they go.
    worker.join();
    return {run, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       cancelledAt)};
}

TEST(LinkDownload, CancelStopsADownloaderThatIgnoresTerminate) {
    const FakeDownloader fake;
    fake.setScenario({{"ignoreTerm", true}});
    const Destination destination;
    // Kept in the engine folder and not in the workspace, because the workspace is gone by the
    // time the number is read.
    const fs::path pidFile = fake.engineFolder() / "grandchild.pid";
    const auto [run, took] = cancelledDownload(fake, destination.folder(), [&] {
        // The file can exist for a moment before its content is written, so an empty one does not
        // count yet.
        return fs::exists(pidFile) && fs::file_size(pidFile) > 0;
    });
    ASSERT_TRUE(run.failure);
    EXPECT_TRUE(run.failure->isCancelled());
    // The lower limit shows that the downloader was given its time to end; 900 ms leaves some room
    // below the full second.
    EXPECT_GE(took, 900ms);  // the kill comes one second after the terminate
    EXPECT_LT(took, 10s);
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});

    const pid_t grandchild = std::stoi(readFile(pidFile));
    // The grandchild is not a child of this test, so it cannot be waited for directly and its end
    // is polled.
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!processGone(grandchild) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(processGone(grandchild)) << "the downloader’s process group outlived the cancellation";
}

// The replaced ffmpeg leaves a marker beside itself and then turns into a sleep of 30 seconds
// through exec, so the sleeping process is the very one the engine started. The cancellation waits
// for that marker and so falls into the ffmpeg part, after the download is complete.
TEST(LinkDownload, CancelWhileFfmpegRunsLeavesTheFolderAsItWas) {
    const FakeDownloader fake;
    const TempDir media;
    auto words = testSources();
    words.insert(words.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
    fake.setScenario({{"media", makeClip(media / "clip.mp4", words).string()}});
    // An ffmpeg that says it started and then hangs.
    fake.replaceHelper("ffmpeg", "touch \"$(dirname \"$0\")/started\"\nexec sleep 30\n");
    const Destination destination;
    const auto [run, took] =
        cancelledDownload(fake, destination.folder(), [&] { return fs::exists(fake.helpers() / "started"); });
    ASSERT_TRUE(run.failure);
    EXPECT_TRUE(run.failure->isCancelled());
    // Far below the 30 seconds of the sleep, so ffmpeg was stopped and not waited for.
    EXPECT_LT(took, 10s);
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});
}

// The replaced ffprobe looks at its last argument, which the empty loop leaves in the variable
// last. For a file named output.* it reports HEVC, where an mp4 must hold h264; other files go to
// the real ffprobe. The downloaded source is therefore described truthfully, and the run fails
// only when the finished result is checked.
TEST(LinkDownload, ResultWithoutTheExpectedCodecIsNotSaved) {
    const FakeDownloader fake;
    // An ffprobe that describes every result as HEVC.
    fake.replaceHelper("ffprobe", "for last; do :; done\n"
                                  "case $(basename \"$last\") in output.*)\n"
                                  "  echo '{\"streams\":[{\"codec_type\":\"video\",\"codec_name\":\"hevc\"}]}';;\n"
                                  "*) exec '" + (realHelpers / "ffprobe").string() + "' \"$@\";;\nesac\n");
    const Destination destination;
    const DownloadRun run = download(fake, destination.folder());
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(*run.failure,
              ConversionFailure::engine("The downloaded file could not be verified. No result was saved."));
    // The finished file existed in the workspace but must not reach the destination.
    EXPECT_EQ(destination.listing(), std::vector<std::string>{"existing.txt"});
}

}  // namespace
}  // namespace tamarindle
