#pragma once

#include <array>

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/CropMath.h"
#include "app/editor/panels/PanelFrame.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace tamarindle {

class CropPreview;
class PlayheadRow;
class ToolEditorView;

// The panel of the two crop tools: the picture (a video's still at the
// playhead) with the crop rectangle, the aspect preset, Reset with the
// crop's size in pixels, four pixel fields, two percentage sliders and, for
// a video, the playhead. Every control converts to and from the normalized
// crop in the model's options; the preset lives in the root view. Main
// thread only.
class CropPanel : public PanelFrame {
    Q_OBJECT

public:
    CropPanel(ToolEditorView& root, QWidget* parent = nullptr);

    CropPreview* preview() const { return preview_; }
    QComboBox* aspectPicker() const { return aspect_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* sizeCaption() const { return caption_; }
    QLineEdit* field(CropMath::Axis axis) const { return fields_[std::size_t(axis)].edit; }
    QSlider* widthSlider() const { return sliders_[0].slider; }
    QSlider* heightSlider() const { return sliders_[1].slider; }
    QLabel* widthPercent() const { return sliders_[0].value; }
    QLabel* heightPercent() const { return sliders_[1].value; }
    // None for a picture.
    PlayheadRow* playhead() const { return playhead_; }

    // The picture's display size W × H, upright; none without a picture.
    std::optional<QSizeF> pictureSize() const;
    QString sizeText() const;

private:
    struct Field {
        QLineEdit* edit = nullptr;
        // Set by typing, so that leaving an untouched field commits nothing.
        bool edited = false;
    };
    struct PercentRow {
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };

    void sync();
    void writeCrop(const Rect& crop);
    void applyPreset(const QString& name);
    void reset();
    void commitField(CropMath::Axis axis);
    void setFraction(CropMath::Axis axis, double fraction);
    void setFreeform();

    QPointer<ToolEditorView> root_;
    QPointer<EditorModel> model_;
    QStackedWidget* previewStack_;
    QWidget* loading_;
    CropPreview* preview_;
    QComboBox* aspect_;
    QPushButton* reset_;
    QLabel* caption_;
    QWidget* fieldGrid_;
    std::array<Field, 4> fields_;
    std::array<PercentRow, 2> sliders_;
    PlayheadRow* playhead_ = nullptr;
};

}  // namespace tamarindle
