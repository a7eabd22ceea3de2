#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

struct mpv_handle;
struct mpv_event;

namespace tamarindle {

// One libmpv player for the program's previews: made for the render API
// (vo=libmpv, so a view draws its frames), with no configuration, scripts or
// downloader of the user's, and keeping the last frame at the end of a file.
// Its frames are handed to the view when they are due, so a view that draws
// on the main thread never waits there for one.
// Files are loaded by absolute path as command arguments, never as command
// text. libmpv's events are read on the main thread, in a call that its
// wakeup callback queues; subclasses see each of them.
//
// Lives on the main thread. Its handle lives exactly as long as the object,
// so a view that renders from it keeps the player alive while it does.
class MpvPlayer : public QObject {
    Q_OBJECT

public:
    // Option names and values, set after the player's own and before libmpv
    // starts, so they may override them (vo=null and ao=null for headless
    // runs).
    using Options = std::vector<std::pair<std::string, std::string>>;

    enum class State { idle, loading, loaded, failed };

    // Starts libmpv. libmpv refuses to start unless LC_NUMERIC is "C"; the
    // program never formats numbers through it, so it is set so here when
    // it is not. Throws std::runtime_error when libmpv cannot start.
    explicit MpvPlayer(const Options& options = {}, QObject* parent = nullptr);
    ~MpvPlayer() override;
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    // For a view's render context.
    mpv_handle* handle() const { return mpv_; }

    // The codecs libmpv decodes, as ffprobe names them ("h264", "vp9",
    // "opus"); empty when libmpv cannot start. Read once, from a player core
    // made for the purpose; the first call must come from the main thread,
    // as for the constructor.
    static const std::set<std::string>& decodableCodecs();

    // Loads the file in place of the current one; the result arrives as
    // loaded() or failed(). With the render API's output (vo=libmpv) and
    // video wanted, libmpv cannot open a file's video before a view has made
    // its render context: the file would play without its picture, or fail
    // when it has no sound. Such a player holds the file back until
    // renderContextCreated().
    void load(const std::filesystem::path& file);
    // Called by the view once its render context for this player exists.
    void renderContextCreated();

    State state() const { return state_; }
    // Why the last file failed; empty otherwise.
    const QString& errorString() const { return errorString_; }
    // The loaded file's length in seconds; NaN while none is known.
    double duration() const;

signals:
    void loaded();
    void failed(const QString& message);

protected:
    // Each event, in order, after the player has taken it into account.
    virtual void handleEvent(const mpv_event& event);

private:
    void loadNow(const std::string& path);
    void readEvents();

    mpv_handle* mpv_ = nullptr;
    // Whether files wait for a view's render context, and the file waiting.
    bool waitsForView_ = false;
    std::optional<std::string> heldFile_;
    State state_ = State::idle;
    QString errorString_;
    // END_FILE events of a replaced file arrive before the START_FILE of its
    // successor; until then they are not about the current file.
    bool awaitingStart_ = false;
};

}  // namespace tamarindle
