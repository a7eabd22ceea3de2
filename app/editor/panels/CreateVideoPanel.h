#pragma once

#include <cstdint>

#include <QPointer>
#include <QSizeF>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QComboBox;
class QPushButton;

namespace tamarindle {

// The create video tool's panel: a box in the video's shape showing the
// cover (black bars where the shapes differ), the cover button, the video
// shape and "Create Video". Main thread only.
class CreateVideoPanel : public PanelFrame {
    Q_OBJECT

public:
    static constexpr double boxHeight = 150;

    explicit CreateVideoPanel(EditorModel& model, QWidget* parent = nullptr);

    QWidget* coverBox() const;
    QPushButton* coverButton() const { return choose_; }
    QComboBox* shapePicker() const { return shape_; }

    // The preview box: 150 high, in the canvas's shape.
    static QSizeF boxSize(std::int64_t canvasWidth, std::int64_t canvasHeight);
    // Off while loading, while the cover is previewed, without a cover, or
    // with an error, in that order.
    static bool createEnabled(bool loading, bool coverLoading, bool hasCover, bool hasError);

private:
    class CoverBox;

    void sync();

    QPointer<EditorModel> model_;
    CoverBox* box_;
    QPushButton* choose_;
    QComboBox* shape_;
};

}  // namespace tamarindle
