/*
 * Creates the staging folder, then locks it; the destructor body removes the folder while the lock
 * member still lives.
 */
#include "engines/download/DownloadWorkspace.h"

#include "core/OutputTransaction.h"

namespace tamarindle {

DownloadWorkspace::DownloadWorkspace(const std::filesystem::path& destinationFolder)
    : path_(OutputTransaction::makeStagingDirectory(destinationFolder)), lock_(path_) {}

DownloadWorkspace::~DownloadWorkspace() { OutputTransaction::removeStagingDirectory(path_); }

}  // namespace tamarindle
