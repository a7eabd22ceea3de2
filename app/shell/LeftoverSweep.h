#pragma once

#include <filesystem>

namespace tamarindle {

// What runs of the program that were killed halfway leave behind, removed
// when the program starts as the one program of its user, before any job:
// the staging folders the staging journal names (which from then on records
// this run's), stray temporaries of the history file's atomic writes and of
// the recent files' writes, the copies' folders of command-line requests
// that are gone, and the temporary folders of engine workers whose program is
// gone.
struct LeftoverSweep {
    // The staging journal, normally <state home>/<bundle folder>/staging-folders.
    std::filesystem::path stagingJournal;
    // The history file, whose folder holds its temporaries.
    std::filesystem::path historyFile;
    // The desktop's recent files, whose folder holds their writers'
    // temporaries.
    std::filesystem::path recentFiles;
    // Where the copies of command-line requests live (intentsFolder()).
    std::filesystem::path cacheHome;

    // The program's own places.
    static LeftoverSweep standard();

    // Sweeps, and starts the staging journal. Never fails.
    void run() const;
};

}  // namespace tamarindle
