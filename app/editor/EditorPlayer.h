#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QTimer>

#include "app/editor/PlayerPort.h"
#include "platform/desktop/MpvPlayer.h"

namespace tamarindle {

// The player of the tool editor's audio and video tools: one file, loaded
// paused, played with pitch-corrected rate changes, seeked frame-exactly.
// The panels draw its video through MpvPlayer's handle; without a sound
// device it plays silently; audio tools decode no video.
//
// A seek completes once: true when libmpv has shown the target (the first
// playback restart after the seek's reply and a seek event, since loading
// and superseded seeks restart too), false at once when a newer seek
// replaces it, and false when libmpv refuses it or the file fails. A seek
// asked for before the file has loaded waits until it has.
class EditorPlayer final : public MpvPlayer, public PlayerPort {
    Q_OBJECT

public:
    // Plays `file` for `tool`; `options` go over the player's own. Throws
    // std::runtime_error when libmpv cannot start.
    EditorPlayer(const FileUrl& file, ToolKind tool, const Options& options = {}, QObject* parent = nullptr);
    // Completes a pending seek with false.
    ~EditorPlayer() override;

    // The editor model's player factory; with `options` over the player's
    // own. Makes no player when libmpv cannot start.
    static PlayerFactory factory(Options options = {});

    void pause() override;
    void play(double rate) override;
    void seek(double seconds, std::function<void(bool finished)> completion) override;
    // The target of the last completed seek while paused there (libmpv names
    // the first frame at or after it); the length at the end of the file;
    // else libmpv's time.
    double currentTime() const override;
    ObserverToken addPeriodicObserver(double interval, std::function<void(double time)> tick) override;
    void removePeriodicObserver(ObserverToken token) override;

protected:
    void handleEvent(const mpv_event& event) override;

private:
    struct PendingSeek {
        std::uint64_t serial = 0;
        double target = 0;
        std::function<void(bool)> completion;
        bool sent = false;
        bool replied = false;
        bool seekSeen = false;
    };

    void send();
    void finishSeek(bool finished);
    void setFlag(const char* name, bool value);

    std::optional<PendingSeek> seek_;
    std::uint64_t lastSerial_ = 0;
    bool paused_ = true;
    std::optional<double> restingAt_;
    double timePosition_;
    double length_;
    bool atEnd_ = false;
    std::map<ObserverToken, std::unique_ptr<QTimer>> observers_;
    ObserverToken lastToken_ = 0;
};

}  // namespace tamarindle
