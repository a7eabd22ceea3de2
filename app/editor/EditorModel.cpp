/*
 * Holds the state of one editor window: the files, the tool's options, the previews, the player
 * and the current error. Setters write a field, emit its signal if it changed and, for edits the
 * user can take back, push a step that holds the whole edit state before and after. Undoing goes
 * through restoreState(), which writes the fields directly so that no new step arises. apply()
 * checks the files and options before handing them to the save callback, and close() stops pending
 * work and lets go of the player. Everything here belongs to the main thread.
 */
#include "app/editor/EditorModel.h"

#include <QDir>
#include <QFile>
#include <QScopedValueRollback>
#include <QThread>
#include <QUndoCommand>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/editor/panels/CropMath.h"
#include "app/jobs/Preferences.h"
#include "core/CollageLayout.h"
#include "core/ConversionFailure.h"
#include "core/PreviewWorkspace.h"
#include "engines/media/VideoCropPlan.h"

namespace tamarindle {

namespace {

// Whether the crop tool will encode this video with HEVC, as far as its
// details tell: ProRes outside a QuickTime file, and more than 8 bits per
// sample. (An 8-bit HDR stream goes to HEVC too; the job refuses a crop too
// small for it with the same sentence.)
bool likelyEncodedWithHEVC(const MediaDetails& media, const FileUrl& source) {
    // The extension is compared in lower case, so ProRes in a file ending in .MOV is not counted
    // as HEVC either.
    if (media.codec == "prores") return QString::fromStdString(source.path().extension().string()).toLower() != ".mov";
    const QString format = QString::fromStdString(media.pixelFormat);
    for (const char* depth : {"10", "12", "14", "16"})
        if (format.contains(QLatin1String(depth))) return true;
    return false;
}

}  // namespace

// One change of the options or the split rows, holding the state before and
// after it. The changes of one gesture merge into the first: a drag is one
// step, and one that ends where it began is none. What the change brings
// later (a detected range) is taken into its state after.
class EditOptionsCommand : public QUndoCommand {
public:
    EditOptionsCommand(EditorModel* model, EditorModel::EditState before, EditorModel::EditState after,
                       std::int64_t gesture, std::int64_t serial)
        : QUndoCommand(EditorModel::tr("Edit Options")),
          model_(model),
          before_(std::move(before)),
          after_(std::move(after)),
          gesture_(gesture),
          serial_(serial) {}

    std::int64_t serial() const { return serial_; }
    const EditorModel* model() const { return model_; }
    // Only the state after is replaced; undo still returns to where the step began.
    void amend(EditorModel::EditState after) { after_ = std::move(after); }

    // Qt tries to merge only commands with the same id other than -1. A change outside a gesture
    // therefore stays a step of its own, while mergeWith() tells one gesture from another.
    int id() const override { return gesture_ ? 1 : -1; }
    // Called on the step already on the stack, with the newer one. A drag from 2 over 3 to 5 ends
    // as one step from 2 to 5; back at 2 it becomes obsolete and Qt removes it. The merged step
    // keeps its own serial, so a number taken at the gesture's first change still names it.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = dynamic_cast<const EditOptionsCommand*>(other);
        if (!next || next->gesture_ != gesture_ || next->model_ != model_) return false;
        after_ = next->after_;
        setObsolete(after_.sameEdits(before_));
        return true;
    }

    void undo() override {
        if (model_) model_->restoreState(before_);
    }
    void redo() override {
        // push() runs redo() at once, and the model holds the value already.
        if (std::exchange(pushed_, false)) return;
        if (model_) model_->restoreState(after_);
    }

private:
    // The pointer turns null when the model is destroyed, so a stack that outlives it can still
    // run its steps, which then do nothing.
    QPointer<EditorModel> model_;
    const EditorModel::EditState before_;
    EditorModel::EditState after_;
    // The gesture the change belongs to; 0 for none.
    const std::int64_t gesture_;
    const std::int64_t serial_;
    bool pushed_ = true;
};

// One move of a file in the order, undone by the opposite swap.
class MoveItemCommand : public QUndoCommand {
public:
    MoveItemCommand(EditorModel* model, int index, int other)
        : QUndoCommand(EditorModel::tr("Change Order")), model_(model), index_(index), other_(other) {}

