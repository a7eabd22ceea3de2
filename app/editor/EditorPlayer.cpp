/*
 * Sends pauses, rates and seeks to libmpv without waiting, and learns the outcome from its events
 * in handleEvent. At most one seek is pending, in seek_; its flags advance from sent to replied to
 * seekSeen, and the next playback restart completes it. The observed properties are cached, and
 * currentTime picks between them and the resting target. Timers pass that time to the periodic
 * observers.
 */
#include "app/editor/EditorPlayer.h"

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tamarindle {

namespace {

// Stands for a value libmpv has not given; it must be tested with isnan or isfinite, as NaN equals
// nothing.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// The reply numbers of the observed properties; seeks count from 1000.
enum : std::uint64_t { kTimePosition = 1, kDuration, kEndReached, kFirstSeek = 1000 };

bool isAudioTool(ToolKind tool) {
    return tool == ToolKind::trimAudio || tool == ToolKind::audioChannels || tool == ToolKind::audioToVideo;
}

MpvPlayer::Options editorOptions(ToolKind tool, const MpvPlayer::Options& options) {
    MpvPlayer::Options all = {
        {"pause", "yes"},
        {"audio-pitch-correction", "yes"},
        // Without a sound device the file would not play at all.
        {"audio-fallback-to-null", "yes"},
    };
    if (isAudioTool(tool)) all.emplace_back("vid", "no");
    all.insert(all.end(), options.begin(), options.end());
    return all;
}

}  // namespace

EditorPlayer::EditorPlayer(const FileUrl& file, ToolKind tool, const Options& options, QObject* parent)
    : MpvPlayer(editorOptions(tool, options), parent), lastSerial_(kFirstSeek), timePosition_(kUnknown),
      length_(kUnknown) {
    // The number given here comes back as reply_userdata, by which handleEvent tells the
    // properties apart.
    mpv_observe_property(handle(), kTimePosition, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle(), kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle(), kEndReached, "eof-reached", MPV_FORMAT_FLAG);
    load(file.path());
}

EditorPlayer::~EditorPlayer() { finishSeek(false); }

PlayerFactory EditorPlayer::factory(Options options) {
    // The options stay in the returned function, so it can make several players. Only
    // std::runtime_error becomes a null player; other exceptions pass through.
    return [options = std::move(options)](const FileUrl& file, ToolKind tool) -> std::shared_ptr<PlayerPort> {
        try {
            return std::make_shared<EditorPlayer>(file, tool, options);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    };
}

void EditorPlayer::setFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    // libmpv copies the value during the call, so the address of a local variable is enough.
    mpv_set_property_async(handle(), 0, name, MPV_FORMAT_FLAG, &flag);
}

void EditorPlayer::pause() {
    // Holds what was last asked for, not what libmpv has confirmed; finishSeek relies on it.
    paused_ = true;
    setFlag("pause", true);
}

void EditorPlayer::play(double rate) {
    paused_ = false;
    restingAt_.reset();
    // The speed is sent before the pause is lifted, so playback does not begin at the old rate.
    mpv_set_property_async(handle(), 0, "speed", MPV_FORMAT_DOUBLE, &rate);
    setFlag("pause", false);
}

void EditorPlayer::seek(double seconds, std::function<void(bool)> completion) {
    // The older seek is completed before its record is overwritten, or its completion would be
    // lost.
    finishSeek(false);
    restingAt_.reset();
    // The serial is raised before use, so the first seek gets 1001 and none can equal a property's
    // number.
    seek_ = PendingSeek{++lastSerial_, seconds, std::move(completion)};
    // While the file is loading nothing is sent; MPV_EVENT_FILE_LOADED does that later. In other
    // states no event would finish the seek, so it fails here.
    if (state() == State::loaded) send();
    else if (state() != State::loading) finishSeek(false);
}

void EditorPlayer::send() {
    // The time goes as a number, never as text.
    char seekWord[] = "seek";
    char flags[] = "absolute+exact";
    mpv_node arguments[3];
    arguments[0].format = MPV_FORMAT_STRING;
    arguments[0].u.string = seekWord;
    arguments[1].format = MPV_FORMAT_DOUBLE;
    arguments[1].u.double_ = seek_->target;
    arguments[2].format = MPV_FORMAT_STRING;
    arguments[2].u.string = flags;
    mpv_node_list list{3, arguments, nullptr};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_ARRAY;
    command.u.list = &list;
    seek_->sent = true;
    // A command refused at once gets no reply event, so the seek has to end here.
    if (mpv_command_node_async(handle(), seek_->serial, &command) < 0) finishSeek(false);
}

void EditorPlayer::finishSeek(bool finished) {
    if (!seek_) return;
    // The completion is moved out and seek_ cleared before it is called, since it may itself start
    // a seek or playback.
    auto completion = std::move(seek_->completion);
    // Set before the completion runs, so that a play() from there clears it again.
    if (finished && paused_) restingAt_ = seek_->target;
    seek_.reset();
    if (completion) completion(finished);
}

double EditorPlayer::currentTime() const {
    if (restingAt_) return *restingAt_;
    // At the end the larger value counts: a last frame at 9.96 in a file of 10 gives 10. NaN is
    // handled apart, because std::max would return it.
    if (atEnd_ && std::isfinite(length_)) return std::isnan(timePosition_) ? length_ : std::max(timePosition_, length_);
    return timePosition_;
}

PlayerPort::ObserverToken EditorPlayer::addPeriodicObserver(double interval, std::function<void(double)> tick) {
    auto timer = std::make_unique<QTimer>(this);
    // Seconds become whole milliseconds: 0.04 gives 40, while anything below 0.0005 gives 0 and
    // fires on each pass of the event loop.
    timer->setInterval(static_cast<int>(std::lround(interval * 1000)));
    connect(timer.get(), &QTimer::timeout, this, [this, tick = std::move(tick)] { tick(currentTime()); });
    timer->start();
    // Tokens count up from 1 and are not reused, so an old one cannot remove a newer observer.
    observers_[++lastToken_] = std::move(timer);
    return lastToken_;
}

// Erasing the entry destroys its timer; an unknown token changes nothing.
void EditorPlayer::removePeriodicObserver(ObserverToken token) { observers_.erase(token); }

void EditorPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (event.reply_userdata == kEndReached) {
            // A property without a value arrives in another format, and its data must not be read;
            // the end then counts as not reached.
            atEnd_ = property->format == MPV_FORMAT_FLAG && *static_cast<const int*>(property->data) != 0;
            break;
        }
        const double value =
            property->format == MPV_FORMAT_DOUBLE ? *static_cast<const double*>(property->data) : kUnknown;
        if (event.reply_userdata == kTimePosition) timePosition_ = value;
        else if (event.reply_userdata == kDuration) length_ = value;
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        // The sent flag keeps a seek that went out already from being sent twice.
        if (seek_ && !seek_->sent) send();
        break;
    case MPV_EVENT_END_FILE:
        if (state() != State::loaded && state() != State::loading) finishSeek(false);
        break;
    case MPV_EVENT_COMMAND_REPLY:
        // The reply to a replaced seek carries an older serial and is ignored.
        if (!seek_ || event.reply_userdata != seek_->serial) break;
        if (event.error < 0) finishSeek(false);
        else seek_->replied = true;
        break;
    case MPV_EVENT_SEEK:
        // A seek event before the reply belongs to something earlier and must not count.
        if (seek_ && seek_->replied) seek_->seekSeen = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (seek_ && seek_->seekSeen) finishSeek(true);
        break;
    default: break;
    }
}

}  // namespace tamarindle
