#pragma once

#include <string_view>

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace tamarindle {

class VideoTrimTimeline;

// The trim audio tool's panel: the waveform with its trim handles, automatic
// trimming of silent ends with its threshold, play and pause of the range,
// and Apply. The toggle and the slider only write the options; every change
// of either option, whoever makes it (the controls, undo, a handle that
// turns automatic trimming off), runs one silence detection. Main thread
// only.
class TrimAudioPanel : public PanelFrame {
    Q_OBJECT

public:
    struct Inputs {
        bool loading = true;
        bool detecting = false;
        bool hasError = false;
        bool automaticTrim = false;
        bool playing = false;
    };
    struct State {
        bool showsWaveform = false;
        bool toggleEnabled = false;
        bool thresholdShown = false;
        bool playEnabled = false;
        bool applyEnabled = false;
        QString playTitle;
        std::string_view playSymbol;
    };
    static State stateFor(const Inputs& inputs);
    // The threshold in whole decibels, cut toward zero: "-40 dB".
    static QString thresholdText(double decibels);

    explicit TrimAudioPanel(EditorModel& model, QWidget* parent = nullptr);

    bool showsWaveform() const;
    VideoTrimTimeline* timeline() const { return timeline_; }
    QCheckBox* automaticTrim() const { return automatic_; }
    QLabel* thresholdLabel() const { return thresholdValue_; }
    QSlider* thresholdSlider() const { return threshold_; }
    QPushButton* playButton() const { return play_; }

private:
    void sync();
    void optionsChanged();

    QPointer<EditorModel> model_;
    QStackedWidget* strip_;
    VideoTrimTimeline* timeline_;
    QCheckBox* automatic_;
    QWidget* thresholdBlock_;
    QLabel* thresholdValue_;
    QSlider* threshold_;
    QPushButton* play_;
    // The options that start a detection, as last seen.
    bool seenAutomatic_;
    double seenThreshold_;
};

}  // namespace tamarindle
