/*
 * Derives a playback panel's flags and the look of its play button in one place. The model
 * overload only gathers plain values and hands them to the Inputs overload, which holds the rules
 * and needs no model.
 */
#include "app/editor/panels/PlaybackPanelState.h"

#include <QPushButton>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelControls.h"

namespace tamarindle {

PlaybackPanelState PlaybackPanelState::of(const Inputs& inputs) {
    PlaybackPanelState state;
    state.showsVideo = inputs.hasPlayer && !inputs.loading;
    // A failed load stops the transport but not applying: with loadFailed set and hasError clear,
    // this is false while applyEnabled is true.
    state.controlsEnabled = !inputs.loading && !inputs.loadFailed;
    state.applyEnabled = !inputs.loading && !inputs.hasError;
    state.playTitle = inputs.playing ? tr("Pause Preview") : tr("Play Preview");
    state.playSymbol = inputs.playing ? "pause.fill" : "play.fill";
    return state;
}

PlaybackPanelState PlaybackPanelState::of(const EditorModel& model) {
    return of({.loading = model.loading(),
               .hasPlayer = model.player() != nullptr,
               .playing = model.playing(),
               .hasError = model.error().has_value(),
               .loadFailed = model.loadFailed()});
}

void PlaybackPanelState::showOn(QPushButton* play) const {
    play->setText(playTitle);
    play->setAccessibleName(playTitle);
    setSymbol(play, playSymbol);
}

}  // namespace tamarindle
