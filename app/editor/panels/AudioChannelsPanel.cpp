#include "app/editor/panels/AudioChannelsPanel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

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
    finishContent();
    content()->addStretch();
    applyAndCancelThrough(model);
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::errorChanged})
        connect(&model, changed, this, &AudioChannelsPanel::sync);
    sync();
}

void AudioChannelsPanel::sync() {
    if (!model_) return;
    setError(model_->error());
    primaryButton()->setEnabled(!model_->loading() && !model_->error());
}

}  // namespace tamarindle
