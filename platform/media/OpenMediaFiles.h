#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tamarindle {

class MediaInput;
class ProcessCancellation;
class VideoFrames;

// The media files an engine worker keeps open between requests, so that the
// next still of a video the tool editor shows decodes from the nearest
// keyframe (or from the frame it showed last) instead of opening the file
// and its decoder again. A file is known by its path and what stat tells
// of it; one changed since is opened anew. A few are kept, the one used
// least recently is closed first. Any thread; a file is used by one at a
// time.
class OpenMediaFiles {
public:
    static OpenMediaFiles& shared();

    // Calls `use` with the file's frames, reading under `cancellation`.
    // Throws what opening or `use` throws; a file whose use failed is
    // closed.
    void withFrames(const std::filesystem::path& file, const ProcessCancellation* cancellation,
                    const std::function<void(VideoFrames& frames)>& use);

    // Calls `use` with the file's frames if the file is open already and
    // unchanged, reading uninterrupted; nothing otherwise. A file whose use
    // failed is closed.
    void withOpenFrames(const std::filesystem::path& file, const std::function<void(VideoFrames& frames)>& use);

    // Closes every file.
    void clear();

private:
    struct Identity {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Entry;

    // What stat tells of the file; throws when it cannot.
    static Identity identityOf(const std::filesystem::path& file);

    static constexpr std::size_t kKept = 2;

    std::mutex mutex_;
    std::vector<std::unique_ptr<Entry>> entries_;  // guarded by mutex_; most recent last
};

}  // namespace tamarindle
