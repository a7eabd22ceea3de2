#pragma once

#include <filesystem>
#include <vector>

#include "core/JsonCoding.h"
#include "entry/protocol/WorkerMessages.h"

namespace tamarindle {

// What one request to an engine worker needs to reach, read from the request
// itself: the worker confines the work to it (beyond the system's folders,
// its program's and its own temporary folder), and the program gives a
// worker that stays confined only the requests its confinement covers.
struct WorkerAccess {
    // The files and folders the work reads: its sources, a cover image, the
    // helpers' folder.
    std::vector<std::filesystem::path> reads;
    // The folders it writes in: the staging folders the program made for it
    // in its destinations, or, for a request that names none, its
    // destination (each source's own folder when none is named); or the
    // editor's workspace.
    std::vector<std::filesystem::path> writes;
    // Each destination with the staging folder the program made in it for
    // the request ("staging"): the work stages inside these alone, and the
    // program places what it commits.
    worker::StagingFolders staging;
    // The helpers' folder the request names (also among the reads).
    std::filesystem::path helpers;
    // A link download reaches its site.
    bool network = false;
    // An editor's request, whose worker keeps what it opened for the
    // editor's next one: served by the worker itself, which stays confined
    // to it. Any other request is served by a process of its own, forked for
    // it and ended after it, so the worker stays free for any work.
    bool resident = false;

    // A request that cannot be read needs nothing: the worker refuses it.
    static WorkerAccess of(const Json& request);

    // Whether a worker confined to this may serve `call`: it needs no
    // network this does not allow, and reads and writes only beneath what
    // this reads and writes.
    bool covers(const WorkerAccess& call) const;
};

}  // namespace tamarindle
