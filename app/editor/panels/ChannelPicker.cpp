/*
 * Shows two joined buttons for the options' channel count and keeps them in step with the model. A
 * click copies the options, changes the count and sets them back; optionsChanged runs sync(),
 * which checks the matching button. The channel count doubles as the button's id in the group, so
 * neither direction needs a table.
 */
#include "app/editor/panels/ChannelPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace tamarindle {

ChannelPicker::ChannelPicker(EditorModel& model, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), model_(&model), group_(new QButtonGroup(this)) {
    setAccessibleName(accessibleName);
    setFixedWidth(108);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const std::pair<QString, int> segments[] = {{tr("Mono"), 1}, {tr("Stereo"), 2}};
    for (const auto& [title, channels] : segments) {
        auto* button = new QPushButton(title, this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        group_->addButton(button, channels);
        row->addWidget(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int channels) {
        if (!model_) return;
        ToolOptions options = model_->options();
        options.channels = channels;
        model_->setOptions(std::move(options));
    });
    connect(&model, &EditorModel::optionsChanged, this, &ChannelPicker::sync);
    sync();
}

QAbstractButton* ChannelPicker::mono() const { return group_->button(1); }
QAbstractButton* ChannelPicker::stereo() const { return group_->button(2); }

void ChannelPicker::sync() {
    if (!model_) return;
    const auto channels = model_->options().channels;
    // Other counts look up id 0, which no button has, so the result is null. Testing before the
    // cast keeps a huge count from wrapping round to 1 or 2.
    if (QAbstractButton* shown = group_->button(channels == 1 || channels == 2 ? int(channels) : 0)) {
        shown->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: let go of it for a moment.
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
    // Exclusive again, or a later click could leave both buttons checked.
    group_->setExclusive(true);
}

}  // namespace tamarindle
