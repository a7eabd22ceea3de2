/*
 * Runs a libmpv core and follows its events to keep a state for the file being played. The
 * constructor sets the options, initializes the core and then installs the wakeup callback, which
 * queues readEvents() on the player's thread. A file goes from load() to loadNow(), directly or by
 * way of heldFile_ until renderContextCreated() releases it. loadNow() and readEvents() share
 * awaitingStart_, which keeps the events of a replaced file from changing the state of its
 * successor.
 */
#include "platform/desktop/MpvPlayer.h"

#include <mpv/client.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include <QMetaObject>

namespace tamarindle {

namespace {

// libmpv refuses to start under another numeric locale.
void useCNumericLocale() {
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    // The locale belongs to the whole process, so it is changed only when the query above shows
    // another one.
    if (!numeric || std::strcmp(numeric, "C") != 0) std::setlocale(LC_NUMERIC, "C");
}

std::set<std::string> readDecodableCodecs() {
    useCNumericLocale();
    mpv_handle* mpv = mpv_create();
    if (!mpv) return {};
    std::set<std::string> codecs;
    // Nothing of the user's, and no file: only the list is read.
    for (const char* option : {"config", "load-scripts", "ytdl"}) mpv_set_option_string(mpv, option, "no");
    mpv_node list;
    // The node is filled only when both calls succeed, so it is read and freed only in here; the
    // handle is destroyed in either case.
    if (mpv_initialize(mpv) >= 0 && mpv_get_property(mpv, "decoder-list", MPV_FORMAT_NODE, &list) >= 0) {
        if (list.format == MPV_FORMAT_NODE_ARRAY) {
            for (int i = 0; i < list.u.list->num; ++i) {
                const mpv_node& decoder = list.u.list->values[i];
                // The format tells which member of the union is valid, so it is checked before the
                // union is read. Entries of another shape are skipped.
                if (decoder.format != MPV_FORMAT_NODE_MAP) continue;
                for (int j = 0; j < decoder.u.list->num; ++j) {
                    const mpv_node& value = decoder.u.list->values[j];
                    if (std::strcmp(decoder.u.list->keys[j], "codec") == 0 && value.format == MPV_FORMAT_STRING)
                        codecs.insert(value.u.string);
                }
            }
        }
        mpv_free_node_contents(&list);
    }
    mpv_terminate_destroy(mpv);
    return codecs;
}

}  // namespace

const std::set<std::string>& MpvPlayer::decodableCodecs() {
    // An empty set from a failed start is kept as well; later calls do not try again.
    static const std::set<std::string> codecs = readDecodableCodecs();
    return codecs;
}

MpvPlayer::MpvPlayer(const Options& options, QObject* parent) : QObject(parent) {
    useCNumericLocale();
    mpv_ = mpv_create();
    if (!mpv_) throw std::runtime_error("The media player could not be started.");
    Options all = {
        {"vo", "libmpv"}, {"config", "no"},   {"load-scripts", "no"},           {"ytdl", "no"},
        {"osc", "no"},    {"keep-open", "yes"}, {"input-default-bindings", "no"},
        // The core waits for a frame's display time itself, not the view's
        // render call on the main thread.
        {"video-timing-offset", "0"},
    };
    // The caller's pairs come last, so theirs are the values that remain in the loop below: with
    // vo=null passed in, output goes from "libmpv" to "null" and the player does not wait for a
    // view.
    all.insert(all.end(), options.begin(), options.end());
    std::string output;
    std::string video;
    for (const auto& [name, value] : all) {
        if (name == "vo") output = value;
        if (name == "vid") video = value;
        // A constructor that throws gets no destructor call, so the handle is destroyed here
        // before each throw.
        if (mpv_set_option_string(mpv_, name.c_str(), value.c_str()) < 0) {
            mpv_terminate_destroy(mpv_);
            throw std::runtime_error("The media player does not take the option " + name + "=" + value + ".");
        }
    }
    waitsForView_ = output == "libmpv" && video != "no";
    if (mpv_initialize(mpv_) < 0) {
        mpv_terminate_destroy(mpv_);
        throw std::runtime_error("The media player could not be started.");
    }
    // Called on one of libmpv's threads, which must not be held up: the
    // events are read later, on the main thread.
    mpv_set_wakeup_callback(
        mpv_,
        [](void* player) {
            QMetaObject::invokeMethod(static_cast<MpvPlayer*>(player), &MpvPlayer::readEvents, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer() {
    // Once this returns no callback runs any more; the calls it queued go
    // with the object.
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_terminate_destroy(mpv_);
}

void MpvPlayer::load(const std::filesystem::path& file) {
    // An absolute path is never read as a protocol or an option.
    const std::string path = std::filesystem::absolute(file).string();
    errorString_.clear();
    if (waitsForView_) {
        // A second load before the view is ready overwrites the held path, so only the latest file
        // is opened.
        heldFile_ = path;
        state_ = State::loading;
        return;
    }
    loadNow(path);
}

void MpvPlayer::renderContextCreated() {
    waitsForView_ = false;
    // The exchange empties heldFile_ before loading, so a repeated call does not load the file
    // again.
    if (heldFile_) loadNow(*std::exchange(heldFile_, std::nullopt));
}

void MpvPlayer::loadNow(const std::string& path) {
    const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
    if (const int status = mpv_command(mpv_, command); status < 0) {
        state_ = State::failed;
        errorString_ = QString::fromUtf8(mpv_error_string(status));
        emit failed(errorString_);
        return;
    }
    state_ = State::loading;
    // Events are read on this same thread, so readEvents() cannot meet the new file's START_FILE
    // before this is set.
    awaitingStart_ = true;
}

double MpvPlayer::duration() const {
    double seconds = 0;
    // The state is tested first, so the length of a file being replaced is not reported for its
    // successor.
    if (state_ != State::loaded || mpv_get_property(mpv_, "duration", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return seconds;
}

void MpvPlayer::handleEvent(const mpv_event&) {}

void MpvPlayer::readEvents() {
    for (;;) {
        // A timeout of 0 returns at once instead of blocking the thread. One wakeup may stand for
        // several events, hence the loop until NONE. The event is valid only until the next wait,
        // so handleEvent() must not keep a pointer to it.
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE: awaitingStart_ = false; break;
        case MPV_EVENT_FILE_LOADED:
            if (!awaitingStart_) {
                state_ = State::loaded;
                emit loaded();
            }
            break;
        case MPV_EVENT_END_FILE: {
            // When a file is replaced, its END_FILE comes while this is still set and the state
            // stays loading; START_FILE then clears it and FILE_LOADED makes the state loaded. The
            // break leaves only the switch, so handleEvent() still sees the event.
            if (awaitingStart_) break;
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                state_ = State::failed;
                errorString_ = QString::fromUtf8(mpv_error_string(end->error));
                emit failed(errorString_);
            } else if (end->reason != MPV_END_FILE_REASON_REDIRECT) {
                state_ = State::idle;
            }
            break;
        }
        default: break;
        }
        handleEvent(*event);
    }
}

}  // namespace tamarindle