    void undo() override {
        if (model_) model_->swapItems(index_, other_);
    }
    void redo() override {
        // Skips the run that push() makes, so the swap must already have been made by then.
        // Afterwards undo and redo can share one call, as swapping the same two places twice
        // restores the order.
        if (std::exchange(pushed_, false)) return;
        if (model_) model_->swapItems(index_, other_);
    }

private:
    QPointer<EditorModel> model_;
    const int index_;
    const int other_;
    bool pushed_ = true;
};

EditorModel::EditorModel(ToolKind tool, std::vector<FileUrl> urls, Services services, QObject* parent)
    : QObject(parent),
      tool_(tool),
      services_(std::move(services)),
      urls_(std::move(urls)),
      collageShape_(QString::fromStdString(CollagePreferences::standard().shape)),
      cropAspect_(QString::fromUtf8(CropMath::freeform)) {
    assertMainThread();
    // The first file is read without a check elsewhere, as in chooseCover() and
    // mediaRuleMessage().
    if (urls_.empty()) throw std::invalid_argument("An editor needs at least one file.");
    if (!services_.work) throw std::invalid_argument("An editor needs its preview work.");

    auto base = services_.temporaryFolder;
    if (base.empty()) base = QFile::encodeName(QDir::tempPath()).toStdString();
    workspace_ = PreviewWorkspace::create(base);

    // These writes happen while loading and before an undo stack is attached,
    // so opening an editor leaves nothing to undo.
    writeOption(&ToolOptions::strong, preferences().imageStrength() == QLatin1String("Strong"));
    writeOption(&ToolOptions::imageLimit, std::int64_t{preferences().imageLimit()});
    if (tool_ == ToolKind::createCollage) {
        // With no stored layout an empty object is read instead, so both cases take the same path.
        const Json* stored = preferences().store().object(CollagePreferences::defaultsKey);
        const auto layout = CollagePreferences::fromDictionary(stored ? *stored : Json::object());
        setCollageShape(QString::fromStdString(layout.shape));
        writeLayout(layout);
    }

    // The timer is a member that also has a parent. Members are destroyed before QObject deletes
    // its children, and the timer then leaves the parent's list, so it is not deleted twice.
    frameWait_.setParent(this);
    frameWait_.setObjectName(QStringLiteral("frameWait"));
    frameWait_.setSingleShot(true);
    frameWait_.setInterval(70);
    // The wait itself, not up to 5 % more: a step's still waits for it.
    frameWait_.setTimerType(Qt::PreciseTimer);
    connect(&frameWait_, &QTimer::timeout, this, &EditorModel::startFrameTask);
    // A collage of too many images is refused before a preview of each is
    // made, which would take long and much memory for nothing.
    if (tool_ == ToolKind::createCollage && static_cast<std::int64_t>(urls_.size()) > CollageLayout::maximumImages) {
        // Returning from this branch also skips the queued load, so the editor stays open with the
        // error and without previews.
        setError(QString::fromUtf8(CollageLayout::tooManyImages));
        setLoading(false);
        return;
    }
    // Queued, so loading begins only after the constructor has returned and its caller has had the
    // chance to connect signals and set callbacks. Qt drops the call if the model is destroyed
    // first.
    QMetaObject::invokeMethod(this, &EditorModel::load, Qt::QueuedConnection);
}

// close() returns at once when the window has already called it.
EditorModel::~EditorModel() { close(); }

void EditorModel::setUndoStack(QUndoStack* stack) {
    assertMainThread();
    undoStack_ = stack;
}

void EditorModel::setOnSave(std::function<void(const std::vector<FileUrl>&, const ToolOptions&)> onSave) {
    assertMainThread();
    onSave_ = std::move(onSave);
}

void EditorModel::setOnCancel(std::function<void()> onCancel) {
    assertMainThread();
    onCancel_ = std::move(onCancel);
}

// The common setter for fields that undo does not cover. The field is written before the signal
// goes out, so slots read the new value, and an equal value emits nothing, which also ends loops
// between a view and the model.
template <typename T>
void EditorModel::assign(T& field, T value, void (EditorModel::*changed)()) {
    assertMainThread();
    if (field == value) return;
    field = std::move(value);
    emit(this->*changed)();
}

void EditorModel::setUrls(std::vector<FileUrl> urls) { assign(urls_, std::move(urls), &EditorModel::urlsChanged); }

void EditorModel::setOptions(ToolOptions options) {
    assertMainThread();
    // The snapshot has to come before the write, or the step would hold the same state on both
    // sides. registerUndo() is called even when nothing changed, since it makes that comparison
    // itself.
    const EditState previous = editState();
    options_ = std::move(options);
    if (!(options_ == previous.options)) emit optionsChanged();
    registerUndo(previous);
}

