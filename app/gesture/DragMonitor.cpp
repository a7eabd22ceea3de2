#include "app/gesture/DragMonitor.h"

#include <cmath>

#include "app/gesture/WheelGeometry.h"
#include "app/jobs/Preferences.h"
#include "core/FileFormat.h"
#include "core/GeneralPreferences.h"

namespace tamarindle {

namespace {

constexpr int kControl = 1;
constexpr int kShift = 2;

constexpr auto kPollInterval = std::chrono::milliseconds(16);
constexpr auto kReleaseDelay = std::chrono::milliseconds(150);
// How long a wheel that a drag is still over waits for the drop after the
// release: a busy source sends it late.
constexpr int kDropWaitPolls = 180;

}  // namespace

DragMonitor::DragMonitor(std::unique_ptr<DragEnvironment> environment, std::unique_ptr<WheelPanelPort> wheel,
                         Preferences& preferences, Clock& clock, Log& log, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      wheel_(std::move(wheel)),
      preferences_(preferences),
      clock_(clock),
      log_(log) {
    baseline_ = environment_->changeCount();
    // The wheel lives no longer than the monitor, so its hooks may hold it.
    wheel_->setHooks(
        [this](const std::vector<FileUrl>& urls, WheelAction action) {
            if (onDrop_) onDrop_(urls, action);
        },
        [this] { return allowDrop(); });
    wheel_->setMoveOnlyNotice([this] { return moveOnlyNotice(); });
}

DragMonitor::~DragMonitor() {
    if (armed_) environment_->unwatch();
}

void DragMonitor::start() {
    if (armed_) return;
    baseline_ = environment_->changeCount();
    armed_ = environment_->watch([this] { startPolling(); });
    log_.info("gesture", "Drag gesture enabled");
}

void DragMonitor::pause() {
    if (armed_) environment_->unwatch();
    armed_ = false;
    stopPolling();
    wheel_->hide(false);
    log_.info("gesture", "Drag gesture paused");
}

void DragMonitor::startPolling() {
    if (polling_) return;
    polling_ = true;
    schedulePoll(++pollGeneration_);
    tick();
}

void DragMonitor::stopPolling() {
    polling_ = false;
    ++pollGeneration_;
}

void DragMonitor::schedulePoll(std::uint64_t generation) {
    clock_.callAfter(kPollInterval, this, [this, generation] {
        if (!polling_ || generation != pollGeneration_) return;
        tick();
        if (polling_ && generation == pollGeneration_) schedulePoll(generation);
    });
}

int DragMonitor::modeFor(int modifierMask) const {
    return static_cast<int>(
        DragModifiers::role(modifierMask, preferences_.conversionModifier(), preferences_.toolsModifier()));
}

void DragMonitor::cancelPath() {
    wheel_->hide(false);
    lastMode_ = 0;
    baseline_ = environment_->changeCount();
}

void DragMonitor::tick() {
    const DragEnvironment::Pointer pointer = environment_->pointer();
    if (!pointer.buttonDown) {
        cancellation_.update(false, false);
        keys_.buttonUp();
        if (wasDown_) clock_.callAfter(kReleaseDelay, this, [this] { hideAfterRelease(0); });
        wasDown_ = false;
        baseline_ = environment_->changeCount();
        lastMode_ = 0;
        stopPolling();
        return;
    }
    if (environment_->escapeDown()) {
        cancellation_.cancel();
        wasDown_ = true;
        cancelPath();
        return;
    }
    wasDown_ = true;
    keys_.buttonDown(pointer.modifierMask, clock_.now());
    // After Escape nothing opens until the button is released.
    if (cancellation_.isCancelled()) {
        cancelPath();
        return;
    }
    const int mode = modeFor(keys_.mask());
    if (mode == 0) {
        // The baseline stays: pressing the shortcut again in this drag opens
        // the wheel again.
        wheel_->hide(true);
        lastMode_ = 0;
        return;
    }
    if (wheel_->isWindowVisible() && wheel_->isPresented() && mode == lastMode_) return;
    // Keys let go of a moment ago keep a wheel on screen, but open none.
    if (keys_.isLettingGo()) return;
    const std::uint64_t changeCount = environment_->changeCount();
    // No drag has begun since the button went down or the gesture started.
    if (changeCount == baseline_) return;

    const auto urls = draggedFiles(changeCount, pointer.position);
    if (!urls) return;
    std::vector<FileFormat> formats;
    for (const FileUrl& url : *urls)
        if (const auto format = FileFormat::fromUrl(url)) formats.push_back(*format);
    // Every dragged file must be of a known format.
    if (urls->empty() || formats.size() < urls->size()) return closeFileProbe();

    std::vector<std::filesystem::path> paths;
    for (const FileUrl& url : *urls) paths.push_back(url.path());
    std::optional<DragSelection> selection;
    try {
        selection.emplace(paths);
    } catch (const std::exception&) {
        // An unreadable or vanished file fails its stamp one way or another.
        return closeFileProbe();
    }
    std::vector<WheelAction> actions =
        mode == 2 ? WheelAction::toolActions(formats) : WheelAction::conversionActions(formats);
    // A wheel already on screen keeps its list.
    if (actions.empty()) return closeFileProbe();

    lastMode_ = mode;
    presentedMode_ = mode;
    wheel_->show(*selection, std::move(actions), mode == 2, pointer.position);
}

std::optional<std::vector<FileUrl>> DragMonitor::draggedFiles(std::uint64_t changeCount, QPointF point) {
    if (!filesRead_ || filesRead_->changeCount != changeCount)
        filesRead_ = FilesRead{changeCount, environment_->files(), false, QPointF()};
    switch (filesRead_->files.status) {
    case DragEnvironment::Files::Status::files:
        return filesRead_->files.urls;
    case DragEnvironment::Files::Status::none:
        return std::vector<FileUrl>();
    case DragEnvironment::Files::Status::refused:
        break;
    }
    // Only the drag's target may read them: the wheel's window becomes it,
    // unpresented, and the next ticks present it or close it. Until the drag
    // enters it, it follows the pointer, which must be over it.
    if (filesRead_->probing)
        if (auto entered = wheel_->enteredFiles()) return entered;
    const QPointF moved = point - filesRead_->probePoint;
    if (!filesRead_->probing || !wheel_->isWindowVisible() ||
        std::hypot(moved.x(), moved.y()) > wheelGeometry::innerRadius) {
        wheel_->openForFiles(point);
        filesRead_->probing = true;
        filesRead_->probePoint = point;
    }
    return std::nullopt;
}

void DragMonitor::closeFileProbe() {
    if (wheel_->isWindowVisible() && !wheel_->isPresented()) wheel_->hide(false);
}

void DragMonitor::hideAfterRelease(int waited) {
    if (environment_->pointer().buttonDown) return;
    if (wheel_->holdsDrag() && waited < kDropWaitPolls) {
        clock_.callAfter(kPollInterval, this, [this, waited] { hideAfterRelease(waited + 1); });
        return;
    }
    wheel_->hide(true);
}

bool DragMonitor::allowDrop() {
    if (environment_->escapeDown()) {
        cancellation_.cancel();
        wheel_->hide(false);
    }
    // The drop comes once the button is up, when the keys may be up as well:
    // the keys that count are those held while the button was down.
    const DragEnvironment::Pointer pointer = environment_->pointer();
    if (pointer.buttonDown) keys_.buttonDown(pointer.modifierMask, clock_.now());
    const int mode = modeFor(keys_.mask());
    return wheel_->isWindowVisible() && wheel_->isPresented() && !cancellation_.isCancelled() && mode != 0 &&
           mode == presentedMode_;
}

QString DragMonitor::moveOnlyNotice() {
    const std::uint64_t changeCount = environment_->changeCount();
    if (!sourceName_ || sourceName_->first != changeCount) sourceName_.emplace(changeCount, environment_->sourceName());
    const QString& program = sourceName_->second;
    const int held = environment_->pointer().modifierMask;
    if (!(held & kShift))
        return program.isEmpty() ? tr("The program you drag from only offers to move files.")
                                 : tr("%1 only offers to move files.").arg(program);
    // The held keys are this wheel's shortcut, so the keys to hold instead
    // open it only once chosen for it.
    const QString instead = Preferences::shortcutSymbols((held & ~kShift) | kControl);
    return program.isEmpty() ? tr("The program you drag from only offers to move files. Hold %1 instead (choose it "
                                  "in the Gesture settings).")
                                   .arg(instead)
                             : tr("%1 only offers to move files. Hold %2 instead (choose it in the Gesture "
                                  "settings).")
                                   .arg(program, instead);
}

}  // namespace tamarindle
