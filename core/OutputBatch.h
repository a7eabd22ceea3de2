#pragma once

#include <bitset>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/OutputTransaction.h"
#include "core/StagingLock.h"

namespace tamarindle {

// The transactions of many results that are committed together. Each works
// in a folder of its own inside one staging folder per destination folder
// (made, recorded in the staging journal and locked as a transaction's own
// is), so a result costs one folder made and removed, not a staging folder.
// Those folders are spread over a few subfolders of the staging folder:
// threads making and removing folders side by side in one folder queue on
// its lock.
// Its results wait there, whole, until flush() has put everything the batch
// wrote on the disk with one flush of each file system; only then does the
// caller commit them, each with OutputTransaction::commit and its rules: a
// name is claimed only for a result that is whole on the disk, never over an
// existing item, and never for a source that changed. Whatever is still
// staged goes with the staging folders when the batch does; after a crash,
// the start-up sweep removes them. Any thread.
class OutputBatch {
public:
    OutputBatch() = default;
    // Removes the staging folders with everything still in them.
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    // A transaction of the source in its own folder inside the batch's
    // staging folder in the destination (the given folder, or the source's
    // own), which is made on first use. Fails as the transaction's
    // constructor does.
    std::unique_ptr<OutputTransaction> open(
        const std::filesystem::path& source, const std::optional<std::filesystem::path>& destinationFolder = std::nullopt,
        OutputTransaction::NameClaims claims = OutputTransaction::NameClaims::system());

    // Flushes the file system of every staging folder to the disk (syncfs),
    // once each. Throws the POSIX failure when the flush reports one: what
    // was written may not be on the disk, and nothing of the batch may be
    // committed.
    void flush();

private:
    static constexpr std::size_t kSpread = 16;

    struct Staging {
        std::filesystem::path folder;
        std::unique_ptr<StagingLock> lock;
        std::bitset<kSpread> spreadMade;
    };

    std::mutex lock_;
    std::map<std::filesystem::path, Staging> stagings_;  // guarded by lock_, by destination folder
    std::size_t opened_ = 0;                                 // guarded by lock_
};

}  // namespace tamarindle
