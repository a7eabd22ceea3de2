#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "app/editor/TrimTimelineGeometry.h"

class QLabel;

namespace tamarindle {

class EditorModel;
class TrimHandleView;

// The trim strip of the trim video and trim audio panels: the file as
// thumbnails or a waveform, the selection between two trim handles, the
// dimmed parts outside it, the playhead, a caption with the selected length
// above and both bounds below. Handles propose bounds to the model, which
// clamps them; a press elsewhere on the strip moves the playhead. Everything
// is redrawn from the model whenever one of its fields changes. Main thread
// only.
class VideoTrimTimeline : public QWidget {
    Q_OBJECT

public:
    // `accent` outlines the selection and draws the waveform; the panels pass
    // the palette's highlight colour.
    VideoTrimTimeline(EditorModel& model, QColor accent, QWidget* parent = nullptr);

    EditorModel& model() const { return *model_; }
    QColor accent() const { return accent_; }
    // The strip as it is laid out now.
    TrimTimelineGeometry geometry() const;
    QWidget* strip() const;
    TrimHandleView* startHandle() const { return startHandle_; }
    TrimHandleView* endHandle() const { return endHandle_; }

private:
    class Strip;

    void refresh();

    QPointer<EditorModel> model_;
    QColor accent_;
    QLabel* caption_;
    QLabel* selected_;
    Strip* strip_;
    TrimHandleView* startHandle_;
    TrimHandleView* endHandle_;
    QLabel* startLabel_;
    QLabel* endLabel_;
};

}  // namespace tamarindle
