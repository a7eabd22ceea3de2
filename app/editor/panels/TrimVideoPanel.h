#pragma once

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QLabel;
class QPushButton;

namespace tamarindle {

class PacedUpdate;
class VideoPreviewArea;
class VideoTrimTimeline;

// The trim video tool's panel: the playing preview, the trim timeline whose
// handles set the range, frame steps, play and pause, the playback time, and
// Apply. Everything it shows comes from the model. Main thread only.
class TrimVideoPanel : public PanelFrame {
    Q_OBJECT

public:
    explicit TrimVideoPanel(EditorModel& model, QWidget* parent = nullptr);

    VideoPreviewArea* preview() const { return preview_; }
    VideoTrimTimeline* timeline() const { return timeline_; }
    QPushButton* previousFrame() const { return previous_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* nextFrame() const { return next_; }
    QLabel* time() const { return time_; }

private:
    void sync();
    // The time shown beside the transport.
    QString positionText() const;

    QPointer<EditorModel> model_;
    VideoPreviewArea* preview_;
    VideoTrimTimeline* timeline_;
    QWidget* transport_;
    QPushButton* previous_;
    QPushButton* play_;
    QPushButton* next_;
    QLabel* time_;
    PacedUpdate* pacedTime_;
};

}  // namespace tamarindle
