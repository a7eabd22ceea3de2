/*
 * Keeps opened videos, each with its decoder, in one mutex-guarded list, so that a later request
 * for an unchanged file finds them ready. A request first takes the file's identity from stat,
 * then holds the lock while it looks up the entry and runs the callback. The callback must
 * therefore not call back into this object, as the mutex is not recursive.
 */
#include "platform/media/OpenMediaFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/ConversionFailure.h"
#include "platform/media/MediaInput.h"
#include "platform/media/VideoFrames.h"

namespace tamarindle {

struct OpenMediaFiles::Entry {
    // VideoFrames holds a reference to the input, so it is declared after it and destroyed before
    // it.
    Identity identity;
    std::unique_ptr<MediaInput> input;
    std::unique_ptr<VideoFrames> frames;
};

OpenMediaFiles& OpenMediaFiles::shared() {
    static OpenMediaFiles files;
    return files;
}

OpenMediaFiles::Identity OpenMediaFiles::identityOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        const int error = errno;
        throw std::filesystem::filesystem_error("Unable to open the file", file, std::error_code(error, std::generic_category()));
    }
    // The modification time is in nanoseconds: 5 s and 20 ns give 5'000'000'020.
    return {file.string(), info.st_dev, info.st_ino, info.st_size,
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void OpenMediaFiles::withOpenFrames(const std::filesystem::path& file,
                                    const std::function<void(VideoFrames& frames)>& use) {
    const Identity identity = identityOf(file);
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry->identity == identity; });
    if (found == entries_.end()) return;
    try {
        use(*(*found)->frames);
    } catch (...) {
        entries_.erase(found);
        throw;
    }
}

void OpenMediaFiles::withFrames(const std::filesystem::path& file, const ProcessCancellation* cancellation,
                                const std::function<void(VideoFrames& frames)>& use) {
    const Identity identity = identityOf(file);
    std::lock_guard lock(mutex_);
    std::unique_ptr<Entry> entry;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if ((*it)->identity == identity) {
            // Taken out of the list first, so that the erasure by path below cannot close it.
            entry = std::move(*it);
            entries_.erase(it);
            break;
        }
    // A file changed or gone at its path is of no further use.
    std::erase_if(entries_, [&](const auto& kept) { return kept->identity.path == identity.path; });
    if (!entry) {
        entry = std::make_unique<Entry>();
        entry->identity = identity;
        entry->input = std::make_unique<MediaInput>(file, cancellation);
        entry->frames = std::make_unique<VideoFrames>(*entry->input);
    }
    // A reused entry was left with no token, so this request's must be set before any read.
    entry->input->watch(cancellation);
    const auto keep = [&] {
        // The token is the request's and ends with it.
        entry->input->watch(nullptr);
        // With A and B kept, adding C makes three, and A at the front is closed.
        entries_.push_back(std::move(entry));
        while (entries_.size() > kKept) entries_.erase(entries_.begin());
    };
    // Until keep() runs, this call alone owns the entry, so any other exception closes the file as
    // it unwinds.
    try {
        use(*entry->frames);
    } catch (const ConversionFailure& failure) {
        // A use abandoned for the next one (a still superseded as the
        // playhead moves) leaves the decoder to seek before it decodes
        // again; one that failed otherwise may have left it anywhere.
        if (failure.isCancelled()) keep();
        throw;
    }
    keep();
}

void OpenMediaFiles::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace tamarindle