void EditorModel::setImage(QImage image, std::optional<QSize> displaySize) {
    assertMainThread();
    // The size kept may differ from the image's own: a preview of 1000 × 500 can stand for a
    // picture of 4000 × 2000. A null image gets an invalid size, whatever displaySize says.
    const QSize size = image.isNull() ? QSize() : displaySize.value_or(image.size());
    if (image == image_ && size == imageSize_) return;
    image_ = std::move(image);
    imageSize_ = size;
    emit imageChanged();
}

void EditorModel::setCollageImages(QList<QImage> images) {
    assign(collageImages_, std::move(images), &EditorModel::collageImagesChanged);
}
void EditorModel::setCollageShape(QString shape) {
    assertMainThread();
    if (shape == collageShape_) return;
    const EditState previous = editState();
    collageShape_ = std::move(shape);
    emit collageShapeChanged();
    registerUndo(previous);
}
void EditorModel::setCropAspect(QString aspect) {
    assertMainThread();
    if (aspect == cropAspect_) return;
    const EditState previous = editState();
    cropAspect_ = std::move(aspect);
    emit cropAspectChanged();
    registerUndo(previous);
}
void EditorModel::setCollageSpacingExpanded(bool expanded) {
    assign(collageSpacingExpanded_, expanded, &EditorModel::collageSpacingExpandedChanged);
}
void EditorModel::setCollageOrderExpanded(bool expanded) {
    assign(collageOrderExpanded_, expanded, &EditorModel::collageOrderExpandedChanged);
}
void EditorModel::setWaveform(std::vector<double> waveform) {
    assign(waveform_, std::move(waveform), &EditorModel::waveformChanged);
}
void EditorModel::setTimelineImages(QList<QImage> images) {
    assign(timelineImages_, std::move(images), &EditorModel::timelineImagesChanged);
}
void EditorModel::setMedia(std::optional<MediaDetails> media) {
    assign(media_, std::move(media), &EditorModel::mediaChanged);
}
void EditorModel::setLoading(bool loading) { assign(loading_, loading, &EditorModel::loadingChanged); }
void EditorModel::setError(std::optional<QString> error) { setError(std::move(error), false); }

// The mark says whether the present error came from a frame. Clearing the error clears the mark as
// well, and the same text from a different origin still counts as a change and is announced.
void EditorModel::setError(std::optional<QString> error, bool fromFrame) {
    assertMainThread();
    // Both are read by whoever the change is told to.
    const bool marked = std::exchange(frameFailed_, fromFrame && error.has_value());
    if (error_ == error && marked == frameFailed_) return;
    error_ = std::move(error);
    emit errorChanged();
}
void EditorModel::setPosition(double position) { assign(position_, position, &EditorModel::positionChanged); }
void EditorModel::setPlaying(bool playing) { assign(playing_, playing, &EditorModel::playingChanged); }
void EditorModel::setSplitText(QString text) { assign(splitText_, std::move(text), &EditorModel::splitTextChanged); }
void EditorModel::setSplitRows(QStringList rows) {
    assertMainThread();
    if (rows == splitRows_) return;
    const EditState previous = editState();
    splitRows_ = std::move(rows);
    emit splitRowsChanged();
    registerUndo(previous);
}
void EditorModel::setEqualClips(int count) { assign(equalClips_, count, &EditorModel::equalClipsChanged); }
void EditorModel::setPlayer(std::shared_ptr<PlayerPort> player) {
    assign(player_, std::move(player), &EditorModel::playerChanged);
}
void EditorModel::setFrameLoading(bool loading) {
    assign(frameLoading_, loading, &EditorModel::frameLoadingChanged);
}
void EditorModel::setCoverPreview(QImage preview) {
    assign(coverPreview_, std::move(preview), &EditorModel::coverPreviewChanged);
}
void EditorModel::setCoverLoading(bool loading) {
    assign(coverLoading_, loading, &EditorModel::coverLoadingChanged);
}
void EditorModel::setDetectingSilence(bool detecting) {
    assign(detectingSilence_, detecting, &EditorModel::detectingSilenceChanged);
}

void EditorModel::setManualStart(double seconds) {
    assertMainThread();
    manualStart_ = seconds;
}

void EditorModel::setManualEnd(double seconds) {
    assertMainThread();
    manualEnd_ = seconds;
}

