/*
 * Hands out preview requests that share one private folder, and deletes that folder once the
 * workspace is closed and idle, or released. begin() stores a token in active_ under a fresh id
 * and points the channel at that id, so a channel reaches its token through two lookups. finish()
 * takes the id out of both maps again. Tokens are picked up under the lock but cancelled after it
 * is released.
 */
#include "core/PreviewWorkspace.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "core/ProcessCancellation.h"
#include "core/RemoveItemQuietly.h"

namespace tamarindle {

std::shared_ptr<PreviewWorkspace> PreviewWorkspace::create(const std::filesystem::path& base) {
    return std::shared_ptr<PreviewWorkspace>(
        new PreviewWorkspace(base / ("Tamarindle-editor-" + Uuid::random().text())));
}

// mkdir also fails when the name is already taken. Such a folder is neither used nor deleted,
// because each removal first checks creationError_.
PreviewWorkspace::PreviewWorkspace(std::filesystem::path directory) : directory_(std::move(directory)) {
    // The temporary folder is shared with other users: owner only.
    if (::mkdir(directory_.c_str(), 0700) != 0) {
        // Saved first, since building the message string may change errno.
        const int error = errno;
        creationError_ = posixFailure(error, directory_.string());
    }
}

PreviewWorkspace::~PreviewWorkspace() {
    // Every request holds the workspace, so none is left: the folder can go.
    if (!creationError_) removeFolder();
}

std::shared_ptr<PreviewRequest> PreviewWorkspace::begin(const std::string& channel) {
    std::shared_ptr<ProcessCancellation> previous;
    const Uuid id = Uuid::random();
    auto cancellation = ProcessCancellation::create();
    {
        std::lock_guard guard(lock_);
        if (closed_) throw ConversionFailure::cancelled();
        if (creationError_) throw *creationError_;
        if (auto current = channels_.find(channel); current != channels_.end()) {
            if (auto running = active_.find(current->second); running != active_.end()) previous = running->second;
        }
        // If "load" pointed at A and B begins, active_ holds both while "load" names B; A leaves
        // active_ when it completes.
        active_[id] = cancellation;
        channels_.insert_or_assign(channel, id);
    }
    // Cancelling runs stop callbacks. One that completed a request would enter finish(), which
    // takes lock_, and a std::mutex cannot be locked twice by one thread.
    if (previous) previous->cancel();
    return std::shared_ptr<PreviewRequest>(new PreviewRequest(std::move(cancellation), shared_from_this(), id));
}

void PreviewWorkspace::cancel(const std::string& channel) {
    std::shared_ptr<ProcessCancellation> current;
    {
        std::lock_guard guard(lock_);
        if (auto found = channels_.find(channel); found != channels_.end()) {
            if (auto running = active_.find(found->second); running != active_.end()) current = running->second;
        }
    }
    if (current) current->cancel();
}

void PreviewWorkspace::close() {
    std::vector<std::shared_ptr<ProcessCancellation>> running;
    bool removeNow = false;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        for (const auto& [id, cancellation] : active_) running.push_back(cancellation);
        removeNow = active_.empty() && !creationError_;
    }
    for (const auto& cancellation : running) cancellation->cancel();
    if (removeNow) removeFolder();
}

bool PreviewWorkspace::isActive(const Uuid& request) const {
    std::lock_guard guard(lock_);
    return active_.contains(request);
}

std::optional<Uuid> PreviewWorkspace::currentRequest(const std::string& channel) const {
    std::lock_guard guard(lock_);
    if (auto found = channels_.find(channel); found != channels_.end()) return found->second;
    return std::nullopt;
}

void PreviewWorkspace::finish(const Uuid& request) {
    bool removeNow = false;
    {
        std::lock_guard guard(lock_);
        active_.erase(request);
        // A channel whose request was replaced keeps its newer entry.
        std::erase_if(channels_, [&](const auto& entry) { return entry.second == request; });
        // begin() adds nothing once closed_ is set, so an empty active_ stays empty. When two
        // requests end together, the lock orders them and the later one sees it empty.
        removeNow = closed_ && active_.empty() && !creationError_;
    }
    if (removeNow) removeFolder();
}

void PreviewWorkspace::removeFolder() const { removeItemQuietly(directory_); }

PreviewRequest::PreviewRequest(std::shared_ptr<ProcessCancellation> cancellation,
                               std::shared_ptr<PreviewWorkspace> owner, Uuid id)
    : cancellation_(std::move(cancellation)), owner_(std::move(owner)), id_(id) {}

// owner_ is still held while this body runs, so finish() has a live workspace. If this was its
// last holder, the workspace is destroyed right after.
PreviewRequest::~PreviewRequest() { complete(); }

void PreviewRequest::complete() {
    {
        std::lock_guard guard(lock_);
        if (complete_) return;
        complete_ = true;
    }
    owner_->finish(id_);
}

}  // namespace tamarindle
