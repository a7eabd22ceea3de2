/*
 * Sets a video's playback speed by slider or preset, with a playing preview. Both controls only
 * call playAtSpeed() on the model, and sync() writes the model's speed back to the label and the
 * slider, so the panel keeps no speed of its own. Position changes take a separate path: they
 * refresh just the time label, through a PacedUpdate, while the other connected signals run the
 * whole sync().
 */
#include "app/editor/panels/SpeedPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/Timecode.h"
#include "app/editor/panels/PacedUpdate.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlaybackPanelState.h"
#include "app/editor/panels/SpeedSlider.h"
#include "app/editor/panels/VideoPreviewArea.h"
#include "core/NumberFormat.h"

namespace tamarindle {

QString SpeedPanel::speedText(double speed) {
    return QString::fromStdString(formatGeneral(speed, 6)) + QStringLiteral("×");
}

SpeedPanel::SpeedPanel(EditorModel& model, QWidget* parent) : PanelFrame(tr("Apply"), parent), model_(&model) {
    // The model's choice of GL drawing is read once, here, so a later change would not reach this
    // preview.
    preview_ = new VideoPreviewArea(model.drawsVideoWithGL(), this);
    // The preview takes the height the window has beyond the panel's.
    content()->addWidget(preview_, 1);
    content()->addSpacing(12);

    auto* speedRow = new QHBoxLayout;
    auto* title = new QLabel(tr("Playback speed"), this);
    QFont medium = title->font();
    medium.setPixelSize(14);
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    speed_ = new QLabel(this);
    speed_->setFont(medium);
    speed_->setTextFormat(Qt::PlainText);
    speedRow->addWidget(title);
    speedRow->addStretch();
    speedRow->addWidget(speed_);
    content()->addLayout(speedRow);
    content()->addSpacing(8);

    slider_ = new SpeedSlider(this);
    content()->addWidget(slider_);
    content()->addSpacing(8);

    presetBlock_ = new QWidget(this);
    auto* grid = new QGridLayout(presetBlock_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    int index = 0;
    for (const double preset : presets) {
        auto* button = new QPushButton(speedText(preset), presetBlock_);
        button->setAutoDefault(false);
        // Fills the grid three to a row: index 4 lands in row 1, column 1, counted from zero.
        grid->addWidget(button, index / 3, index % 3);
        // The preset is captured by value, as the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, preset] {
            if (model_) model_->playAtSpeed(preset);
        });
        presetButtons_.push_back(button);
        ++index;
    }
    content()->addWidget(presetBlock_);
    content()->addSpacing(12);

    transport_ = new QWidget(this);
    auto* row = new QHBoxLayout(transport_);
    row->setContentsMargins(0, 0, 0, 0);
    play_ = symbolButton("play.fill", tr("Play Preview"), tr("Play Preview"), transport_);
    time_ = timeLabel(12, transport_);
    row->addWidget(play_);
    row->addStretch();
    row->addWidget(time_);
    content()->addWidget(transport_);
    finishContent();

    slider_->setOnChange([this](double speed) {
        if (model_) model_->playAtSpeed(speed);
    });
    connect(play_, &QPushButton::clicked, this, [this] {
        if (model_) model_->togglePlayback();
    });
    applyAndCancelThrough(model);

    // positionChanged is left out of this list, since it would run the whole pass on every player
    // tick.
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::playerChanged, &EditorModel::playingChanged,
                         &EditorModel::errorChanged, &EditorModel::mediaChanged, &EditorModel::optionsChanged})
        connect(&model, changed, this, &SpeedPanel::sync);
    // Every player tick moves the position: only the time follows it.
    pacedTime_ = new PacedUpdate(this, [this] { time_->setText(positionText()); });
    connect(&model, &EditorModel::positionChanged, pacedTime_, &PacedUpdate::request);
    // Comes last because sync() uses the widgets made above and pacedTime_, which has no value
    // before the line that creates it.
    sync();
}

QString SpeedPanel::positionText() const {
    if (!model_) return {};
    // Counts as 0 until the model has media, so the label can be filled before a load ends.
    const double duration = model_->media() ? model_->media()->duration : 0;
    return formatTimecode(model_->position()) + QStringLiteral(" / ") + formatTimecode(duration);
}

void SpeedPanel::sync() {
    if (!model_) return;
    const auto state = PlaybackPanelState::of(*model_);
    // The preview gets a player only when the state shows video: while loading it is given null,
    // even if the model already has a player.
    preview_->sync(state.showsVideo ? model_->player() : nullptr, model_->loading(), model_->loadFailed());
    const double speed = model_->options().speed;
    speed_->setText(speedText(speed));
    slider_->setSpeed(speed);
    // The slider, the presets and the transport share one flag, which a failed load clears. The
    // primary button has its own, which depends on loading and on the error instead.
    slider_->setEnabled(state.controlsEnabled);
    presetBlock_->setEnabled(state.controlsEnabled);
    transport_->setEnabled(state.controlsEnabled);
    state.showOn(play_);
    // The text also holds the duration, which can change with the media while the position stays
    // put, so the time is requested here as well.
    pacedTime_->request();
    setError(model_->error());
    primaryButton()->setEnabled(state.applyEnabled);
}

}  // namespace tamarindle