void EditorModel::registerUndo(const EditState& previous) {
    // No step is made while loading, inside a group of writes that is recorded as a whole, for a
    // write that changed no edit, or without a stack. editState() already is the state after the
    // write.
    if (loading_ || joiningStep_ || editState().sameEdits(previous) || !undoStack_) return;
    // Qt puts a step pushed while the stack runs an undo or redo above the
    // step being undone, which breaks the history: whatever reacts to an
    // undo by writing the options must do it in a queued call.
    Q_ASSERT_X(!restoringOptions_, "EditorModel", "options written while an undo step runs");
    // In builds without assertions the write stays but its step is dropped, which keeps the
    // history in order.
    if (restoringOptions_) return;
    // The stack takes ownership of the command and may merge it into the one below at once,
    // deleting this one.
    undoStack_->push(new EditOptionsCommand(this, previous, editState(), gesture_, ++stepSerial_));
}

// The serial of the last step done, or 0 if there is none, if it is not an options step or if it
// belongs to another model on the same stack. index() counts the steps done, so that step is at
// index() - 1.
std::int64_t EditorModel::currentStep() const {
    if (!undoStack_ || undoStack_->index() == 0) return 0;
    const auto* step = dynamic_cast<const EditOptionsCommand*>(undoStack_->command(undoStack_->index() - 1));
    return step && step->model() == this ? step->serial() : 0;
}

// Writes options that arrive later than the edit that caused them. If that edit is still the last
// step, the result joins it and one undo takes back both. If other steps have come or gone since,
// the write becomes a step of its own. With step 0 it is made without any step.
void EditorModel::writeIntoStep(std::int64_t step, ToolOptions options) {
    const bool joins = step != 0 && currentStep() == step;
    if (step != 0 && !joins) {
        setOptions(std::move(options));
        return;
    }
    {
        // Keeps registerUndo() from pushing a step during the write; the flag returns to its
        // earlier value even if a slot throws.
        QScopedValueRollback joining(joiningStep_, true);
        setOptions(std::move(options));
    }
    if (!joins) return;
    // The stack holds its steps as const; the step is this model's own.
    auto* command = const_cast<QUndoCommand*>(undoStack_->command(undoStack_->index() - 1));
    // The static_cast holds because currentStep() has already found an EditOptionsCommand of this
    // model at this place.
    static_cast<EditOptionsCommand*>(command)->amend(editState());
}

void EditorModel::registerMoveUndo(int index, int other) {
    if (loading_ || !undoStack_) return;
    Q_ASSERT_X(!restoringOptions_, "EditorModel", "order changed while an undo step runs");
    undoStack_->push(new MoveItemCommand(this, index, other));
}

void EditorModel::beginOptionsGesture() {
    assertMainThread();
    // Only the outermost call starts a gesture, so begin, begin, end, end counts as one. A new
    // number each time keeps two drags in a row from merging into a single step.
    if (gestureDepth_++ == 0) gesture_ = ++gestureSerial_;
}

void EditorModel::endOptionsGesture() {
    assertMainThread();
    // An end without a begin is ignored; a negative depth would keep the next gesture from
    // starting.
    if (gestureDepth_ == 0) return;
    if (--gestureDepth_ == 0) gesture_ = 0;
}

// The setters called by `writes` push nothing themselves; one step from the state before to the
// state after is registered at the end. Inside another such call this one registers nothing either
// and leaves it to the outer one. If `writes` throws, no step is made.
void EditorModel::editAsOneStep(const std::function<void()>& writes) {
    assertMainThread();
    const EditState previous = editState();
    {
        QScopedValueRollback joining(joiningStep_, true);
        writes();
    }
    registerUndo(previous);
}

void EditorModel::restoreState(const EditState& state) {
    assertMainThread();
    // While this is set, registerUndo() refuses new steps, which catches slots that write options
    // in answer to the signals below.
    QScopedValueRollback restoring(restoringOptions_, true);
    // With automatic trimming off the range shown is the one chosen by hand.
    const bool automatic = state.options.automaticTrim;
    // With automatic trimming on, the options hold the detected range, so the one chosen by hand
    // has to come from the state's own fields.
    manualStart_ = automatic ? state.manualStart : state.options.start;
    manualEnd_ = automatic ? state.manualEnd : state.options.end;
    const bool optionsDiffer = !(options_ == state.options);
    const bool rowsDiffer = splitRows_ != state.splitRows;
    const bool shapeDiffers = collageShape_ != state.collageShape;
    const bool aspectDiffers = cropAspect_ != state.cropAspect;
    // All four fields are written before the first signal, so a slot that reads several of them
    // never sees a mix of two states. The differences were worked out above, while the old values
    // were still there.
    options_ = state.options;
    splitRows_ = state.splitRows;
    collageShape_ = state.collageShape;
    cropAspect_ = state.cropAspect;
    if (shapeDiffers) emit collageShapeChanged();
    if (aspectDiffers) emit cropAspectChanged();
    if (optionsDiffer) emit optionsChanged();
    if (rowsDiffer) emit splitRowsChanged();
}

