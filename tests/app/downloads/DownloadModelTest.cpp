/*
 * Checks the download form's model without a window: what it starts with, what a start refuses,
 * saves and submits, when a request may fill the form, which assignments signal, and how a job is
 * cancelled. The tests build a model over a store in memory, a job center with a fake engine and a
 * temporary home folder, set its fields, call start(), prefill() or cancelDownload(), and read
 * back the fields, the store's writes and the center's jobs. The store's list of writes matters as
 * much as its values, because several rules here are about writing nothing.
 */
#include "app/downloads/DownloadModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/jobs/Job.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/app/jobs/FakeEngineBridge.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::LatchedJobCenter;

constexpr const char* kYouTube = "https://youtu.be/dQw4w9WgXcQ";
constexpr const char* kCanonicalYouTube = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

// Holds what a model refers to. The model is declared last and so destroyed first, while the store
// and the job center it was given still exist.
struct ModelFixture : ::testing::Test {
    // Replaces both the store and the model, so a test can call it once per case and find no
    // writes of the case before. A reference from an earlier call is dead after the next one. The
    // job center is not replaced and collects the jobs of all calls.
    DownloadModel& make(Json entries = Json::object()) {
        store = std::make_shared<MemoryKeyValueStore>(std::move(entries));
        model = std::make_unique<DownloadModel>(DownloadModel::Services{
            .store = *store, .jobs = *center.center, .downloadsFolder = [this] { return downloads; }});
        return *model;
    }

    // A new folder under the test's home.
    fs::path folder(const std::string& name) const {
        fs::create_directories(home / name);
        return home / name;
    }

    test::TempDir home;
    // Only a path: the folder is not created here, so a test can see whether a start makes it.
    fs::path downloads = home / "Downloads";
    LatchedJobCenter center;
    std::shared_ptr<MemoryKeyValueStore> store;
    std::unique_ptr<DownloadModel> model;
};

// A job of the request in the given state, not run by any center.
std::shared_ptr<Job> jobIn(Job::State state) {
    auto job = Job::create({.action = WheelAction::convert(FileFormat::mp3),
                            .download = DownloadRequest{DownloadLink::parsing(kYouTube), DownloadFormat::mp3,
                                                        FileUrl("/srv/music")}});
    job->setState(state);
    return job;
}

// Showing the defaults saves nothing; the folder reaches the store only with a start.
TEST_F(ModelFixture, FirstShowStartsWithDownloadsMp3AndAnEmptyLink) {
    DownloadModel& model = make();
    EXPECT_EQ(model.folder(), FileUrl(downloads));
    EXPECT_EQ(model.format(), DownloadFormat::mp3);
    EXPECT_TRUE(model.link().isEmpty());
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(model.job());
    EXPECT_TRUE(store->writes().empty());
}

