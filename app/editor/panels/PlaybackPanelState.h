#pragma once

#include <string_view>

#include <QCoreApplication>
#include <QString>

namespace tamarindle {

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
    };

    static PlaybackPanelState of(const Inputs& inputs) {
        PlaybackPanelState state;
        state.showsVideo = inputs.hasPlayer && !inputs.loading;
        state.controlsEnabled = !inputs.loading;
        state.applyEnabled = !inputs.loading && !inputs.hasError;
        state.playTitle = inputs.playing ? tr("Pause Preview") : tr("Play Preview");
        state.playSymbol = inputs.playing ? "pause.fill" : "play.fill";
        return state;
    }

    bool showsVideo = false;
    // The transport row, and the speed controls.
    bool controlsEnabled = false;
    bool applyEnabled = false;
    QString playTitle;
    std::string_view playSymbol;
};

}  // namespace tamarindle
