#include <algorithm>
#include <cmath>

#include "app/editor/EditorModel.h"

namespace tamarindle {

namespace {

// How close to the trim end Play counts as being at the end, seconds.
constexpr double kEndSlack = 0.001;
// A frame's time is its stamp rounded up to the microsecond.
constexpr double kFrameTimeSlack = 0.000001;

}  // namespace

void EditorModel::seek(double time, bool resume) {
    assertMainThread();
    if (isStillFrameTool()) {
        loadFrame(time);
        return;
    }
    setPosition(time);
    const auto generation = ++seekGeneration_;
    seeking_ = true;
    pausePlayer();
    setPlaying(false);
    if (!player_) {
        seeking_ = false;
        return;
    }
    player_->seek(time, onMainThread<bool>([generation, resume](EditorModel* model, bool finished) {
        if (!model || model->seekGeneration_ != generation) return;
        model->seeking_ = false;
        if (!finished || !resume) return;
        if (model->player_) model->player_->play(model->playbackRate());
        model->setPlaying(true);
    }));
}

void EditorModel::tick(double time) {
    assertMainThread();
    if (seeking_ || isStillFrameTool()) return;
    if (std::isfinite(time)) setPosition(time);
    const bool stopsAtEnd =
        tool_ == ToolKind::trimAudio || tool_ == ToolKind::trimVideo || tool_ == ToolKind::changeVideoSpeed;
    if (playing_ && stopsAtEnd && options_.end <= time) {
        pausePlayer();
        setPlaying(false);
        // The playhead rests exactly on the trim end.
        seek(options_.end, false);
    }
}

void EditorModel::togglePlayback() {
    assertMainThread();
    if (!player_) return;
    if (playing_) {
        player_->pause();
        setPlaying(false);
    } else if (position_ < options_.start || position_ >= options_.end - kEndSlack) {
        seek(options_.start, true);
    } else {
        player_->play(playbackRate());
        setPlaying(true);
    }
}

void EditorModel::step(double seconds) {
    assertMainThread();
    stepTo(position_ + seconds);
}

void EditorModel::stepFrames(int frames) {
    assertMainThread();
    if (media_ && !media_->frameTicks.empty()) {
        // A still shows the frame at or after the playhead, the player the
        // one at or before it.
        double shown = position_;
        if (!isStillFrameTool())
            if (const std::int64_t next = media_->frameAtSeek(position_);
                next > 0 && media_->frameTime(next) > position_ + kFrameTimeSlack)
                shown = media_->frameTime(next - 1);
        stepTo(media_->steppedFrameTime(shown, frames));
    } else {
        step(frames / (media_ && media_->frameRate > 0 ? media_->frameRate : 30.0));
    }
}

void EditorModel::stepTo(double time) {
    pausePlayer();
    setPlaying(false);
    const double upper = options_.end > 0 ? options_.end : duration();
    // The start is applied last, so it wins when the range is empty.
    seek(std::max(options_.start, std::min(time, upper)), false);
}

void EditorModel::seekClamped(double time) {
    assertMainThread();
    pausePlayer();
    setPlaying(false);
    seek(std::max(options_.start, std::min(time, options_.end)), false);
}

void EditorModel::playAtSpeed(double speed) {
    assertMainThread();
    writeOption(&ToolOptions::speed, speed);
    if (options_.end - kEndSlack <= position_) {
        // From the beginning of the file, not the trim start.
        seek(0, true);
        return;
    }
    if (seeking_) return;
    if (player_) player_->play(speed);
    setPlaying(true);
}

}  // namespace tamarindle