// A stored value counts when it is an absolute path or a file URL; a number, a boolean, an object
// or a relative path falls back to the Downloads folder. The URL case is decoded byte by byte:
// %C3%A9%FF becomes c3 a9 ff, so a name that is not valid UTF-8 is kept. Whether the folder exists
// plays no part in this choice.
TEST(DownloadModelDefaultFolder, OnlyAStoredPathCounts) {
    const fs::path downloads = "/home/ana/Downloads";
    const struct {
        const char* entries;
        const char* folder;
    } cases[] = {
        {R"({})", "/home/ana/Downloads"},
        {R"({"downloadDestination": "/srv/gone"})", "/srv/gone"},
        {R"({"downloadDestination": "file:///srv/caf%C3%A9%FF"})", "/srv/caf\xc3\xa9\xff"},
        {R"({"downloadDestination": 7})", "/home/ana/Downloads"},
        {R"({"downloadDestination": true})", "/home/ana/Downloads"},
        {R"({"downloadDestination": {"data": "L3Ny"}})", "/home/ana/Downloads"},
        {R"({"downloadDestination": "relative/folder"})", "/home/ana/Downloads"},
        {R"({"downloadDestination": ""})", "/home/ana/Downloads"},
    };
    for (const auto& c : cases) {
        const auto store = MemoryKeyValueStore::fromText(c.entries);
        EXPECT_EQ(DownloadModel::defaultFolder(*store, downloads), FileUrl(c.folder)) << c.entries;
    }
}

// The link is checked before the folder: the unsupported link with a missing folder gives the
// link's message, and only a good link gets as far as the folder's. A regular file at the folder's
// path is refused like a missing folder.
TEST_F(ModelFixture, RefusedStartsShowOneMessageAndLeaveTheRestAlone) {
    const fs::path existing = folder("Music");
    const fs::path file = home.write("notes.txt", "");
    const QString linkMessage = DownloadLink::invalidLinkMessage;
    const QString folderMessage = DownloadModel::folderMessage;
    const struct {
        const char* link;
        fs::path folder;
        QString message;
    } cases[] = {
        {"", existing, linkMessage},
        {"   ", existing, linkMessage},
        {"https://vimeo.com/123", existing, linkMessage},
        {"https://vimeo.com/123", home / "gone", linkMessage},
        {kYouTube, home / "gone", folderMessage},
        {kYouTube, file, folderMessage},
    };
    for (const auto& c : cases) {
        // The store begins with a folder that no case chooses, so a refused start that saved its
        // own folder would show up as a write.
        DownloadModel& model = make({{"downloadDestination", (home / "gone").native()}});
        model.setLink(c.link);
        model.setFolder(FileUrl(c.folder));
        model.start();
        EXPECT_EQ(model.error(), c.message) << c.link << " in " << c.folder;
        EXPECT_FALSE(model.job());
        EXPECT_TRUE(store->writes().empty()) << "the remembered folder stays as it was";
        EXPECT_EQ(model.link(), c.link);
    }
    // The center is shared by all the cases, so one check after the loop covers every refused
    // start.
    EXPECT_TRUE(center.center->jobs().empty());
}

// A remembered folder is not checked when the model is made, only at the start, and the refusal
// leaves it in the store.
TEST_F(ModelFixture, ARememberedFolderThatWasDeletedIsShownAndRefusedAtStart) {
    DownloadModel& model = make({{"downloadDestination", (home / "gone").native()}});
    EXPECT_EQ(model.folder(), FileUrl(home / "gone"));
    model.setLink(kYouTube);
    model.start();
    EXPECT_EQ(model.error(), QString(DownloadModel::folderMessage));
    EXPECT_EQ(store->text("downloadDestination"), (home / "gone").native());
}

// The desktop's Downloads folder is made when it is missing (a new account
// may not have one); a folder the user chose, or remembered, is not.
TEST_F(ModelFixture, AMissingDownloadsFolderIsMadeAtStart) {
    // Without this the test would pass on a folder that was there before the start.
    ASSERT_FALSE(fs::exists(downloads));
    DownloadModel& model = make();
    model.setLink(kYouTube);
    model.start();
    EXPECT_FALSE(model.error());
    ASSERT_TRUE(model.job());
    EXPECT_TRUE(fs::is_directory(downloads));
    EXPECT_EQ(store->text("downloadDestination"), downloads.native());

    // The second path lies inside the Downloads folder, which exists by now: only the Downloads
    // folder itself is made, not a folder below it.
    for (const fs::path& chosen : {home / "Chosen", downloads / "Deleted"}) {
        DownloadModel& other = make({{"downloadDestination", chosen.native()}});
        other.setLink(kYouTube);
        other.start();
        EXPECT_EQ(other.error(), QString(DownloadModel::folderMessage)) << chosen;
        EXPECT_FALSE(fs::exists(chosen));
    }
}

// The link is parsed without the white space around it, and the request gets the canonical address
// while the field keeps what was typed. The folder has to be in the store by the time the job
// appears in the center.
TEST_F(ModelFixture, AStartRemembersTheFolderBeforeItSubmitsTheCanonicalLink) {
    DownloadModel& model = make();
    const fs::path music = folder("Music");
    model.setLink(QString(" \t") + kYouTube + "\n");
    model.setFormat(DownloadFormat::mp4);
    model.setFolder(FileUrl(music));
    EXPECT_TRUE(store->writes().empty()) << "choosing a folder writes nothing";
    // Set so that the check after the start proves that a start which succeeds clears an old
    // message.
    model.setError(QStringLiteral("an earlier message"));

    std::optional<std::string> storedWhenSubmitted;
    // Reads the store at the moment the center announces the job. A check after start() would pass
    // in either order of saving and submitting. Only the first signal is recorded.
    QObject::connect(center.center.get(), &JobCenter::jobsChanged, [&] {
        // The placeholder tells a signal that came before the save from no signal at all, which
        // leaves the optional empty.
        if (!storedWhenSubmitted) storedWhenSubmitted = store->text("downloadDestination").value_or("(none)");
    });
    QSignalSpy jobs(&model, &DownloadModel::jobChanged);
    model.start();

    EXPECT_EQ(storedWhenSubmitted, music.native());
    EXPECT_EQ(store->writes(), (std::vector<MemoryKeyValueStore::Write>{{"downloadDestination", music.native()}}));
    EXPECT_FALSE(model.error());
    ASSERT_TRUE(model.job());
    EXPECT_EQ(jobs.count(), 1);
    EXPECT_EQ(center.center->jobs().front(), model.job());
    const auto& request = *model.job()->download();
    EXPECT_EQ(request.link.url, kCanonicalYouTube);
    EXPECT_EQ(request.format, DownloadFormat::mp4);
    EXPECT_EQ(request.folder, FileUrl(music));
    EXPECT_EQ(model.link(), QString(" \t") + kYouTube + "\n") << "the field keeps the text as typed";
}

// A queued or running job locks the form: prefill() then changes neither the fields, the job nor
// the message. With no job, or one that has ended, it replaces the three fields and clears both
// job and message.
TEST_F(ModelFixture, PrefillingIsIgnoredOnlyWhileTheWindowsJobIsQueuedOrRunning) {
    const DownloadRequest request{DownloadLink::parsing("https://www.tiktok.com/@scout2015/video/6718335390845095173"), DownloadFormat::mp4,
                                  FileUrl("/srv/videos")};
    const struct {
        std::optional<Job::State> state;
        bool applied;
    } cases[] = {
        {std::nullopt, true},          {Job::State::queued, false},   {Job::State::running, false},
        {Job::State::succeeded, true}, {Job::State::failed, true},    {Job::State::cancelled, true},
    };
    for (const auto& c : cases) {
        DownloadModel& model = make();
        model.setLink(QStringLiteral("typed"));
        if (c.state) model.setJob(jobIn(*c.state));
        // Set after the job, so that the message is there for prefill() to clear or keep.
        model.setError(QStringLiteral("a message"));
        // Taken before the call, because an applied request drops the model's job.
        const auto job = model.job();
        model.prefill(request);
        const std::string state = c.state ? std::string(Job::rawValue(*c.state)) : "none";
        if (c.applied) {
            EXPECT_EQ(model.link(), QString::fromStdString(request.link.url)) << state;
            EXPECT_EQ(model.format(), DownloadFormat::mp4) << state;
            EXPECT_EQ(model.folder(), FileUrl("/srv/videos")) << state;
            EXPECT_FALSE(model.job()) << state;
            EXPECT_FALSE(model.error()) << state;
        } else {
            EXPECT_EQ(model.link(), QStringLiteral("typed")) << state;
            EXPECT_EQ(model.format(), DownloadFormat::mp3) << state;
            EXPECT_EQ(model.folder(), FileUrl(downloads)) << state;
            EXPECT_EQ(model.job(), job) << state;
            EXPECT_EQ(model.error(), QStringLiteral("a message")) << state;
        }
        // Filling the form does not remember the request's folder, whether the request was applied
        // or ignored.
        EXPECT_TRUE(store->writes().empty()) << state;
    }
}

TEST_F(ModelFixture, EqualAssignmentsAreSilentButTheJobAlwaysSignals) {
    DownloadModel& model = make();
    QSignalSpy link(&model, &DownloadModel::linkChanged);
    QSignalSpy format(&model, &DownloadModel::formatChanged);
    QSignalSpy folder(&model, &DownloadModel::folderChanged);
    QSignalSpy error(&model, &DownloadModel::errorChanged);
    QSignalSpy job(&model, &DownloadModel::jobChanged);

    // The order of the counts in both comparisons: link, format, folder, error, job.
    const auto counts = [&] {
        return std::vector<qsizetype>{link.count(), format.count(), folder.count(), error.count(), job.count()};
    };
    // These are the values the model starts with, so only setJob() signals, even from no job to no
    // job.
    model.setLink(QString());
    model.setFormat(DownloadFormat::mp3);
    model.setFolder(FileUrl(downloads));
    model.setError(std::nullopt);
    model.setJob(nullptr);
    EXPECT_EQ(counts(), (std::vector<qsizetype>{0, 0, 0, 0, 1}));

    model.setLink(QStringLiteral("a"));
    model.setFormat(DownloadFormat::mp4);
    model.setFolder(FileUrl("/srv"));
    model.setError(QStringLiteral("e"));
    const auto same = jobIn(Job::State::succeeded);
    model.setJob(same);
    model.setJob(same);
    // Each field changed once and went from 0 to 1. The job was at 1 and was set twice more, the
    // second time to the same job, which gives 3.
    EXPECT_EQ(counts(), (std::vector<qsizetype>{1, 1, 1, 1, 3}));
}

TEST_F(ModelFixture, CancellingEndsAQueuedJobAtOnceAndARunningOneThroughItsEngine) {
    // One processor: one job runs, the next waits.
    LatchedJobCenter single(1);
    store = std::make_shared<MemoryKeyValueStore>();
    // This model hides the fixture's and is declared after the center it uses, so it is destroyed
    // before it.
    DownloadModel model({.store = *store, .jobs = *single.center, .downloadsFolder = [this] { return home.path(); }});
    model.setLink(kYouTube);
    model.start();
    const auto running = model.job();
    // The model itself takes a second start while a job is active, and job() then returns the
    // newer one. The first is kept in a variable to come back to later.
    model.start();
    const auto queued = model.job();
    // The engine starts a job some time after start() returns, so the states can be compared only
    // after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return single.engine->started() == 1; }));
    ASSERT_EQ(running->state(), Job::State::running);
    ASSERT_EQ(queued->state(), Job::State::queued);

    // Acts on the model's current job, the queued one. No engine holds it, so it ends within the
    // call and its progress jumps to 1.
    model.cancelDownload();
    EXPECT_EQ(queued->state(), Job::State::cancelled) << "at once";
    EXPECT_EQ(queued->progress(), 1.0);

    // Makes the running job current again, since cancelDownload() reaches no other.
    model.setJob(running);
    model.cancelDownload();
    EXPECT_TRUE(running->cancellation()->isCancelled());
    // Here cancelling only sets the request; the job ends when its engine answers it, so the test
    // has to wait.
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(running));
    EXPECT_EQ(running->state(), Job::State::cancelled);
    EXPECT_EQ(single.engine->started(), 1u) << "the cancelled queued job never ran";

    // An ended job is left as it is.
    model.cancelDownload();
    EXPECT_EQ(running->state(), Job::State::cancelled);
}

}  // namespace
}  // namespace tamarindle
