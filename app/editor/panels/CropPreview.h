#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include "app/editor/panels/CropGeometry.h"
#include "core/Rect.h"

namespace tamarindle {

// The interactive crop rectangle: the picture scaled to fit and centred,
// the picture outside the selection dimmed, the selection outlined with a
// resize handle inside its bottom-right corner. The selection is its
// owner's: the view shows what it is given and reports each write of a drag
// (x then y for a move, width then height for a resize). Left-button drags
// of at least 10 pixels move the selection or, on the handle, resize it;
// the handle is hit first. The selection and the handle are child widgets,
// so assistive technologies see them by name with their screen rectangles.
// Main thread only.
class CropPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr double dimming = 0.55;

    explicit CropPreview(QWidget* parent = nullptr);

    // The picture and the size it stands for in pixels (the source's,
    // upright), by which the selection's fractions count.
    void setPicture(QImage picture, QSizeF pixelSize);
    void setSelection(const Rect& selection);
    const Rect& selection() const { return selection_; }
    // Called with every rectangle a drag writes.
    void setOnWrite(std::function<void(const Rect&)> onWrite) { onWrite_ = std::move(onWrite); }
    // Called at every change of a resize drag.
    void setOnManualChange(std::function<void()> onManualChange) { onManualChange_ = std::move(onManualChange); }

    CropGeometry geometry() const;
    QWidget* selectionArea() const { return selectionArea_; }
    QWidget* handle() const { return handle_; }

    QSize sizeHint() const override { return {448, 280}; }
    QSize minimumSizeHint() const override { return {0, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Grip;
    enum class Gesture { move, resize };

    void dragChanged(Gesture gesture, QPointF travel);
    void dragEnded() { initial_.reset(); }
    void write(const Rect& rect);
    void placeGrips();

    QImage picture_;
    QSizeF pixelSize_{1, 1};
    Rect selection_{0, 0, 1, 1};
    // The selection when the current drag began; none between drags.
    std::optional<Rect> initial_;
    std::function<void(const Rect&)> onWrite_;
    std::function<void()> onManualChange_;
    QWidget* selectionArea_;
    QWidget* handle_;
};

}  // namespace tamarindle
