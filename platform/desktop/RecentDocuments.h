#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/FileUrl.h"
#include "platform/desktop/Log.h"

typedef struct _GBookmarkFile GBookmarkFile;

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

    // Forgets the files this program added: its name goes from every entry,
    // and entries no other program uses go too. A failure is logged.
    void clear();

private:
    // Reads the list, edits it and writes it back; a list that cannot be
    // read is left alone. A failure is logged with the format.
    void change(const char* failureFormat, const std::function<void(GBookmarkFile*)>& edit);

    std::filesystem::path file_;
    std::string appName_;
    std::string exec_;
    Log& log_;
};

}  // namespace tamarindle
