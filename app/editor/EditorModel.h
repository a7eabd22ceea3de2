#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUndoStack>

#include "app/editor/BackgroundEditorWork.h"
#include "app/editor/EditorPlayer.h"
#include "app/editor/EditorWork.h"
#include "app/editor/PlayerPort.h"
#include "app/editor/StillImageChooser.h"
#include "core/CollagePreferences.h"
#include "core/DragSelection.h"
#include "core/FileUrl.h"
#include "core/MediaDetails.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"

namespace tamarindle {

class Preferences;
class PreviewRequest;
class PreviewWorkspace;

// The state of one tool editor window, shared by its panels: the tool, its
// files, the options being edited with their undo steps, everything the
// previews show, the player, and the counters that keep late background
// results from touching a window that has moved on.
//
// Lives on the main thread; every operation asserts it. Each published field
// has a signal that fires only when its value really changes. Preview work
// runs off the main thread through EditorWork and comes back by queued calls
// that find the model through a QPointer, so a model that is gone receives
// nothing.
class EditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<FileUrl> urls READ urls WRITE setUrls NOTIFY urlsChanged)
    Q_PROPERTY(ToolOptions options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(QList<QImage> collageImages READ collageImages WRITE setCollageImages NOTIFY collageImagesChanged)
    Q_PROPERTY(QString collageShape READ collageShape WRITE setCollageShape NOTIFY collageShapeChanged)
    Q_PROPERTY(QString cropAspect READ cropAspect WRITE setCropAspect NOTIFY cropAspectChanged)
    Q_PROPERTY(bool collageSpacingExpanded READ collageSpacingExpanded WRITE setCollageSpacingExpanded NOTIFY
                   collageSpacingExpandedChanged)
    Q_PROPERTY(bool collageOrderExpanded READ collageOrderExpanded WRITE setCollageOrderExpanded NOTIFY
                   collageOrderExpandedChanged)
    Q_PROPERTY(std::vector<double> waveform READ waveform WRITE setWaveform NOTIFY waveformChanged)
    Q_PROPERTY(QList<QImage> timelineImages READ timelineImages WRITE setTimelineImages NOTIFY timelineImagesChanged)
    Q_PROPERTY(std::optional<MediaDetails> media READ media WRITE setMedia NOTIFY mediaChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    Q_PROPERTY(QString splitText READ splitText WRITE setSplitText NOTIFY splitTextChanged)
    Q_PROPERTY(QStringList splitRows READ splitRows WRITE setSplitRows NOTIFY splitRowsChanged)
    Q_PROPERTY(int equalClips READ equalClips WRITE setEqualClips NOTIFY equalClipsChanged)
    Q_PROPERTY(std::shared_ptr<PlayerPort> player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool frameLoading READ frameLoading WRITE setFrameLoading NOTIFY frameLoadingChanged)
    Q_PROPERTY(QImage coverPreview READ coverPreview WRITE setCoverPreview NOTIFY coverPreviewChanged)
    Q_PROPERTY(bool coverLoading READ coverLoading WRITE setCoverLoading NOTIFY coverLoadingChanged)
    Q_PROPERTY(bool detectingSilence READ detectingSilence WRITE setDetectingSilence NOTIFY detectingSilenceChanged)

public:
    // Lets the user pick one still image, starting in the folder given; none
    // when the user cancels.
    using CoverChooser = std::function<std::optional<FileUrl>(const std::filesystem::path& folder)>;

    // What the model works with besides its tool and files.
    struct Services {
        // The preview work off the main thread (the renderers on the
        // editors' pool); required.
        std::shared_ptr<EditorWork> work = std::make_shared<BackgroundEditorWork>();
        // Makes the player of audio and video tools (libmpv's); none makes
        // no player.
        PlayerFactory makePlayer = EditorPlayer::factory();
        // The codecs that player decodes, as ffprobe names them; asked on
        // the main thread by the load of an editor that plays video, which
        // copies an MKV or WebM file for playback only when it must. None
        // means every codec.
        std::function<std::set<std::string>()> playerCodecs = [] { return EditorPlayer::decodableCodecs(); };
        // Whether that player's picture is drawn by a GL view (libmpv's is).
        bool playerDrawsWithGL = true;
        // The cover image chooser of create video; it opens in the audio
        // file's folder.
        CoverChooser chooseCover = [](const std::filesystem::path& folder) { return chooseStillImage(folder); };
        // The image strength and size limit the options start with, and the
        // store of the collage layout; none means Preferences::shared().
        Preferences* preferences = nullptr;
        // Where the workspace folder goes; empty means QDir::tempPath().
        std::filesystem::path temporaryFolder;
    };

    enum class TrimBound { start, end };

    // Creates the workspace and the starting options and schedules the load
    // on the main thread; it begins once the current work returns, so the
    // window can attach its undo stack and callbacks first. The files are at
    // least one, in the order the tool uses them. Throws
    // std::invalid_argument without files or without work.
    EditorModel(ToolKind tool, std::vector<FileUrl> urls, Services services, QObject* parent = nullptr);
    // Closes the model.
    ~EditorModel() override;

    ToolKind tool() const { return tool_; }
    // The window's undo stack, held weakly; changes of the options and of
    // the split rows become its steps.
    QUndoStack* undoStack() const { return undoStack_; }
    void setUndoStack(QUndoStack* stack);
    const std::shared_ptr<PreviewWorkspace>& workspace() const { return workspace_; }
    bool isClosed() const { return closed_; }
    // Whether the window shows a player's picture drawn by a GL view: the
    // panels make that view with the window, before it first shows.
    bool drawsVideoWithGL() const;

    // Called by apply with the files and the options; set by the window.
    void setOnSave(std::function<void(const std::vector<FileUrl>&, const ToolOptions&)> onSave);
    // The panels call it on Escape; set by the window.
    const std::function<void()>& onCancel() const { return onCancel_; }
    void setOnCancel(std::function<void()> onCancel);

    // The published fields.
    const std::vector<FileUrl>& urls() const { return urls_; }
    const ToolOptions& options() const { return options_; }
    // The main preview picture; none when null.
    const QImage& image() const { return image_; }
    // The size the picture stands for: the source's size in pixels when it
    // was rendered smaller, else the picture's own.
    QSize imageSize() const { return imageSize_; }
    const QList<QImage>& collageImages() const { return collageImages_; }
    // The canvas shape of the collage, which the options carry only as a
    // height.
    const QString& collageShape() const { return collageShape_; }
    // The crop preset the crop controls show, a name of CropMath::presets.
    const QString& cropAspect() const { return cropAspect_; }
    bool collageSpacingExpanded() const { return collageSpacingExpanded_; }
    bool collageOrderExpanded() const { return collageOrderExpanded_; }
    const std::vector<double>& waveform() const { return waveform_; }
    const QList<QImage>& timelineImages() const { return timelineImages_; }
    const std::optional<MediaDetails>& media() const { return media_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    double position() const { return position_; }
    bool playing() const { return playing_; }
    const QString& splitText() const { return splitText_; }
    const QStringList& splitRows() const { return splitRows_; }
    int equalClips() const { return equalClips_; }
    const std::shared_ptr<PlayerPort>& player() const { return player_; }
    bool frameLoading() const { return frameLoading_; }
    // None when null.
    const QImage& coverPreview() const { return coverPreview_; }
    bool coverLoading() const { return coverLoading_; }
    bool detectingSilence() const { return detectingSilence_; }

    void setUrls(std::vector<FileUrl> urls);
    // Stores the options, then registers the change as one undo step.
    void setOptions(ToolOptions options);
    // Stores the options with one field changed, as setOptions does.
    template <typename T>
    void writeOption(T ToolOptions::*field, T value);
    // The display size defaults to the picture's own size.
    void setImage(QImage image, std::optional<QSize> displaySize = std::nullopt);
    void setCollageImages(QList<QImage> images);
    // The shape and the preset are edits as the options are: a change is
    // one undo step, and undo brings them back with the options.
    void setCollageShape(QString shape);
    void setCropAspect(QString aspect);
    void setCollageSpacingExpanded(bool expanded);
    void setCollageOrderExpanded(bool expanded);
    void setWaveform(std::vector<double> waveform);
    void setTimelineImages(QList<QImage> images);
    void setMedia(std::optional<MediaDetails> media);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void setPosition(double position);
    void setPlaying(bool playing);
    void setSplitText(QString text);
    // Stores the rows, then registers the change as one undo step, as
    // setOptions does.
    void setSplitRows(QStringList rows);
    void setEqualClips(int count);
    void setPlayer(std::shared_ptr<PlayerPort> player);
    void setFrameLoading(bool loading);
    void setCoverPreview(QImage preview);
    void setCoverLoading(bool loading);
    void setDetectingSilence(bool detecting);

    // The trim range last chosen by hand, which switching automatic trimming
    // off restores.
    double manualStart() const { return manualStart_; }
    double manualEnd() const { return manualEnd_; }
    void setManualStart(double seconds);
    void setManualEnd(double seconds);

    // Every write of the options or the split rows between these calls
    // becomes one undo step, as a drag of a handle, a selection or a slider
    // does from press to release, or the typing into a field until it is
    // committed; a gesture that ends where it began leaves none. Calls nest;
    // an end without a begin does nothing.
    void beginOptionsGesture();
    void endOptionsGesture();
    // Every write of `writes` (the options, the rows, the shape, the preset)
    // becomes one undo step, none when they change nothing: a preset with
    // the crop it gives, a canvas shape with its height.
    void editAsOneStep(const std::function<void()>& writes);

    // Checks the state, the files, the cover and the tool's own rules, then
    // hands the files and the options to onSave; a refusal goes to error.
    void apply();
    // Ends all work of the window; a second call does nothing.
    void close();

    // Collage layout.
    void resetCollageLayout();
    void updateCollageLayout(std::optional<QString> shape, std::optional<std::int64_t> width);
    std::optional<QString> collageValidationMessage() const;
    void saveCollagePreferences();

    // Lets the user pick the cover picture of create video, then previews it.
    void chooseCover();

    // Still frames of the still-frame tools (crop video, snapshots, split).
    // The end of the video's frames, seconds: the video track's length when
    // the file tells it (or its last frame's stamp does) and the container
    // lasts longer (its audio does), else the media duration.
    double videoEnd() const;
    // The time of the last frame: its own stamp when the frames' stamps are
    // known, else one frame length before videoEnd.
    double lastFrameTime() const;
    void loadFrame(double time);
    // Whether the error shown is the last still's failure: a still made
    // since clears it, and it says nothing about the times chosen.
    bool frameFailed() const { return frameFailed_; }
    // Whether the load of the files ended without previews: nothing can be
    // played, stepped or seen.
    bool loadFailed() const { return !loading_ && !loadedSelection_; }

    // Playback and seeking.
    void seek(double time, bool resume);
    void togglePlayback();
    void step(double seconds);
    // "Previous frame" and "Next frame": `frames` frames on from the one
    // shown, by the frames' own stamps where they are known (a variable
    // frame rate spaces them unevenly), else at the frame rate.
    void stepFrames(int frames);
    void seekClamped(double time);
    void playAtSpeed(double speed);

    // Trim bounds and silence detection. Setting a bound is one undo step,
    // with automatic trimming switched off; the range detectSilence writes,
    // at once or once its detection is done, joins the step of the change
    // that called it.
    void setTrimBound(TrimBound bound, double time);
    void showTrimEdge(TrimBound edge);
    void detectSilence();

    // Split points, snapshot frames and the order of the files.
    // One row read as seconds: spaces and tabs around the number are
    // ignored; none when the rest is not a number as a whole.
    static std::optional<double> parseSplitTime(const QString& row);
    std::vector<double> parseSplitTimes() const;
    std::optional<QString> splitValidationMessage() const;
    bool canAddSplitHere() const;
    void addSplitHere();
    void setEqualSplits();
    // Adds the frame under the playhead to the snapshot frames, in time
    // order, as one undo step. When a time chosen already gives the same
    // frame (the one ffmpeg's seek gives, which the still shows and the
    // snapshot saves), adds nothing and returns that time.
    std::optional<double> addSnapshotFrame();
    // Swaps the file at `index` with its neighbour `offset` away, with their
    // thumbnails; outside loading one undo step "Change Order".
    void moveItem(int index, int offset);

signals:
    void urlsChanged();
    void optionsChanged();
    void imageChanged();
    void collageImagesChanged();
    void collageShapeChanged();
    void cropAspectChanged();
    void collageSpacingExpandedChanged();
    void collageOrderExpandedChanged();
    void waveformChanged();
    void timelineImagesChanged();
    void mediaChanged();
    void loadingChanged();
    void errorChanged();
    void positionChanged();
    void playingChanged();
    void splitTextChanged();
    void splitRowsChanged();
    void equalClipsChanged();
    void playerChanged();
    void frameLoadingChanged();
    void coverPreviewChanged();
    void coverLoadingChanged();
    void detectingSilenceChanged();

private:
    friend class EditOptionsCommand;
    friend class MoveItemCommand;

    // What an undo step restores: the options, the split rows, the choices
    // that the options do not carry (the collage's shape, the crop preset),
    // and the trim range chosen by hand that automatic trimming started from.
    struct EditState {
        ToolOptions options;
        QStringList splitRows;
        QString collageShape;
        QString cropAspect;
        double manualStart = 0;
        double manualEnd = 0;
        // The hand-chosen range is no edit of its own.
        bool sameEdits(const EditState& other) const {
            return options == other.options && splitRows == other.splitRows && collageShape == other.collageShape &&
                   cropAspect == other.cropAspect;
        }
    };
    EditState editState() const {
        return {options_, splitRows_, collageShape_, cropAspect_, manualStart_, manualEnd_};
    }
    // The undo rule, run after every store into the options or the rows.
    void registerUndo(const EditState& previous);
    // An undo or redo step storing a state: registers nothing, since the
    // stack keeps the reverse step itself.
    void restoreState(const EditState& state);
    // The number of the step whose state the model shows (the last one
    // done), 0 when it is none of this model's edit steps.
    std::int64_t currentStep() const;
    // Stores options that follow from the change recorded as `step` (the
    // range of a silence detection): they join that step while it is still
    // the last one done, so one undo takes back the change and all it
    // brought. Without a step (the state was reached by undoing every step)
    // they are stored without one; once other steps followed, they make a
    // step of their own.
    void writeIntoStep(std::int64_t step, ToolOptions options);
    // Stores the error, marked as the last still's failure or not.
    void setError(std::optional<QString> error, bool fromFrame);
    // Whether two times give the same frame of the video.
    bool sameFrame(double time, double other) const;
    // Assigns a published field and signals a real change.
    template <typename T>
    void assign(T& field, T value, void (EditorModel::*changed)());
    void writeLayout(const CollagePreferences& layout);
    // Swaps two files of the order with their thumbnails.
    void swapItems(int index, int other);
    // The refusal of apply by a rule of the tool that the media details
    // show: a video trim shorter than one frame, a channel layout the
    // recording has already, a video crop smaller than its encoder takes.
    std::optional<QString> mediaRuleMessage() const;
    // A move of the order as an undo step, outside loading.
    void registerMoveUndo(int index, int other);
    void pausePlayer();
    double playbackRate() const;
    bool isStillFrameTool() const;
    double duration() const;
    Preferences& preferences() const;

    static void assertMainThread();
    static QString describe(std::exception_ptr error);
    static std::vector<std::filesystem::path> paths(const std::vector<FileUrl>& urls);

    // A function that any thread may call; each call runs `handler` on the
    // main thread, later, with the model (null once it is gone) and the
    // arguments.
    template <typename... Args, typename Handler>
    std::function<void(Args...)> onMainThread(Handler handler);

    void load();
    void applyLoadResult(const DragSelection& selection, const FileUrl& first, const EditorLoadResult& result);
    // Starts the timeline thumbnails of the load of that generation.
    void loadTimeline(const FileUrl& source, double duration, std::int64_t generation);
    // Pauses and moves the playhead to `time`, kept within the trim range.
    void stepTo(double time);
    // Whether a video in this tool's editor plays, rather than showing still
    // frames or only thumbnails.
    bool playsVideo() const;
    void startFrameTask();
    void detectSilenceTask(std::int64_t generation, EditorWork::SilenceInput input);
    void loadCoverPreview(FileUrl file, std::int64_t generation);
    void tick(double time);

    const ToolKind tool_;
    Services services_;
    QPointer<QUndoStack> undoStack_;
    std::function<void(const std::vector<FileUrl>&, const ToolOptions&)> onSave_;
    std::function<void()> onCancel_;

    std::vector<FileUrl> urls_;
    ToolOptions options_;
    QImage image_;
    QSize imageSize_;
    QList<QImage> collageImages_;
    QString collageShape_;
    QString cropAspect_;
    bool collageSpacingExpanded_ = false;
    bool collageOrderExpanded_ = false;
    std::vector<double> waveform_;
    QList<QImage> timelineImages_;
    std::optional<MediaDetails> media_;
    bool loading_ = true;
    std::optional<QString> error_;
    double position_ = 0;
    bool playing_ = false;
    QString splitText_;
    QStringList splitRows_;
    int equalClips_ = 2;
    std::shared_ptr<PlayerPort> player_;
    bool frameLoading_ = false;
    QImage coverPreview_;
    bool coverLoading_ = false;
    bool detectingSilence_ = false;

    // The player's periodic observer.
    std::optional<PlayerPort::ObserverToken> timer_;
    std::int64_t generation_ = 0;
    std::int64_t seekGeneration_ = 0;
    bool seeking_ = false;
    // The pending still frame: the wait before it renders (the child
    // "frameWait"), restarted by each request, and the serial of its task,
    // raised by each request and by close so that a superseded task drops
    // its frame and its failure.
    struct FrameTask {
        double time = 0;
        FileUrl source;
        std::int64_t generation = 0;
        std::int64_t serial = 0;
    };
    QTimer frameWait_;
    std::int64_t frameSerial_ = 0;
    std::optional<FrameTask> pendingFrame_;
    bool frameFailed_ = false;
    std::int64_t coverGeneration_ = 0;
    std::int64_t silenceGeneration_ = 0;
    std::shared_ptr<PreviewWorkspace> workspace_;
    bool closed_ = false;
    // Set while an undo or redo step stores the options.
    bool restoringOptions_ = false;
    // Set while writes join a step rather than register their own.
    bool joiningStep_ = false;
    // The number of the last edit step made.
    std::int64_t stepSerial_ = 0;
    // The step the running silence detection's range joins.
    std::int64_t silenceStep_ = 0;
    // The open gesture (0 for none), its nesting, and the last one's number.
    std::int64_t gesture_ = 0;
    int gestureDepth_ = 0;
    std::int64_t gestureSerial_ = 0;
    std::optional<DragSelection> loadedSelection_;
    std::optional<DragSelection> coverSelection_;
    double manualStart_ = 0;
    double manualEnd_ = 0;
};

template <typename T>
void EditorModel::writeOption(T ToolOptions::*field, T value) {
    ToolOptions options = options_;
    options.*field = std::move(value);
    setOptions(std::move(options));
}

template <typename... Args, typename Handler>
std::function<void(Args...)> EditorModel::onMainThread(Handler handler) {
    return [model = QPointer<EditorModel>(this), handler = std::move(handler)](Args... arguments) {
        // The application object outlives every model; the pointer is read
        // on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, handler, arguments = std::make_tuple(std::move(arguments)...)]() mutable {
                std::apply([&](auto&... values) { handler(model.data(), std::move(values)...); }, arguments);
            },
            Qt::QueuedConnection);
    };
}

}  // namespace tamarindle
