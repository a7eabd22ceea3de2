/*
 * Plays one sound file through a libmpv handle that is set up on demand and then kept. play()
 * sends an asynchronous command; libmpv's wakeup callback queues readEvents() to this object's
 * thread, where the end of a play becomes finished(). A failed setup is remembered, so later plays
 * return false without another try.
 */
#include "platform/desktop/SystemSound.h"

#include <mpv/client.h>

#include <QMetaObject>

#include "core/ApplicationFolder.h"

namespace tamarindle {

SystemSound::SystemSound(std::filesystem::path file, QObject* parent) : QObject(parent), file_(std::move(file)) {}

SystemSound::~SystemSound() {
    if (!mpv_) return;
    // The callback goes first, so that no wakeup uses this object while the player shuts down.
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_terminate_destroy(mpv_);
}

std::filesystem::path SystemSound::petalSound() {
    return applicationFolder() / "Contents" / "Resources" / "Sounds" / "petal.wav";
}

bool SystemSound::ensurePlayer() {
    if (mpv_) return true;
    if (failed_) return false;
    // mpv_create answers null unless LC_NUMERIC is "C", which the program
    // and its tests set after making the application object.
    mpv_handle* mpv = mpv_create();
    if (!mpv) {
        failed_ = true;
        return false;
    }
    // The user's mpv configuration and scripts are kept out, and "idle" keeps the player running
    // between plays.
    const std::pair<const char*, const char*> options[] = {
        {"config", "no"},      {"load-scripts", "no"},   {"ytdl", "no"},    {"terminal", "no"},
        {"vid", "no"},         {"audio-display", "no"},  {"idle", "yes"},   {"audio-fallback-to-null", "yes"},
        {"input-default-bindings", "no"},                {"osc", "no"},
    };
    for (const auto& [name, value] : options) mpv_set_option_string(mpv, name, value);
    if (mpv_initialize(mpv) < 0) {
        // mpv_ is still null here, so the destructor would not free this handle.
        mpv_terminate_destroy(mpv);
        failed_ = true;
        return false;
    }
    mpv_ = mpv;
    // Called on one of libmpv's threads: only queue the reading.
    mpv_set_wakeup_callback(
        mpv_,
        [](void* context) {
            QMetaObject::invokeMethod(static_cast<SystemSound*>(context), &SystemSound::readEvents,
                                      Qt::QueuedConnection);
        },
        this);
    return true;
}

bool SystemSound::play() {
    if (!ensurePlayer()) return false;
    const std::string path = file_.string();
    const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
    // This tells whether the command was accepted; a file that cannot be played shows up later as
    // finished(false).
    return mpv_command_async(mpv_, 0, command) >= 0;
}

void SystemSound::readEvents() {
    // One wakeup can stand for several events, so they are read until none is left; the zero
    // timeout keeps this from waiting.
    while (mpv_) {
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        if (event->event_id != MPV_EVENT_END_FILE) continue;
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        // A play replaced by the next one ends as stopped: only the last counts.
        if (end->reason == MPV_END_FILE_REASON_EOF) emit finished(true);
        else if (end->reason == MPV_END_FILE_REASON_ERROR) emit finished(false);
    }
}

}  // namespace tamarindle
