#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/FileUrl.h"

namespace tamarindle {

// What kind of file a piece of work reads, for the words of its failure
// when the worker doing it ends, and for the memory it may take.
enum class WorkKind { images, pdf, documents, media, archives, other };

// The kind of the files: that of the first one whose name says a format.
WorkKind workKindOf(const std::vector<FileUrl>& files);

// How an engine worker ended while it did a piece of work.
struct WorkerEnding {
    // As waitpid gave it.
    int status = 0;
    // The worker sent what the protocol does not allow (and was ended).
    bool brokenProtocol = false;
    // A library the worker could not load (it said so before it ended).
    std::optional<std::string> missingLibrary;
    std::string libraryDetail;
    // The last part of what it wrote to its standard error.
    std::string diagnostics;
    // One of the work's sources is no longer the file it was.
    bool sourceChanged = false;
    // Killed by a signal of someone else's (the system's out-of-memory
    // killer, a user's kill), neither by its own fault nor by the program.
    bool stoppedFromOutside = false;
};

// The failure to report for the work: a source that changed gets the
// changed-source failure (a file cut short under a reader ends it with
// SIGBUS); a library that is missing is named; memory beyond the ceiling
// gets the too-large words of the work's kind; a worker stopped from outside
// says so, since the file is not to blame; any other end the damaged-file
// words of its kind, with details that say how it ended.
ConversionFailure workerEndFailure(WorkKind kind, const WorkerEnding& ending);

// The failure of work that needed more memory than its ceiling.
ConversionFailure tooLargeFailure(WorkKind kind);

}  // namespace tamarindle
