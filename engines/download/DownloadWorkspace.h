#pragma once

#include <filesystem>

#include "core/StagingLock.h"

namespace tamarindle {

// The private folder of one link download: a staging folder (0700) on the
// destination's volume, so that the result later moves into the destination
// by a rename. It holds the downloader's files for as long as the object
// lives and goes, with everything in it, when the object goes: on success,
// failure and cancellation alike. Everything that must be held for the
// folder's whole life belongs to this object: the folder's StagingLock, so
// that no sweep of stale staging folders takes it away during a long
// download.
class DownloadWorkspace {
public:
    // Makes the folder inside the destination; the staging failure passes on.
    explicit DownloadWorkspace(const std::filesystem::path& destinationFolder);
    ~DownloadWorkspace();
    DownloadWorkspace(const DownloadWorkspace&) = delete;
    DownloadWorkspace& operator=(const DownloadWorkspace&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    StagingLock lock_;
};

}  // namespace tamarindle
