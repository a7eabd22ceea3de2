#include "core/OutputBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "core/ConversionFailure.h"
#include "core/Descriptor.h"
#include "core/NumberFormat.h"

namespace tamarindle {

namespace fs = std::filesystem;

OutputBatch::~OutputBatch() {
    for (auto& [destination, staging] : stagings_) {
        staging.lock.reset();
        OutputTransaction::removeStagingDirectory(staging.folder);
    }
}

std::unique_ptr<OutputTransaction> OutputBatch::open(const fs::path& source,
                                                     const std::optional<fs::path>& destinationFolder,
                                                     OutputTransaction::NameClaims claims) {
    const fs::path destination = destinationFolder ? *destinationFolder : source.parent_path();
    fs::path workspace;
    {
        std::lock_guard guard(lock_);
        auto found = stagings_.find(destination);
        if (found == stagings_.end()) {
            fs::path folder = OutputTransaction::makeStagingDirectory(destination);
            auto lock = std::make_unique<StagingLock>(folder);
            found = stagings_.emplace(destination, Staging{std::move(folder), std::move(lock)}).first;
        }
        Staging& staging = found->second;
        const std::size_t number = ++opened_;
        const std::size_t spread = number % kSpread;
        const fs::path parent = staging.folder / formatInteger(static_cast<long long>(spread));
        if (!staging.spreadMade[spread]) {
            if (::mkdir(parent.c_str(), 0700) != 0) {
                const int error = errno;
                throw posixFailure(error, parent.string());
            }
            staging.spreadMade[spread] = true;
        }
        workspace = parent / formatInteger(static_cast<long long>(number));
    }
    return std::make_unique<OutputTransaction>(source, destination, OutputTransaction::BatchWorkspace{workspace},
                                               std::move(claims));
}

void OutputBatch::flush() {
    std::lock_guard guard(lock_);
    std::set<dev_t> flushed;
    for (const auto& [destination, staging] : stagings_) {
        const Descriptor folder(::open(staging.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
            const int error = errno;
            throw posixFailure(error, staging.folder.string());
        }
        if (!flushed.insert(info.st_dev).second) continue;
        if (::syncfs(folder.get()) != 0) {
            const int error = errno;
            throw posixFailure(error, destination.string());
        }
    }
}

}  // namespace tamarindle
