/*
 * Keeps the program's own entries in the desktop's list of recent files through GLib's
 * GBookmarkFile. Callers queue changes under lock_; a worker thread takes the whole queue, loads
 * the file, applies the changes in order, trims the program's entries and saves once. Failures
 * travel back through failures_ and are logged by reportFailures(), called directly or through the
 * Qt event loop. Reading the list first waits for the worker to become idle. Clearing away
 * abandoned temporary copies is separate and needs no instance.
 */
#include "platform/desktop/RecentDocuments.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include <QCoreApplication>
#include <QMimeDatabase>

#include "core/ApplicationFolder.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/XdgDirectories.h"

namespace tamarindle {

namespace {

struct BookmarkFileFree {
    void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileFree>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// The list in the file: empty when there is none yet; none when it cannot be
// read, so that nobody's entries are replaced.
BookmarkFile load(const std::filesystem::path& file, Error& error) {
    BookmarkFile bookmarks(g_bookmark_file_new());
    GError* raw = nullptr;
    if (!g_bookmark_file_load_from_file(bookmarks.get(), file.c_str(), &raw)) {
        // The holder takes the error before the test, so it is freed on either path; raw still
        // points at it in the next line.
        error.reset(raw);
        if (!g_error_matches(raw, G_FILE_ERROR, G_FILE_ERROR_NOENT)) return nullptr;
        // No file yet is not a failure: the error is dropped and the new, empty list goes back for
        // write() to fill and save.
        error.reset();
    }
    return bookmarks;
}

// QMimeDatabase may be used from any thread.
std::string mimeTypeOf(const FileUrl& file) {
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.displayPath())).name().toStdString();
}

// The entries that name the application, most recently used by it first.
std::vector<std::string> urisUsedBy(GBookmarkFile* bookmarks, const std::string& appName) {
    // The times are borrowed from the bookmark file, so sorting has to finish before entries
    // change. The URIs are returned as copies, which lets callers forget() entries while they walk
    // the result.
    std::vector<std::pair<GDateTime*, std::string>> listed;
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks, &count);
    for (gsize i = 0; i < count; ++i) {
        if (!g_bookmark_file_has_application(bookmarks, uris[i], appName.c_str(), nullptr)) continue;
        GDateTime* used = nullptr;
        g_bookmark_file_get_application_info(bookmarks, uris[i], appName.c_str(), nullptr, nullptr, &used, nullptr);
        listed.emplace_back(used, uris[i]);
    }
    g_strfreev(uris);
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        // Entries without a time go last. Two of them compare as equal, which keeps this a valid
        // ordering, and the stable sort leaves them in file order.
        if (!a.first || !b.first) return a.first && !b.first;
        return g_date_time_compare(a.first, b.first) > 0;
    });
    std::vector<std::string> sorted;
    for (auto& [used, uri] : listed) sorted.push_back(std::move(uri));
    return sorted;
}

// Takes the application's name from the entry, and the entry itself when
// no other application uses it.
void forget(GBookmarkFile* bookmarks, const std::string& uri, const std::string& appName) {
    if (!g_bookmark_file_remove_application(bookmarks, uri.c_str(), appName.c_str(), nullptr)) return;
    // The names are fetched just for their count. If one other program still uses the entry, users
    // is 1 and the entry stays.
    gsize users = 0;
    g_strfreev(g_bookmark_file_get_applications(bookmarks, uri.c_str(), &users, nullptr));
    if (users == 0) g_bookmark_file_remove_item(bookmarks, uri.c_str(), nullptr);
}

// What GLib puts after the file's name and a dot in its temporary copies'
// names (g_mkstemp's six letters).
constexpr std::string_view kTemporaryLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryLetterCount = 6;
// A writer renames its copy moments after it closes it.
constexpr std::chrono::minutes kWriteGrace{1};

// With the prefix "recently-used.xbel." (19 characters) a name must have 25:
// "recently-used.xbel.A1b2C3" matches, "recently-used.xbel.bak" is too short. The length test
// comes first, so exactly six characters are left to check.
bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kTemporaryLetterCount || !name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    return name.find_first_not_of(kTemporaryLetters) == std::string_view::npos;
}

using FileIdentity = std::pair<dev_t, ino_t>;

