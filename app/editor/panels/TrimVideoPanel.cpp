/*
 * Builds the column of preview, timeline and transport row, then keeps it in step with the editor
 * model. Clicks go to the model, and its change signals come back through sync(), which reads the
 * playback state afresh instead of tracking what changed. Position ticks take a separate path
 * through PacedUpdate, so they rewrite only the time label.
 */
#include "app/editor/panels/TrimVideoPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"
#include "app/editor/Timecode.h"
#include "app/editor/VideoTrimTimeline.h"
#include "app/editor/panels/PacedUpdate.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlaybackPanelState.h"
#include "app/editor/panels/VideoPreviewArea.h"

namespace tamarindle {

TrimVideoPanel::TrimVideoPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Apply"), parent), model_(&model) {
    content()->setContentsMargins(16, 8, 16, 10);

    preview_ = new VideoPreviewArea(model.drawsVideoWithGL(), this);
    // The preview takes the height the window has beyond the panel's.
    content()->addWidget(preview_, 1);
    content()->addSpacing(12);
    timeline_ = new VideoTrimTimeline(model, palette().color(QPalette::Highlight), this);
    content()->addWidget(timeline_);
    content()->addSpacing(8);

    transport_ = new QWidget(this);
    transport_->setFixedHeight(24);
    auto* row = new QHBoxLayout(transport_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    previous_ = symbolButton("backward.frame", tr("Previous frame"), {}, transport_);
    play_ = symbolButton("play.fill", tr("Play Preview"), tr("Play Preview"), transport_);
    next_ = symbolButton("forward.frame", tr("Next frame"), {}, transport_);
    time_ = timeLabel(12, transport_);
    row->addWidget(previous_);
    row->addWidget(play_);
    row->addWidget(next_);
    row->addStretch();
    row->addWidget(time_);
    content()->addWidget(transport_);
    finishContent();

    stepFramesOnClick(previous_, next_, model);
    connect(play_, &QPushButton::clicked, this, [this] {
        if (model_) model_->togglePlayback();
    });
    applyAndCancelThrough(model);

    // The loop deduces one member pointer type from the list, so a signal added here must have the
    // same signature as the others.
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::playerChanged, &EditorModel::playingChanged,
                         &EditorModel::errorChanged})
        connect(&model, changed, this, &TrimVideoPanel::sync);
    // Every player tick moves the position: only the time follows it.
    pacedTime_ = new PacedUpdate(this, [this] { time_->setText(positionText()); });
    connect(&model, &EditorModel::positionChanged, pacedTime_, &PacedUpdate::request);
    // The first fill has to come after pacedTime_ is made, because sync() requests a time update
    // through it.
    sync();
}

QString TrimVideoPanel::positionText() const { return model_ ? formatTimecode(model_->position()) : QString(); }

void TrimVideoPanel::sync() {
    // The QPointer turns null when the model is destroyed; the widgets then keep what they last
    // showed.
    if (!model_) return;
    const auto state = PlaybackPanelState::of(*model_);
    // Without a player the area shows its loading indicator, or black once the load has failed.
    preview_->sync(state.showsVideo ? model_->player() : nullptr, model_->loading(), model_->loadFailed());
    transport_->setEnabled(state.controlsEnabled);
    state.showOn(play_);
    pacedTime_->request();
    setError(model_->error());
    primaryButton()->setEnabled(state.applyEnabled);
}

}  // namespace tamarindle
