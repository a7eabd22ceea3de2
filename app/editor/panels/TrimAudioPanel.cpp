/*
 * Lets the user trim audio by hand or by silence threshold, with the model as the single source of
 * what is shown. The checkbox and slider only write options; the model's signals then come back to
 * optionsChanged, which queues silence detection, and to sync, which refreshes the controls. A
 * change made elsewhere therefore takes the same path as one made here. The rules for what is
 * enabled or visible sit in stateFor, which works on plain values.
 */
#include "app/editor/panels/TrimAudioPanel.h"

#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/editor/VideoTrimTimeline.h"
#include "app/editor/panels/PanelControls.h"
#include "core/NumberFormat.h"

namespace tamarindle {

TrimAudioPanel::State TrimAudioPanel::stateFor(const Inputs& inputs) {
    State state;
    state.showsWaveform = !inputs.loading;
    state.toggleEnabled = !inputs.loading;
    state.thresholdShown = inputs.automaticTrim;
    // Playing waits for loading and detection to end and needs an error-free model. The same
    // button pauses, so this condition governs pausing as well.
    state.playEnabled = !inputs.loading && !inputs.detecting && !inputs.hasError;
    state.applyEnabled = state.playEnabled;
    state.playTitle = inputs.playing ? tr("Pause") : tr("Play Selected Range");
    state.playSymbol = inputs.playing ? "pause.fill" : "play.fill";
    return state;
}

QString TrimAudioPanel::thresholdText(double decibels) {
    // Converting NaN or an infinity to an integer is undefined, so those become 0. The cast drops
    // the fraction toward zero: -42.7 gives -42.
    const auto whole = std::isfinite(decibels) ? static_cast<long long>(decibels) : 0;
    return QString::fromStdString(formatInteger(whole)) + QStringLiteral(" dB");
}

// The seen values start from the model's current options, so building the panel queues no
// detection, and neither does a later change to some other option.
TrimAudioPanel::TrimAudioPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Apply"), parent),
      model_(&model),
      seenAutomatic_(model.options().automaticTrim),
      seenThreshold_(model.options().silenceThreshold) {
    content()->setSpacing(12);

    strip_ = new QStackedWidget(this);
    auto* loading = loadingIndicator(tr("Loading waveform…"), strip_);
    loading->setFixedSize(288, 136);
    // The loading view must be added first, because sync fetches it as page 0.
    strip_->addWidget(loading);
    timeline_ = new VideoTrimTimeline(model, palette().color(QPalette::Highlight), strip_);
    strip_->addWidget(timeline_);
    content()->addWidget(strip_);

    automatic_ = new QCheckBox(tr("Trim silent ends automatically"), this);
    content()->addWidget(automatic_);

    thresholdBlock_ = new QWidget(this);
    auto* block = new QVBoxLayout(thresholdBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Silence threshold"), thresholdBlock_));
    row->addStretch();
    thresholdValue_ = new QLabel(thresholdBlock_);
    row->addWidget(thresholdValue_);
    block->addLayout(row);
    threshold_ = new QSlider(Qt::Horizontal, thresholdBlock_);
    // QSlider clamps to this range, so a stored threshold of -70 puts the handle at -60.
    threshold_->setRange(-60, -20);
    threshold_->setSingleStep(1);
    threshold_->setPageStep(5);
    threshold_->setAccessibleName(tr("Silence threshold in decibels"));
    block->addWidget(threshold_);
    content()->addWidget(thresholdBlock_);

    play_ = symbolButton("play.fill", tr("Play Selected Range"), tr("Play Selected Range"), this);
    content()->addWidget(play_, 0, Qt::AlignLeft);
    finishContent();
    content()->addStretch();

    // The controls only write the options; the detection follows the
    // options, whoever changed them.
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->writeOption(&ToolOptions::automaticTrim, on);
    });
    connect(threshold_, &QSlider::valueChanged, this, [this](int decibels) {
        if (model_) model_->writeOption(&ToolOptions::silenceThreshold, double(decibels));
    });
    connect(play_, &QPushButton::clicked, this, [this] {
        if (model_) model_->togglePlayback();
    });
    applyAndCancelThrough(model);

    // Qt calls directly connected slots in the order of connection, so an option change reaches
    // optionsChanged before sync.
    connect(&model, &EditorModel::optionsChanged, this, &TrimAudioPanel::optionsChanged);
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::detectingSilenceChanged,
                         &EditorModel::errorChanged, &EditorModel::playingChanged, &EditorModel::optionsChanged})
        connect(&model, changed, this, &TrimAudioPanel::sync);
    // Nothing has set the checkbox, the slider or the threshold text so far; this first call fills
    // them from the model.
    sync();
}

bool TrimAudioPanel::showsWaveform() const { return strip_->currentWidget() == timeline_; }

void TrimAudioPanel::optionsChanged() {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    // The signal does not say which option changed, so both values are compared with the last ones
    // seen. Moving the threshold from -40 to -35 goes on to detection; a change to an unrelated
    // option stops here.
    if (options.automaticTrim == seenAutomatic_ && options.silenceThreshold == seenThreshold_) return;
    // Both values are stored before the detection is queued, so a nested call with the same
    // options would return early.
    seenAutomatic_ = options.automaticTrim;
    seenThreshold_ = options.silenceThreshold;
    queueSilenceDetection(this, *model_);
}

void TrimAudioPanel::sync() {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    const State state = stateFor({.loading = model_->loading(),
                                  .detecting = model_->detectingSilence(),
                                  .hasError = model_->error().has_value(),
                                  .automaticTrim = options.automaticTrim,
                                  .playing = model_->playing()});
    strip_->setCurrentWidget(state.showsWaveform ? static_cast<QWidget*>(timeline_) : strip_->widget(0));
    {
        // Without the blockers, setChecked and setValue would emit and write back to the model. A
        // threshold of -42.5, shown by the slider as -42, would then overwrite the stored value
        // just by being displayed.
        const QSignalBlocker quietToggle(automatic_);
        automatic_->setChecked(options.automaticTrim);
        const QSignalBlocker quietSlider(threshold_);
        // During a drag the handle stays under the user's pointer; the text below still follows
        // the model.
        if (!threshold_->isSliderDown()) threshold_->setValue(static_cast<int>(options.silenceThreshold));
    }
    automatic_->setEnabled(state.toggleEnabled);
    thresholdBlock_->setVisible(state.thresholdShown);
    thresholdValue_->setText(thresholdText(options.silenceThreshold));
    play_->setText(state.playTitle);
    play_->setAccessibleName(state.playTitle);
    setSymbol(play_, state.playSymbol);
    play_->setEnabled(state.playEnabled);
    setError(model_->error());
    primaryButton()->setEnabled(state.applyEnabled);
}

}  // namespace tamarindle
