#pragma once

#include <QPointer>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QStackedWidget;

namespace tamarindle {

class CropControls;
class CropPreview;
class PlayheadRow;
class ToolEditorView;

// The panel of the two crop tools: the picture (a video's still at the
// playhead) with the crop rectangle, the crop controls and, for a video,
// the playhead. Resizing the rectangle sets the preset back to "Freeform".
// Main thread only.
class CropPanel : public PanelFrame {
    Q_OBJECT

public:
    CropPanel(ToolEditorView& root, QWidget* parent = nullptr);

    CropPreview* preview() const { return preview_; }
    CropControls* controls() const { return controls_; }
    // None for a picture.
    PlayheadRow* playhead() const { return playhead_; }

private:
    void sync();

    QPointer<EditorModel> model_;
    QStackedWidget* previewStack_;
    QWidget* loading_;
    CropPreview* preview_;
    CropControls* controls_;
    PlayheadRow* playhead_ = nullptr;
};

}  // namespace tamarindle
