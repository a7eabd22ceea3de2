#pragma once

#include <array>

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSlider;
class QToolButton;

namespace tamarindle {

class CollageLayoutControls;
class CollagePreview;
class OrderRows;

// The collage tool's panel: a live preview of the collage, the layout
// controls (style, columns, canvas shape and width, image fit), the spacing
// and background section, the image order section, Reset Layout and
// "Create Collage". Every value is the model's; the canvas and width go
// through its layout record so that the height follows the shape. Main
// thread only.
class CollagePanel : public PanelFrame {
    Q_OBJECT

public:
    static constexpr std::array<const char*, 3> backgrounds = {"white", "black", "transparent"};

    explicit CollagePanel(EditorModel& model, QWidget* parent = nullptr);

    CollagePreview* preview() const { return preview_; }
    CollageLayoutControls* layoutControls() const { return layout_; }
    QToolButton* spacingSection() const { return spacingToggle_; }
    QSlider* spacingSlider() const { return sliders_[0].slider; }
    QSlider* paddingSlider() const { return sliders_[1].slider; }
    QSlider* cornersSlider() const { return sliders_[2].slider; }
    QComboBox* backgroundPicker() const { return background_; }
    QToolButton* orderSection() const { return orderToggle_; }
    QScrollArea* orderList() const { return orderScroll_; }
    OrderRows* orderRows() const { return orderRows_; }
    QPushButton* resetLayoutButton() const { return resetLayout_; }

private:
    struct SliderRow {
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };

    void sync();

    QPointer<EditorModel> model_;
    CollagePreview* preview_;
    CollageLayoutControls* layout_;
    QToolButton* spacingToggle_;
    QWidget* spacingBody_;
    std::array<SliderRow, 3> sliders_;
    QComboBox* background_;
    QToolButton* orderToggle_;
    QWidget* orderBody_;
    QScrollArea* orderScroll_;
    OrderRows* orderRows_;
    QPushButton* resetLayout_;
    QWidget* loading_;
};

}  // namespace tamarindle
