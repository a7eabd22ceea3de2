#pragma once

#include <QPointer>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

namespace tamarindle {

class ChannelPicker;

// The audio channels tool's panel: "Mono" or "Stereo" for the written file,
// and "Apply". It shows nothing of the source file. Main thread only.
class AudioChannelsPanel : public PanelFrame {
    Q_OBJECT

public:
    explicit AudioChannelsPanel(EditorModel& model, QWidget* parent = nullptr);

    ChannelPicker* picker() const { return picker_; }

private:
    void sync();

    QPointer<EditorModel> model_;
    ChannelPicker* picker_;
};

}  // namespace tamarindle
