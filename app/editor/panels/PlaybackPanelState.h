#pragma once

#include <string_view>

#include <QCoreApplication>
#include <QString>

class QPushButton;

namespace tamarindle {

class EditorModel;

// What the panels with a playing preview (trim video, change speed) show
// for the model's loading, player, playback and error.
struct PlaybackPanelState {
    Q_DECLARE_TR_FUNCTIONS(PlaybackPanelState)

public:
    struct Inputs {
        bool loading = true;
        bool hasPlayer = false;
        bool playing = false;
        bool hasError = false;
        // The load ended without previews.
        bool loadFailed = false;
    };

    static PlaybackPanelState of(const Inputs& inputs);
    static PlaybackPanelState of(const EditorModel& model);

    // The play button's symbol, title and accessible name.
    void showOn(QPushButton* play) const;

    bool showsVideo = false;
    // The transport row, and the speed controls.
    bool controlsEnabled = false;
    bool applyEnabled = false;
    QString playTitle;
    std::string_view playSymbol;
};

}  // namespace tamarindle
