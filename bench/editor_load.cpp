// editor_load TOOL FILE...
//
// Opens a tool editor's model on the files as the program does, with its
// preview work and libmpv's player, and prints when the user first sees
// something and when the load is done:
//   loaded:      the pictures and media facts are shown and the player made;
//   first frame: the player's first frame has been drawn (for a tool that
//                shows still frames, the still: the "loaded" time);
//   thumbnails:  the last timeline thumbnail has come (trim and split);
//   seconds:     all of it,
// all measured from the start of the load, and whether a playback copy was
// made. A software render context stands in for the preview's view. It also
// prints every ffmpeg command line the load ran, quoted for a shell, for
// comparison with bare ffmpeg runs of those lines in the editor's workspace
// folder ("workspace: ..."), which goes when the editor closes. The helpers
// are the build's application folder's, or those of the folder in
// TAMARINDLE_HELPERS.
#include <mpv/render.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorPlayer.h"
#include "app/editor/PreviewRenderer.h"
#include "app/jobs/Preferences.h"
#include "bench/LoggedHelpers.h"
#include "core/NumberFormat.h"
#include "core/PreviewWorkspace.h"
#include "core/WorkerPool.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"

namespace fs = std::filesystem;
using namespace tamarindle;
using namespace tamarindle::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Draws the player's frames into memory, as the preview's view draws them on
// the screen, and notes when the first one was drawn.
class FrameSink {
public:
    explicit FrameSink(std::shared_ptr<MpvPlayer> player) : player_(std::move(player)) {
        char api[] = MPV_RENDER_API_TYPE_SW;
        mpv_render_param parameters[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&context_, player_->handle(), parameters) < 0) {
            context_ = nullptr;
            return;
        }
        mpv_render_context_set_update_callback(
            context_,
            [](void* sink) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [sink] { static_cast<FrameSink*>(sink)->update(); },
                    Qt::QueuedConnection);
            },
            this);
        player_->renderContextCreated();
    }
    ~FrameSink() {
        if (context_) mpv_render_context_free(context_);
    }

    bool started() const { return context_ != nullptr; }
    std::optional<Clock::time_point> firstFrame;

private:
    void update() {
        if (!context_ || firstFrame || !(mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME)) return;
        int size[2] = {640, 360};
        char format[] = "rgb0";
        std::size_t stride = 640 * 4;
        pixels_.resize(stride * 360);
        mpv_render_param parameters[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},          {MPV_RENDER_PARAM_SW_FORMAT, format},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},     {MPV_RENDER_PARAM_SW_POINTER, pixels_.data()},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_render(context_, parameters) >= 0) firstFrame = Clock::now();
    }

    std::shared_ptr<MpvPlayer> player_;
    mpv_render_context* context_ = nullptr;
    std::vector<unsigned char> pixels_;
};

std::string since(Clock::time_point start, Clock::time_point moment) {
    return formatFixed(std::chrono::duration<double>(moment - start).count(), 3);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::signal(SIGCHLD, SIG_DFL);
    QCoreApplication application(argc, argv);
    const auto tool = argc >= 3 ? ToolKind::fromRawValue(argv[1]) : std::nullopt;
    if (!tool) {
        std::fprintf(stderr, "usage: editor_load TOOL FILE...\n");
        return 2;
    }
    std::vector<FileUrl> files;
    for (int i = 2; i < argc; ++i) files.emplace_back(fs::absolute(argv[i]));
    const char* helpers = std::getenv("TAMARINDLE_HELPERS");
    const fs::path helperFolder = helpers ? fs::path(helpers) : fs::path(TAMARINDLE_APP_DIR) / "Contents/Helpers";

    fs::path logFolder;
    int status = 1;
    try {
        logFolder = makeFolder(fs::temp_directory_path(), "editor_load-helpers");
        Preferences preferences(std::make_shared<MemoryKeyValueStore>(),
                                std::make_shared<AutostartEntry>(logFolder / "none", logFolder / "config", "bench"));
        WorkerPool pool(4);
        EditorModel::Services services;
        services.work =
            std::make_shared<BackgroundEditorWork>(PreviewRenderer(loggingHelpers(helperFolder, logFolder)), pool);
        services.preferences = &preferences;
        services.temporaryFolder = fs::temp_directory_path();
        // Libmpv's, drawing nowhere but into the sink, and silent.
        services.makePlayer = EditorPlayer::factory({{"ao", "null"}});

        const auto started = Clock::now();
        EditorModel model(*tool, files, services);
        std::optional<Clock::time_point> loaded;
        std::optional<Clock::time_point> thumbnails;
        std::unique_ptr<FrameSink> sink;
        const bool hasTimeline = *tool == ToolKind::trimVideo || *tool == ToolKind::splitVideo;
        const bool stills = *tool == ToolKind::cropVideo || *tool == ToolKind::splitVideo ||
                            *tool == ToolKind::videoSnapshots;

        const auto finishIfDone = [&] {
            const bool framed = stills || !model.player() || (sink && sink->firstFrame);
            const bool timelineDone =
                !hasTimeline || (model.media() && !(model.media()->duration > 0)) || thumbnails.has_value();
            if ((loaded && framed && timelineDone) || model.error()) application.quit();
        };
        QObject::connect(&model, &EditorModel::loadingChanged, [&] {
            if (!model.loading()) loaded = Clock::now();
            finishIfDone();
        });
        QObject::connect(&model, &EditorModel::errorChanged, finishIfDone);
        QObject::connect(&model, &EditorModel::playerChanged, [&] {
            auto mpv = std::dynamic_pointer_cast<MpvPlayer>(model.player());
            if (mpv && !stills) sink = std::make_unique<FrameSink>(std::move(mpv));
        });
        QObject::connect(&model, &EditorModel::timelineImagesChanged, [&] {
            const auto& images = model.timelineImages();
            if (!images.isEmpty() &&
                std::none_of(images.begin(), images.end(), [](const QImage& image) { return image.isNull(); }))
                thumbnails = Clock::now();
            finishIfDone();
        });
        // The sink has no signal of its own: its frame is looked for often.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, finishIfDone);
        poll.start(5);
        application.exec();
        const auto ended = Clock::now();

        std::printf("workspace: %s\n", model.workspace()->directory().c_str());
        printCommandLines(logFolder / "ffmpeg.log");
        if (model.error()) {
            std::fprintf(stderr, "editor_load: %s\n", model.error()->toStdString().c_str());
        } else {
            std::string copy = "none";
            for (const auto& entry : fs::directory_iterator(model.workspace()->directory()))
                if (entry.path().filename().string().starts_with("playback-")) copy = entry.path().filename();
            std::printf("playback copy: %s\n", copy.c_str());
            std::printf("loaded: %s\n", since(started, *loaded).c_str());
            if (sink && sink->firstFrame) std::printf("first frame: %s\n", since(started, *sink->firstFrame).c_str());
            else if (stills) std::printf("first frame: %s\n", since(started, *loaded).c_str());
            if (thumbnails) std::printf("thumbnails: %s\n", since(started, *thumbnails).c_str());
            std::printf("seconds: %s\n", since(started, ended).c_str());
            status = 0;
        }
        model.close();
        sink.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "editor_load: %s\n", error.what());
    }
    std::error_code ignored;
    if (!logFolder.empty()) fs::remove_all(logFolder, ignored);
    return status;
}
