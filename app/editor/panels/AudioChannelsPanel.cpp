/*
 * Offers one or two output channels and tells how many the loaded recording has. The picker writes
 * the choice into the model by itself; the constructor ties the model's loading, error and media
 * signals to sync(), which renews the line of text, the error and the state of the button.
 */
#include "app/editor/panels/AudioChannelsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/panels/ChannelPicker.h"

namespace tamarindle {

AudioChannelsPanel::AudioChannelsPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Apply"), parent), model_(&model) {
    content()->setSpacing(8);
    picker_ = new ChannelPicker(model, tr("Output channels"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(picker_);
    row->addStretch();
    content()->addLayout(row);
    current_ = EditorTheme::secondaryLabel(12, this);
    current_->setContentsMargins(0, 8, 0, 0);
    content()->addWidget(current_);
    finishContent();
    content()->addStretch();
    applyAndCancelThrough(model);
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::errorChanged, &EditorModel::mediaChanged})
        connect(&model, changed, this, &AudioChannelsPanel::sync);
    sync();
}

void AudioChannelsPanel::sync() {
    if (!model_) return;
    // Without media the count is 0, which picks the last text below, but the label is hidden then.
    const std::int64_t channels = model_->media() ? model_->media()->channels : 0;
    if (channels == 1)
        current_->setText(tr("This recording is mono."));
    else if (channels == 2)
        current_->setText(tr("This recording is stereo."));
    else
        current_->setText(tr("This recording has %n channels.", nullptr, int(channels)));
    current_->setVisible(channels >= 1);
    setError(model_->error());
    // A standing error keeps the button off until a signal brings the panel back here without one.
    primaryButton()->setEnabled(!model_->loading() && !model_->error());
}

}  // namespace tamarindle
