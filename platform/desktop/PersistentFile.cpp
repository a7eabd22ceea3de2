/*
 * Reads and replaces a file while making sure that content which could not be used is copied aside
 * first. read() and keepUnreadable() set copyPending_, and write() settles it through
 * makePendingCopy() before it touches the file.
 */
#include "platform/desktop/PersistentFile.h"

#include <system_error>
#include <utility>

#include "core/WholeFile.h"
#include "platform/desktop/AtomicFile.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// The file's bytes, none when there is no file; other failures throw.
std::optional<std::string> readIfPresent(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    // A missing file may set the error too, so its type is tested first; otherwise a first run
    // could count as a failed read.
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (error) throw std::system_error(error, path.string());
    return readWholeFile(path);
}

}  // namespace

PersistentFile::PersistentFile(fs::path path, Log& log, std::string category, Clock clock)
    : path_(std::move(path)), log_(log), category_(std::move(category)), clock_(std::move(clock)) {}

std::optional<std::string> PersistentFile::read() {
    try {
        return readIfPresent(path_);
    } catch (const std::exception& error) {
        log_.error(category_, "Could not read %{private}s: %{public}s", {path_.string(), error.what()});
        copyPending_ = true;
        pendingContent_.reset();
        return std::nullopt;
    }
}

void PersistentFile::keepUnreadable(std::string content) {
    copyPending_ = true;
    pendingContent_ = std::move(content);
    try {
        makePendingCopy();
    } catch (const std::exception&) {
        // Logged; tried again before the next write.
    }
}

void PersistentFile::makePendingCopy() {
    if (!copyPending_) return;
    try {
        // The bytes are copied, not moved, so that they are still there for another try if writing
        // the copy fails.
        std::optional<std::string> content = pendingContent_;
        if (!content) content = readIfPresent(path_);
        // Without a file there is nothing left to keep.
        if (content) {
            keptCopy_ = writeUnreadableCopy(path_, *content, clock_());
            log_.info(category_, "Kept what could not be read as %{private}s", {keptCopy_->string()});
        }
    } catch (const std::exception& error) {
        log_.error(category_, "Could not keep a copy of %{private}s: %{public}s", {path_.string(), error.what()});
        // Passing the failure on stops write() before it replaces the file. Both pending members
        // stay set, so the next write tries again.
        throw;
    }
    copyPending_ = false;
    pendingContent_.reset();
}

void PersistentFile::write(std::string_view content) {
    makePendingCopy();
    writeFileAtomically(path_, content);
}

}  // namespace tamarindle
