#pragma once

#include <functional>

#include <QVariantAnimation>
#include <QWidget>

#include "app/mainwindow/FileDrop.h"
#include "app/shell/KeptDrawing.h"

class QPushButton;

namespace tamarindle {

class MainWindowModel;
class PetalMark;

// Home's drop zone: the petal logo, "Drop files to convert" and the "Choose
// Files…" button on a tinted plate with a dashed border. Files dragged over
// it tint the plate, thicken the border and turn the logo with a springy
// motion; dropped, they go to the action picker through the model.
class DropZone : public QWidget {
    Q_OBJECT

public:
    DropZone(MainWindowModel& model, std::function<void()> chooseFiles, QWidget* parent = nullptr);

    bool isTargeted() const { return targeted_; }
    PetalMark& mark() const { return *mark_; }
    QPushButton& chooseButton() const { return *choose_; }

    // The logo's turn while files hover over the zone, in degrees.
    static constexpr qreal targetedSpin = 36;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    void drawPlate(QPainter& painter) const;

    MainWindowModel& model_;
    PetalMark* mark_;
    QPushButton* choose_;
    DraggedUriList drag_;
    bool targeted_ = false;
    KeptDrawing plate_;
    qreal spinFrom_ = 0;
    qreal spinTo_ = 0;
    // Runs the spring's time, in seconds, from 0 to its settling time.
    QVariantAnimation spin_;
};

}  // namespace tamarindle
