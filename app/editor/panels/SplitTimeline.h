#pragma once

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/SplitTimelineGeometry.h"

class QProgressBar;

namespace tamarindle {

// The split video panel's timeline, 140 pixels high at least: the still
// frame under the playhead in a bubble that follows it (larger in a taller
// timeline), the playhead, the thumbnail strip with a marker per split time,
// and the strip as a scrub area whose press and every move with the left
// button held load the still frame there. Main thread only.
class SplitTimeline : public QWidget {
    Q_OBJECT

public:
    explicit SplitTimeline(EditorModel& model, QWidget* parent = nullptr);

    // Redraws after the model's position, still frame, thumbnails, details
    // or split rows changed.
    void sync();
    SplitTimelineGeometry shapes() const;
    // The strip that takes the drags.
    QWidget* scrubArea() const { return scrub_; }
    bool showsStill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Strip;

    QPointer<EditorModel> model_;
    QWidget* scrub_;
    QProgressBar* busy_;
};

}  // namespace tamarindle