void EditorModel::apply() {
    assertMainThread();
    // The old message goes first, so a refusal below is announced again even when its text is the
    // same.
    setError(std::nullopt);
    if (closed_ || loading_ || coverLoading_) return;
    if (!loadedSelection_) {
        setError(tr("Wait for the file preview to load before applying changes."));
        return;
    }
    try {
        // A mismatch is reported by an exception, which the handler below turns into the editor's
        // message.
        loadedSelection_->verify(paths(urls_));
        if (options_.cover) {
            // A cover in the options without a recorded selection cannot be compared, so it is
            // treated like a changed file.
            if (!coverSelection_) throw ConversionFailure::changedSource();
            coverSelection_->verify({options_.cover->path()});
        }
    } catch (...) {
        setError(describe(std::current_exception()));
        return;
    }
    if (auto refusal = mediaRuleMessage()) {
        setError(std::move(refusal));
        return;
    }
    if (tool_ == ToolKind::videoSnapshots && options_.times.empty()) {
        setError(tr("Select at least one frame."));
        return;
    }
    if (tool_ == ToolKind::splitVideo) {
        if (splitRows_.isEmpty()) {
            setError(tr("Add at least one split."));
            return;
        }
        if (auto message = splitValidationMessage()) {
            setError(std::move(message));
            return;
        }
        // Parsed only after the rows have passed validation. They may stand in any order on
        // screen, so the times are sorted before they go into the options.
        auto times = parseSplitTimes();
        std::sort(times.begin(), times.end());
        writeOption(&ToolOptions::times, std::move(times));
    }
    pausePlayer();
    // The window's callback closes the window, which may release the model.
    if (auto onSave = onSave_) onSave(std::vector<FileUrl>(urls_), ToolOptions(options_));
}

