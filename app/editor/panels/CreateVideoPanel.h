#pragma once

#include <cstdint>
#include <limits>

#include <QPointer>
#include <QSizeF>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QComboBox;
class QPushButton;

namespace tamarindle {

// The create video tool's panel: a box in the video's shape showing the
// cover (black bars where the shapes differ), the cover button, the video
// shape and "Create Video". The box is 150 pixels high, and takes the
// height the window gives it beyond that as far as the width allows.
// Return without a cover says that one is missing. Main thread only.
class CreateVideoPanel : public PanelFrame {
    Q_OBJECT

public:
    static constexpr double boxHeight = 150;

    explicit CreateVideoPanel(EditorModel& model, QWidget* parent = nullptr);

    QWidget* coverBox() const;
    QPushButton* coverButton() const { return choose_; }
    QComboBox* shapePicker() const { return shape_; }

    // The preview box in the canvas's shape: `height` high (150 unless the
    // window is taller), lowered when it would be wider than `maxWidth`.
    static QSizeF boxSize(std::int64_t canvasWidth, std::int64_t canvasHeight, double height = boxHeight,
                          double maxWidth = std::numeric_limits<double>::infinity());
    // Off while loading, while the cover is previewed, without a cover, or
    // with an error, in that order.
    static bool createEnabled(bool loading, bool coverLoading, bool hasCover, bool hasError);

private:
    class CoverArea;
    class CoverBox;

    void sync();

    QPointer<EditorModel> model_;
    CoverArea* area_;
    CoverBox* box_;
    QPushButton* choose_;
    QComboBox* shape_;
};

}  // namespace tamarindle
