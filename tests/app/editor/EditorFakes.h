#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/EditorModel.h"
#include "app/editor/EditorWork.h"
#include "app/editor/PlayerPort.h"
#include "app/jobs/Preferences.h"
#include "core/PreviewWorkspace.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/support/TempDir.h"

// Readable texts in the failures of tests that compare them.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tamarindle::test {

// Preview work that keeps every call for the test to answer, in any order.
struct FakeWork : EditorWork {
    template <typename Input, typename T>
    struct Call {
        std::shared_ptr<PreviewRequest> request;
        Input input;
        Answer<T> answer;
    };
    struct FrameInput {
        std::filesystem::path folder;
        double time;
        FileUrl source;
    };

    void makePreviews(std::shared_ptr<PreviewRequest> request, PreviewInput input,
                      Answer<EditorLoadResult> answer) override {
        loads.push_back({std::move(request), std::move(input), std::move(answer)});
    }
    void renderTimeline(std::shared_ptr<PreviewRequest> request, TimelineInput input, Thumbnail thumbnail,
                        Answer<std::monostate> answer) override {
        timelines.push_back({std::move(request), std::move(input), std::move(answer)});
        thumbnails.push_back(std::move(thumbnail));
    }
    void renderFramePreview(std::shared_ptr<PreviewRequest> request, std::filesystem::path folder, double time,
                            FileUrl source, Answer<std::string> answer) override {
        frames.push_back({std::move(request), {std::move(folder), time, std::move(source)}, std::move(answer)});
    }
    void renderCoverPreview(std::shared_ptr<PreviewRequest> request, FileUrl file,
                            Answer<std::string> answer) override {
        covers.push_back({std::move(request), std::move(file), std::move(answer)});
    }
    void detectSilence(std::shared_ptr<PreviewRequest> request, SilenceInput input,
                       Answer<SoundRange> answer) override {
        silences.push_back({std::move(request), std::move(input), std::move(answer)});
    }

    std::vector<Call<PreviewInput, EditorLoadResult>> loads;
    std::vector<Call<TimelineInput, std::monostate>> timelines;
    // The thumbnail callback of each timeline call.
    std::vector<Thumbnail> thumbnails;
    std::vector<Call<FrameInput, std::string>> frames;
    std::vector<Call<FileUrl, std::string>> covers;
    std::vector<Call<SilenceInput, SoundRange>> silences;
};

// A player whose time the test sets and whose seeks it completes by hand.
struct FakePlayer : PlayerPort {
    struct Seek {
        double time;
        std::function<void(bool)> completion;
    };

    FakePlayer(FileUrl file, ToolKind tool) : file(std::move(file)), tool(tool) {}

    void pause() override { playing = false; }
    void play(double value) override {
        playing = true;
        rate = value;
        ++plays;
    }
    void seek(double seconds, std::function<void(bool)> completion) override {
        playing = false;
        seeks.push_back({seconds, std::move(completion)});
    }
    double currentTime() const override { return time; }
    ObserverToken addPeriodicObserver(double interval, std::function<void(double)> tick) override {
        observerInterval = interval;
        observers[++lastToken] = std::move(tick);
        return lastToken;
    }
    void removePeriodicObserver(ObserverToken token) override { observers.erase(token); }

    // One tick of every observer at the time.
    void tickAt(double seconds) {
        time = seconds;
        for (auto& [token, tick] : std::map(observers)) tick(time);
    }

    FileUrl file;
    ToolKind tool;
    double time = std::numeric_limits<double>::quiet_NaN();
    bool playing = false;
    double rate = 0;
    int plays = 0;
    std::vector<Seek> seeks;
    std::map<ObserverToken, std::function<void(double)>> observers;
    ObserverToken lastToken = 0;
    double observerInterval = 0;
};

