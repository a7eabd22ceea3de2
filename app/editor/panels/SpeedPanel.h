#pragma once

#include <vector>

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QLabel;
class QPushButton;

namespace tamarindle {

class PacedUpdate;
class SpeedSlider;
class VideoPreviewArea;

// The change speed tool's panel: the playing preview, the speed with its
// slider and six presets, each of which plays the preview at that speed,
// play and pause with the time, and Apply. Main thread only.
class SpeedPanel : public PanelFrame {
    Q_OBJECT

public:
    static constexpr double presets[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0};
    // The speed as the job uses it: "1.75×", "0.25×", "1×".
    static QString speedText(double speed);

    explicit SpeedPanel(EditorModel& model, QWidget* parent = nullptr);

    VideoPreviewArea* preview() const { return preview_; }
    QLabel* speedLabel() const { return speed_; }
    SpeedSlider* slider() const { return slider_; }
    const std::vector<QPushButton*>& presetButtons() const { return presetButtons_; }
    QPushButton* playButton() const { return play_; }
    QLabel* time() const { return time_; }

private:
    void sync();
    // The time shown beside the transport.
    QString positionText() const;

    QPointer<EditorModel> model_;
    VideoPreviewArea* preview_;
    QLabel* speed_;
    SpeedSlider* slider_;
    QWidget* presetBlock_;
    std::vector<QPushButton*> presetButtons_;
    QWidget* transport_;
    QPushButton* play_;
    QLabel* time_;
    PacedUpdate* pacedTime_;
};

}  // namespace tamarindle
