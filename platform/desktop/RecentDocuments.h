#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

#include "core/FileUrl.h"
#include "platform/desktop/Log.h"

typedef struct _GBookmarkFile GBookmarkFile;

namespace tamarindle {

// The desktop's list of recently used files, the XBEL file that file choosers
// and file managers read ($XDG_DATA_HOME/recently-used.xbel). The program
// adds the files it is given as its own; what other programs listed stays.
// Only the program's newest `ownLimit` files keep its name, as desktops cap
// their lists, so the file does not grow with every file ever converted.
//
// The file is read and written on a thread of the list's own: add() and
// clear() only queue the change, and the changes that queue up while the
// thread reads and writes go into its next write together. Failures are
// logged on the thread the list was made on. Main thread only.
class RecentDocuments : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t ownLimit = 100;

    // `appName` and `exec` register the program on each entry it adds, as
    // the format wants ("tamarindle %u").
    RecentDocuments(std::filesystem::path file, std::string appName, std::string exec, Log& log = Log::shared());
    // Writes what is still queued.
    ~RecentDocuments() override;

    static std::filesystem::path standardFile();

    // Removes what writers of the file (this program and every other that
    // writes it through GLib) leave beside it when they are killed between
    // making their temporary copy and renaming it over the file:
    // "<name>.XXXXXX" regular files of this user, untouched for a minute and
    // open in no process. Never fails.
    static void removeAbandonedTemporaries(const std::filesystem::path& file) noexcept;
    // The program's list: the standard file, under the display name, opening
    // files with this program.
    static RecentDocuments& shared();

    // Adds the files, or marks them used now when they are listed already.
    // A failure is logged and nothing else happens.
    void add(const std::vector<FileUrl>& files);

    // The files this program added, most recently used first, once the
    // queued changes are written; empty when the list cannot be read.
    std::vector<FileUrl> files();

    // Forgets the files this program added: its name goes from every entry,
    // and entries no other program uses go too. A failure is logged.
    void clear();

    // Waits until every change asked for so far is written (or has failed,
    // and the failure is logged).
    void flush();

private:
    struct Change {
        enum class Kind { add, clear };
        Kind kind;
        std::vector<FileUrl> files;
    };
    struct Failure {
        const char* format;
        std::string message;
    };

    void queue(Change change);
    // The thread's loop: takes every queued change and writes them at once.
    void work();
    // Reads the list, makes the changes, keeps the program's newest entries
    // and writes the list back; a list that cannot be read is left alone.
    // What failed, one line for each kind of change, none when it worked.
    std::vector<Failure> write(const std::vector<Change>& changes);
    void addTo(GBookmarkFile* bookmarks, const std::vector<FileUrl>& files) const;
    void clearFrom(GBookmarkFile* bookmarks) const;
    void keepNewest(GBookmarkFile* bookmarks) const;
    // Logs the failures the thread has noted.
    void reportFailures();

    const std::filesystem::path file_;
    const std::string appName_;
    const std::string exec_;
    Log& log_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<Change> queued_;             // guarded by lock_
    bool writing_ = false;                   // guarded by lock_
    bool stopping_ = false;                  // guarded by lock_
    std::vector<Failure> failures_;          // guarded by lock_
    std::thread thread_;
};

}  // namespace tamarindle
