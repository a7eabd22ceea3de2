#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ConversionFailure.h"
#include "core/Uuid.h"

namespace tamarindle {

class PreviewRequest;
class ProcessCancellation;

// The private temporary folder of one tool editor window and its preview
// channels. Each channel ("load", "frame", "cover", "silence" — any name
// works) carries at most one current piece of preview work: beginning a new
// request on a channel cancels the older one at once, which terminates its
// child processes. Closing cancels everything and removes the folder as soon
// as no request is running any more.
//
// Any thread may call every operation. One lock guards the flags and maps;
// no other lock is taken while it is held, and no child is waited for.
class PreviewWorkspace : public std::enable_shared_from_this<PreviewWorkspace> {
public:
    // Makes "Tamarindle-editor-<UUID>" in `base` with mode 0700 (the base is
    // usually the shared temporary folder), without making missing parents.
    // Never fails: a failure to make the folder is kept and every begin()
    // throws it.
    static std::shared_ptr<PreviewWorkspace> create(const std::filesystem::path& base);

    // A workspace is released only once its last request is: it closes, and
    // its folder goes with it.
    ~PreviewWorkspace();
    PreviewWorkspace(const PreviewWorkspace&) = delete;
    PreviewWorkspace& operator=(const PreviewWorkspace&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    // A new request on the channel; the channel's previous request is
    // cancelled (it stays active until it completes). Throws
    // ConversionFailure::cancelled() once the workspace is closed, and the
    // creation failure when the folder could not be made.
    std::shared_ptr<PreviewRequest> begin(const std::string& channel);
    // Cancels the channel's current request, if it has one; nothing else.
    void cancel(const std::string& channel);
    // No request can begin afterwards; every active one is cancelled. The
    // folder goes now when nothing runs, else with the last request. A
    // second call does no harm.
    void close();

    // What the workspace holds now.
    bool isActive(const Uuid& request) const;
    std::optional<Uuid> currentRequest(const std::string& channel) const;

private:
    friend class PreviewRequest;

    explicit PreviewWorkspace(std::filesystem::path directory);
    void finish(const Uuid& request);
    void removeFolder() const;

    const std::filesystem::path directory_;
    std::optional<ConversionFailure> creationError_;

    mutable std::mutex lock_;
    bool closed_ = false;
    std::map<Uuid, std::shared_ptr<ProcessCancellation>> active_;
    std::map<std::string, Uuid> channels_;
};

// One piece of preview work on a channel. Its child processes register with
// its cancellation. It keeps its workspace alive; completing it (or releasing
// it, which completes it) lets the workspace forget it.
class PreviewRequest {
public:
    ~PreviewRequest();
    PreviewRequest(const PreviewRequest&) = delete;
    PreviewRequest& operator=(const PreviewRequest&) = delete;

    const std::shared_ptr<ProcessCancellation>& cancellation() const { return cancellation_; }
    const Uuid& id() const { return id_; }
    const std::shared_ptr<PreviewWorkspace>& owner() const { return owner_; }

    // Only the first call has an effect.
    void complete();

private:
    friend class PreviewWorkspace;

    PreviewRequest(std::shared_ptr<ProcessCancellation> cancellation, std::shared_ptr<PreviewWorkspace> owner,
                   Uuid id);

    const std::shared_ptr<ProcessCancellation> cancellation_;
    const std::shared_ptr<PreviewWorkspace> owner_;
    const Uuid id_;
    std::mutex lock_;
    bool complete_ = false;
};

}  // namespace tamarindle
