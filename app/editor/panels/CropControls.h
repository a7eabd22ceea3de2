#pragma once

#include <array>
#include <optional>

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/CropMath.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tamarindle {

class ToolEditorView;

// The crop tools' controls below the picture: the aspect preset (the
// model's), Reset with the crop's size in pixels, four pixel fields and two
// percentage sliders. Every control converts to and from the normalized
// crop in the model's options; a preset reshapes the crop, and every other
// control sets the preset back to "Freeform", each change of a control with
// the preset it brings one undo step. Follows the model by itself. Main
// thread only.
class CropControls : public QWidget {
    Q_OBJECT

public:
    explicit CropControls(ToolEditorView& root, QWidget* parent = nullptr);

    QComboBox* aspectPicker() const { return aspect_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* sizeCaption() const { return caption_; }
    QLineEdit* field(CropMath::Axis axis) const { return fields_[std::size_t(axis)].edit; }
    QSlider* widthSlider() const { return sliders_[0].slider; }
    QSlider* heightSlider() const { return sliders_[1].slider; }
    QLabel* widthPercent() const { return sliders_[0].value; }
    QLabel* heightPercent() const { return sliders_[1].value; }

    // The picture's display size W × H, upright; none without a picture.
    std::optional<QSizeF> pictureSize() const;
    QString sizeText() const;

    // One write of the crop, as a drag of the picture's rectangle makes it.
    void writeCrop(const Rect& crop);
    // The preset goes back to "Freeform"; the crop stays.
    void setFreeform();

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
    void applyPreset(const QString& name);
    void reset();
    void commitField(CropMath::Axis axis);
    void setFraction(CropMath::Axis axis, double fraction);

    QPointer<EditorModel> model_;
    QComboBox* aspect_;
    QPushButton* reset_;
    QLabel* caption_;
    QWidget* fieldGrid_;
    std::array<Field, 4> fields_;
    std::array<PercentRow, 2> sliders_;
};

}  // namespace tamarindle