// Refusals that depend on the file's details; while those are missing nothing is refused here.
std::optional<QString> EditorModel::mediaRuleMessage() const {
    if (!media_) return std::nullopt;
    switch (tool_) {
    case ToolKind::trimVideo: {
        // Any range one frame long holds a frame, wherever it starts.
        const double end = options_.end > 0 ? options_.end : media_->duration;
        // At 25 frames a second one frame lasts 0.04 s: 1.00 to 1.03 is refused and 1.00 to 1.04
        // passes, with 1e-9 absorbing rounding. An end of 0 means the end of the file, and a frame
        // rate of 0 skips the rule.
        if (media_->frameRate > 0 && end - options_.start < 1 / media_->frameRate - 1e-9)
            return tr("This range is shorter than one video frame. Choose a longer range.");
        return std::nullopt;
    }
    case ToolKind::audioChannels:
        // Only mono and stereo have a message; an equal count of, say, 6 channels is let through.
        if (media_->channels == options_.channels && (options_.channels == 1 || options_.channels == 2))
            return options_.channels == 1 ? tr("This recording is already mono. Choose Stereo to change it.")
                                          : tr("This recording is already stereo. Choose Mono to change it.");
        return std::nullopt;
    case ToolKind::cropVideo:
        // Called only for the exception it throws when the crop does not work out; the rectangle
        // itself is not used.
        try {
            VideoCropPlan::pixelRect(media_->width, media_->height, options_.crop,
                                     VideoCropPlan::minimumSide(likelyEncodedWithHEVC(*media_, urls_.front())));
        } catch (const ConversionFailure& failure) {
            return QString::fromStdString(failure.errorDescription());
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

void EditorModel::close() {
    assertMainThread();
    if (closed_) return;
    // Set before the rest, so that a second call, such as the destructor's, does nothing.
    closed_ = true;
    saveCollagePreferences();
    // Raising the counters puts the numbers carried by pending work out of date, such as the one
    // chooseCover() hands to its queued call.
    ++coverGeneration_;
    ++silenceGeneration_;
    ++frameSerial_;
    frameWait_.stop();
    pendingFrame_.reset();
    ++generation_;
    ++seekGeneration_;
    seeking_ = false;
    if (player_) {
        player_->pause();
        // The observer is removed while the player is still held; setPlayer(nullptr) below gives
        // up this model's reference.
        if (timer_) player_->removePeriodicObserver(*timer_);
    }
    timer_.reset();
    setPlayer(nullptr);
    workspace_->close();
    services_.work->close();
}

void EditorModel::writeLayout(const CollagePreferences& layout) {
    // The layout is applied to a copy, so its several options arrive in one write with one signal
    // and one undo step.
    ToolOptions options = options_;
    layout.apply(options);
    setOptions(std::move(options));
}

void EditorModel::resetCollageLayout() {
    assertMainThread();
    const auto& standard = CollagePreferences::standard();
    // Shape and options are two writes and would otherwise need two undos.
    editAsOneStep([&] {
        setCollageShape(QString::fromStdString(standard.shape));
        writeLayout(standard);
    });
}

// An argument left out keeps its present value: the layout is read from the options first, then
// the given shape or width replaces that part.
void EditorModel::updateCollageLayout(std::optional<QString> shape, std::optional<std::int64_t> width) {
    assertMainThread();
    auto layout = CollagePreferences::fromOptions(options_, shape.value_or(collageShape_).toStdString());
    if (width) layout.width = *width;
    editAsOneStep([&] {
        setCollageShape(QString::fromStdString(layout.shape));
        writeLayout(layout);
    });
}

std::optional<QString> EditorModel::collageValidationMessage() const {
    assertMainThread();
    try {
        // The frames are worked out only to see whether that fails; the failure's text is the
        // message.
        CollageLayout::frames(static_cast<std::int64_t>(urls_.size()), options_);
        return std::nullopt;
    } catch (const ConversionFailure& failure) {
        return QString::fromStdString(failure.errorDescription());
    }
}

void EditorModel::saveCollagePreferences() {
    assertMainThread();
    // close() calls this for every tool, and only a collage has a layout to keep.
    if (tool_ != ToolKind::createCollage) return;
    const auto layout = CollagePreferences::fromOptions(options_, collageShape_.toStdString());
    preferences().store().setObject(CollagePreferences::defaultsKey, layout.dictionary());
}

void EditorModel::chooseCover() {
    assertMainThread();
    if (!services_.chooseCover) return;
    // The chooser is modal: the window may close while it is open.
    QPointer<EditorModel> self(this);
    const auto chosen = services_.chooseCover(urls_.front().path().parent_path());
    if (!self || !chosen) return;
    // Taken only after a file was chosen, so cancelling the chooser leaves an earlier cover and
    // its loading alone.
    const auto generation = ++coverGeneration_;
    setCoverLoading(true);
    setError(std::nullopt);
    workspace_->cancel("cover");
    // The number travels with the call so that a later choice can be told from this one. With
    // `this` as context, Qt drops the call if the model is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, file = *chosen, generation] { loadCoverPreview(file, generation); }, Qt::QueuedConnection);
}

void EditorModel::pausePlayer() {
    if (player_) player_->pause();
}

double EditorModel::playbackRate() const { return tool_ == ToolKind::changeVideoSpeed ? options_.speed : 1.0; }

bool EditorModel::isStillFrameTool() const {
    return tool_ == ToolKind::videoSnapshots || tool_ == ToolKind::splitVideo || tool_ == ToolKind::cropVideo;
}

double EditorModel::duration() const { return media_ ? media_->duration : 0; }

Preferences& EditorModel::preferences() const {
    return services_.preferences ? *services_.preferences : Preferences::shared();
}

void EditorModel::assertMainThread() {
    // Checked only in builds with assertions; elsewhere the call does nothing.
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "EditorModel",
               "used off the main thread");
}

QString EditorModel::describe(std::exception_ptr error) {
    // Any exception is first brought into the one failure type, so callers can pass whatever they
    // caught.
    const ConversionFailure failure = ConversionFailure::initFromError(error);
    // The engine's text speaks of a conversion; in an editor the file was
    // read for its previews, and only opening it again reads it anew.
    if (failure.kind() == ConversionFailure::Kind::changedSource)
        return tr("The file changed on disk. Close this editor and open it again.");
    return QString::fromStdString(failure.errorDescription());
}

std::vector<std::filesystem::path> EditorModel::paths(const std::vector<FileUrl>& urls) {
    std::vector<std::filesystem::path> result;
    result.reserve(urls.size());
    for (const auto& url : urls) result.push_back(url.path());
    return result;
}

}  // namespace tamarindle
