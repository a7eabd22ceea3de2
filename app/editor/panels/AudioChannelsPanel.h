#pragma once

#include <QPointer>

class QLabel;

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

namespace tamarindle {

class ChannelPicker;

// The audio channels tool's panel: "Mono" or "Stereo" for the written file,
// the layout the recording has now (the model preselects the other one),
// and "Apply". Main thread only.
class AudioChannelsPanel : public PanelFrame {
    Q_OBJECT

public:
    explicit AudioChannelsPanel(EditorModel& model, QWidget* parent = nullptr);

    ChannelPicker* picker() const { return picker_; }
    // "This recording is stereo."; hidden while the layout is unknown.
    QLabel* currentLayout() const { return current_; }

private:
    void sync();

    QPointer<EditorModel> model_;
    ChannelPicker* picker_;
    QLabel* current_;
};

}  // namespace tamarindle
