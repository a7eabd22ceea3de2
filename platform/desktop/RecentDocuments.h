#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/FileUrl.h"
#include "platform/desktop/Log.h"

namespace tamarindle {

// The desktop's list of recently used files, the XBEL file that file choosers
// and file managers read ($XDG_DATA_HOME/recently-used.xbel). The program
// adds the files it is given as its own; what other programs listed stays.
// Main thread only.
class RecentDocuments {
public:
    // `appName` and `exec` register the program on each entry it adds, as
    // the format wants ("tamarindle %u").
    RecentDocuments(std::filesystem::path file, std::string appName, std::string exec, Log& log = Log::shared());

    static std::filesystem::path standardFile();
    // The program's list: the standard file, under the display name, opening
    // files with this program.
    static RecentDocuments& shared();

    // Adds the files, or marks them used now when they are listed already.
    // A failure is logged and nothing else happens.
    void add(const std::vector<FileUrl>& files);

    // The files this program added, most recently used first; empty when the
    // list cannot be read.
    std::vector<FileUrl> files() const;

private:
    std::filesystem::path file_;
    std::string appName_;
    std::string exec_;
    Log& log_;
};

}  // namespace tamarindle
