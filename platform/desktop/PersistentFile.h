#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/Log.h"

namespace tamarindle {

// A file the program reads once and then rewrites whole, atomically, at every
// change: the settings store and the job history. What could not be read
// back is never lost: once its owner says the content was not restored in
// whole, the file is copied aside (writeUnreadableCopy) before anything
// replaces it, and no write replaces it until that copy exists.
class PersistentFile {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Log lines go to `category`; the clock names the copies.
    PersistentFile(std::filesystem::path path, Log& log, std::string category,
                   Clock clock = std::chrono::system_clock::now);

    const std::filesystem::path& path() const { return path_; }

    // The whole content; none when there is no file. A file that exists but
    // cannot be read gives none too, and counts as not restored: it is
    // copied aside before a write once it can be read, and until then no
    // write replaces it.
    std::optional<std::string> read();

    // The content last read was not restored in whole: copy it aside now (a
    // failure is logged and the copy is tried again before the next write).
    void keepUnreadable(std::string content);

    // Replaces the content atomically (the folder must exist), after making
    // a pending copy. Throws std::system_error when the copy or the write
    // fails; the file is then unchanged.
    void write(std::string_view content);

    // The copy made of an unreadable content, if any.
    const std::optional<std::filesystem::path>& keptCopy() const { return keptCopy_; }

private:
    // Makes the pending copy; throws when it cannot be made.
    void makePendingCopy();

    std::filesystem::path path_;
    Log& log_;
    std::string category_;
    Clock clock_;
    // A copy must be made before the next write: of these bytes, or of the
    // file as it is on disk when the bytes could not be read.
    bool copyPending_ = false;
    std::optional<std::string> pendingContent_;
    std::optional<std::filesystem::path> keptCopy_;
};

}  // namespace tamarindle