// Every file open in a process this user may look into.
std::set<FileIdentity> openFiles() {
    // Files are told apart by device and inode, because the paths under /proc differ from the name
    // in the directory.
    std::set<FileIdentity> open;
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A separate error code for the inner walk: a process that has ended or may not be looked
        // into is passed over, and the outer walk goes on.
        std::error_code unreadable;
        for (std::filesystem::directory_iterator fd(process->path() / "fd", unreadable), fdEnd;
             !unreadable && fd != fdEnd; fd.increment(unreadable)) {
            struct stat status {};
            // stat follows the descriptor's link to the open file; lstat would describe the link
            // itself.
            if (::stat(fd->path().c_str(), &status) == 0) open.emplace(status.st_dev, status.st_ino);
        }
    }
    return open;
}

}  // namespace

void RecentDocuments::removeAbandonedTemporaries(const std::filesystem::path& file) noexcept {
    try {
        const std::string prefix = file.filename().string() + ".";
        // A copy last written at 12:00:30 is left alone at 12:01:00 and becomes a candidate from
        // 12:01:30 on.
        const auto writtenBefore = std::chrono::system_clock::now() - kWriteGrace;
        std::vector<std::pair<std::filesystem::path, FileIdentity>> abandoned;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
             entry.increment(error)) {
            if (!isTemporaryName(entry->path().filename().native(), prefix)) continue;
            struct stat status {};
            // lstat, so that a symbolic link with a matching name is judged as a link and passed
            // over.
            if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                status.st_uid != ::geteuid() ||
                std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec) > writtenBefore)
                continue;
            abandoned.emplace_back(entry->path(), FileIdentity{status.st_dev, status.st_ino});
        }
        // Walking the descriptors of the running processes is the costly part, so it is left out
        // when nothing matched.
        if (abandoned.empty()) return;
        const std::set<FileIdentity> open = openFiles();
        for (const auto& [path, identity] : abandoned)
            if (!open.contains(identity)) ::unlink(path.c_str());
    } catch (...) {
        // Left for a later start.
    }
}

// thread_ is declared last in the class, so the mutex, the conditions and the queue exist before
// work() touches them. A member declared after it would not have that guarantee.
RecentDocuments::RecentDocuments(std::filesystem::path file, std::string appName, std::string exec, Log& log)
    : file_(std::move(file)), appName_(std::move(appName)), exec_(std::move(exec)), log_(log),
      thread_([this] { work(); }) {}

RecentDocuments::~RecentDocuments() {
    {
        // Set under the lock, so the change cannot fall between the worker's test of its condition
        // and its going to sleep, where the wakeup would be lost.
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    // work() returns once the queue is empty, so this waits for the remaining writes; the members
    // it uses must outlive it.
    thread_.join();
    // A reportFailures() call still waiting in the event loop is dropped with this object, so the
    // last failures are logged here.
    reportFailures();
}

std::filesystem::path RecentDocuments::standardFile() { return xdg::dataHome() / "recently-used.xbel"; }

RecentDocuments& RecentDocuments::shared() {
    // The worker thread starts with the first call and is joined when the static is destroyed at
    // exit.
    static RecentDocuments recent(standardFile(), BundleInfo::main().displayName().toStdString(),
                                  desktopEntry::execArgument(launcherOf(applicationFolder()).native()) + " %u");
    return recent;
}

void RecentDocuments::add(const std::vector<FileUrl>& files) {
    if (files.empty()) return;
    if (files.size() <= ownLimit) {
        // Short lists go through as they are; a file named twice in one counts as two uses.
        queue({Change::Kind::add, files});
        return;
    }
    // Of a longer list only its last files can be among the newest kept.
    std::vector<FileUrl> last;
    // Walking from the end keeps the last mention of a repeated file. Of 250 different files,
    // numbers 151 to 250 are kept.
    std::set<std::string> seen;
    for (auto file = files.rbegin(); file != files.rend() && last.size() < ownLimit; ++file)
        if (seen.insert(file->absoluteString()).second) last.push_back(*file);
    // Back to the caller's order, so that the files are stamped with their time of use in that
    // order.
    std::reverse(last.begin(), last.end());
    queue({Change::Kind::add, std::move(last)});
}

void RecentDocuments::clear() { queue({Change::Kind::clear, {}}); }

void RecentDocuments::queue(Change change) {
    {
        std::lock_guard guard(lock_);
        queued_.push_back(std::move(change));
    }
    wake_.notify_one();
}

void RecentDocuments::flush() {
    {
        std::unique_lock guard(lock_);
        // An empty queue is not enough: the worker empties it before it writes, and writing_
        // covers that time.
        idle_.wait(guard, [this] { return queued_.empty() && !writing_; });
    }
    // The worker stores its failures in the same hold of the lock that clears writing_, so those
    // of the finished writes are there by now.
    reportFailures();
}

void RecentDocuments::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty()) return;  // stopping, with everything written
        // Takes the whole batch: ten adds queued during one write cost one more load and one more
        // save, not ten.
        const std::vector<Change> changes = std::exchange(queued_, {});
        // Set before the lock is released after emptying the queue; otherwise flush() could see an
        // empty queue and return before the write.
        writing_ = true;
        // The file is read and written without the lock, so add() and clear() do not wait for the
        // disk.
        guard.unlock();
        std::vector<Failure> failures = write(changes);
        guard.lock();
        writing_ = false;
        if (!failures.empty()) {
            failures_.insert(failures_.end(), failures.begin(), failures.end());
            // Logged where the list lives, when its loop comes to it.
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(this, &RecentDocuments::reportFailures, Qt::QueuedConnection);
        }
        // A change queued during the write gets its round first; waiters are woken once nothing is
        // left.
        if (queued_.empty()) idle_.notify_all();
    }
}