// Runs the calls queued for the main thread, and those they queue in turn.
inline void settle() {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

inline std::string pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

inline std::string pngBytes(int width, int height, QColor color = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return pngBytes(image);
}

inline MediaDetails videoDetails(double duration, double frameRate = 25) {
    MediaDetails media;
    media.duration = duration;
    media.width = 1920;
    media.height = 1080;
    media.hasAudio = true;
    media.channels = 2;
    media.frameRate = frameRate;
    return media;
}

// An editor model over fake work and a fake player, with its files in a
// temporary folder, its preferences in memory (or in a settings file) and an
// undo stack attached as the window attaches its own.
class EditorHarness {
public:
    explicit EditorHarness(std::shared_ptr<KeyValueStore> store = std::make_shared<MemoryKeyValueStore>())
        : store_(std::move(store)),
          preferences_(store_, std::make_shared<AutostartEntry>(folder / "none", folder / "config", "Tamarindle")) {
        std::filesystem::create_directory(temporaryFolder());
    }
    ~EditorHarness() { model_.reset(); }

    // A small file of that name in the test's folder.
    FileUrl file(const std::string& name, const std::string& bytes = "x") const {
        return FileUrl(folder.write(name, bytes));
    }

    EditorModel& open(ToolKind tool, const std::vector<std::string>& names) {
        std::vector<FileUrl> urls;
        for (const auto& name : names) urls.push_back(file(name));
        return openFiles(tool, std::move(urls));
    }
    // What a model of this harness works with, also for a model the test
    // makes itself (an editor window's).
    EditorModel::Services services() {
        EditorModel::Services services;
        services.work = realWork ? realWork : work;
        services.makePlayer = realPlayer ? realPlayer : [this](const FileUrl& file, ToolKind tool) {
            players.push_back(std::make_shared<FakePlayer>(file, tool));
            return std::shared_ptr<PlayerPort>(players.back());
        };
        if (!realPlayer) services.playerDrawsWithGL = false;
        if (playerCodecs) services.playerCodecs = playerCodecs;
        services.chooseCover = [this](const std::filesystem::path& folder) {
            coverFolders.push_back(folder);
            return std::exchange(nextCover, std::nullopt);
        };
        services.preferences = &preferences_;
        if (!workspaceInTMPDIR) services.temporaryFolder = temporaryFolder();
        return services;
    }

    EditorModel& openFiles(ToolKind tool, std::vector<FileUrl> urls) {
        model_ = std::make_unique<EditorModel>(tool, std::move(urls), services());
        model_->setUndoStack(&undo);
        model_->setOnSave([this](const std::vector<FileUrl>& urls, const ToolOptions& options) {
            saved.emplace_back(urls, options);
        });
        settle();
        return *model_;
    }

    // Opens the tool and answers its load.
    EditorModel& openLoaded(ToolKind tool, const std::vector<std::string>& names, EditorLoadResult result) {
        auto& opened = open(tool, names);
        EXPECT_EQ(work->loads.size(), 1u);
        work->loads.back().answer(std::move(result));
        settle();
        EXPECT_FALSE(opened.loading());
        return opened;
    }
    EditorModel& openLoadedMedia(ToolKind tool, const std::string& name, MediaDetails media) {
        EditorLoadResult result;
        result.media = media;
        return openLoaded(tool, {name}, std::move(result));
    }

    // The user picks the image of that name as the cover; its preview is
    // then asked for.
    FileUrl chooseCover(const std::string& name) {
        nextCover = file(name);
        const FileUrl chosen = *nextCover;
        model_->chooseCover();
        settle();
        return chosen;
    }

    EditorModel& model() { return *model_; }
    FakePlayer& player() { return *players.at(0); }
    Preferences& preferences() { return preferences_; }
    std::filesystem::path temporaryFolder() const { return folder / "tmp"; }

    // Fires the still-frame wait at once, as if 0.07 s had passed; false when
    // no wait was pending.
    bool fireFrameWait() {
        auto* wait = model_->findChild<QTimer*>(QStringLiteral("frameWait"));
        if (!wait || !wait->isActive()) return false;
        EXPECT_EQ(wait->interval(), 70);
        wait->stop();
        QMetaObject::invokeMethod(wait, "timeout");
        settle();
        return true;
    }

    TempDir folder;
    std::shared_ptr<FakeWork> work = std::make_shared<FakeWork>();
    // In place of the fake work and the fake players, when set.
    std::shared_ptr<EditorWork> realWork;
    PlayerFactory realPlayer;
    // In place of the codecs libmpv decodes, when set.
    std::function<std::set<std::string>()> playerCodecs;
    // The workspace goes where QDir::tempPath() says ($TMPDIR).
    bool workspaceInTMPDIR = false;
    std::vector<std::shared_ptr<FakePlayer>> players;
    std::optional<FileUrl> nextCover;
    // The folder each cover chooser opened in.
    std::vector<std::filesystem::path> coverFolders;
    QUndoStack undo;
    std::vector<std::pair<std::vector<FileUrl>, ToolOptions>> saved;

private:
    std::shared_ptr<KeyValueStore> store_;
    Preferences preferences_;
    std::unique_ptr<EditorModel> model_;
};

}  // namespace tamarindle::test
