#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/OutputTransaction.h"
#include "core/StagingLock.h"

namespace tamarindle {

// The transactions of many results that are committed together. They stage
// in one staging folder per destination folder (made, recorded in the staging
// journal and locked as a transaction's own is): each result directly inside
// it as a file (or folder) of a name the batch gives, and only a transaction
// whose engine asks for a work folder gets a folder of its own there. A
// result thus costs no folder made, listed or removed.
// Its results wait there, whole, until flush() has put everything the batch
// wrote on the disk with one flush of each file system; only then does the
// caller commit them, each with OutputTransaction::commit and its rules: a
// name is claimed only for a result that is whole on the disk, never over an
// existing item, and never for a source that changed (the destination is
// looked at once for whether it keeps names as given, so that a commit there
// is confirmed by the item at its name). Whatever is still
// staged goes with the staging folders when the batch does; after a crash,
// the start-up sweep removes them. Any thread.
class OutputBatch {
public:
    OutputBatch() = default;
    // Removes the staging folders with everything still in them.
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    // A transaction of the source that stages inside the batch's staging
    // folder in the destination (the given folder, or the source's own),
    // which is made on first use. Fails as the transaction's constructor
    // does.
    std::unique_ptr<OutputTransaction> open(
        const std::filesystem::path& source, const std::optional<std::filesystem::path>& destinationFolder = std::nullopt,
        OutputTransaction::NameClaims claims = OutputTransaction::NameClaims::system());

    // Flushes the file system of every staging folder to the disk (syncfs),
    // once each. Throws the POSIX failure when the flush reports one: what
    // was written may not be on the disk, and nothing of the batch may be
    // committed.
    void flush();

private:
    struct Staging {
        std::filesystem::path folder;
        std::unique_ptr<StagingLock> lock;
        bool namesKeptAsGiven = false;
    };

    std::mutex lock_;
    std::map<std::filesystem::path, Staging> stagings_;  // guarded by lock_, by destination folder
    std::size_t opened_ = 0;                                 // guarded by lock_
};

}  // namespace tamarindle