void RecentDocuments::reportFailures() {
    std::vector<Failure> failures;
    {
        std::lock_guard guard(lock_);
        // Swapping empties the shared list, so a failure is logged once even when flush() and the
        // queued call both come here, and the logging itself runs without the lock.
        failures.swap(failures_);
    }
    for (const Failure& failure : failures) log_.error("app", failure.format, {failure.message});
}

std::vector<RecentDocuments::Failure> RecentDocuments::write(const std::vector<Change>& changes) {
    // One failure for each kind of change in the batch: two adds and one clear give two, both with
    // the same message.
    const auto failed = [&](const std::string& message) {
        std::vector<Failure> failures;
        for (const auto kind : {Change::Kind::add, Change::Kind::clear}) {
            if (std::none_of(changes.begin(), changes.end(), [&](const Change& change) { return change.kind == kind; }))
                continue;
            failures.push_back({kind == Change::Kind::add ? "Could not add to the recent files: %{private}s"
                                                          : "Could not clear the recent files: %{private}s",
                                message});
        }
        return failures;
    };
    Error error;
    BookmarkFile bookmarks = load(file_, error);
    if (!bookmarks) return failed(error ? error->message : "");
    for (const Change& change : changes) {
        if (change.kind == Change::Kind::add) addTo(bookmarks.get(), change.files);
        else clearFrom(bookmarks.get());
    }
    // Trimming follows the changes, so files just added count among the newest.
    keepNewest(bookmarks.get());
    std::error_code ignored;
    // The result is not needed: if the directory cannot be made, the save below fails and reports
    // it.
    std::filesystem::create_directories(file_.parent_path(), ignored);
    GError* raw = nullptr;
    if (g_bookmark_file_to_file(bookmarks.get(), file_.c_str(), &raw)) return {};
    error.reset(raw);
    return failed(error->message);
}

void RecentDocuments::addTo(GBookmarkFile* bookmarks, const std::vector<FileUrl>& files) const {
    for (const FileUrl& file : files) {
        const std::string uri = file.absoluteString();
        // The type is worked out for new entries alone, so one that another program has set stays.
        // Setting it also creates the entry.
        if (!g_bookmark_file_has_item(bookmarks, uri.c_str()))
            g_bookmark_file_set_mime_type(bookmarks, uri.c_str(), mimeTypeOf(file).c_str());
        // Adding the application again counts one more use, now.
        g_bookmark_file_add_application(bookmarks, uri.c_str(), appName_.c_str(), exec_.c_str());
    }
}

void RecentDocuments::clearFrom(GBookmarkFile* bookmarks) const {
    for (const std::string& uri : urisUsedBy(bookmarks, appName_)) forget(bookmarks, uri, appName_);
}

void RecentDocuments::keepNewest(GBookmarkFile* bookmarks) const {
    const std::vector<std::string> own = urisUsedBy(bookmarks, appName_);
    // With 103 entries of its own, the program gives up those at 100, 101 and 102, the three it
    // used longest ago.
    for (std::size_t i = ownLimit; i < own.size(); ++i) forget(bookmarks, own[i], appName_);
}

std::vector<FileUrl> RecentDocuments::files() {
    // Waiting first means that the changes queued before this call are in the file, and that the
    // worker is not writing it during the read.
    flush();
    Error error;
    BookmarkFile bookmarks = load(file_, error);
    if (!bookmarks) return {};
    std::vector<FileUrl> files;
    // Entries whose URI does not parse as a FileUrl are left out of the result but stay in the
    // file.
    for (const std::string& uri : urisUsedBy(bookmarks.get(), appName_))
        if (auto file = FileUrl::fromAbsoluteString(uri)) files.push_back(std::move(*file));
    return files;
}

}  // namespace tamarindle
