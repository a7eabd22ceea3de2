#include "platform/desktop/RecentDocuments.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <QMimeDatabase>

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
        error.reset(raw);
        if (!g_error_matches(raw, G_FILE_ERROR, G_FILE_ERROR_NOENT)) return nullptr;
        error.reset();
    }
    return bookmarks;
}

std::string mimeTypeOf(const FileUrl& file) {
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.displayPath())).name().toStdString();
}

}  // namespace

RecentDocuments::RecentDocuments(std::filesystem::path file, std::string appName, std::string exec, Log& log)
    : file_(std::move(file)), appName_(std::move(appName)), exec_(std::move(exec)), log_(log) {}

std::filesystem::path RecentDocuments::standardFile() { return xdg::dataHome() / "recently-used.xbel"; }

RecentDocuments& RecentDocuments::shared() {
    static RecentDocuments recent = [] {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        return RecentDocuments(standardFile(), BundleInfo::main().displayName().toStdString(),
                               desktopEntry::execArgument(program.native()) + " %u");
    }();
    return recent;
}

void RecentDocuments::add(const std::vector<FileUrl>& files) {
    if (files.empty()) return;
    Error error;
    BookmarkFile bookmarks = load(file_, error);
    if (bookmarks) {
        for (const FileUrl& file : files) {
            const std::string uri = file.absoluteString();
            if (!g_bookmark_file_has_item(bookmarks.get(), uri.c_str()))
                g_bookmark_file_set_mime_type(bookmarks.get(), uri.c_str(), mimeTypeOf(file).c_str());
            // Adding the application again counts one more use, now.
            g_bookmark_file_add_application(bookmarks.get(), uri.c_str(), appName_.c_str(), exec_.c_str());
        }
        std::error_code ignored;
        std::filesystem::create_directories(file_.parent_path(), ignored);
        GError* raw = nullptr;
        if (g_bookmark_file_to_file(bookmarks.get(), file_.c_str(), &raw)) return;
        error.reset(raw);
    }
    log_.error("app", "Could not add to the recent files: %{private}s", {error ? error->message : ""});
}

std::vector<FileUrl> RecentDocuments::files() const {
    Error error;
    BookmarkFile bookmarks = load(file_, error);
    if (!bookmarks) return {};
    std::vector<std::pair<GDateTime*, FileUrl>> listed;
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks.get(), &count);
    for (gsize i = 0; i < count; ++i) {
        if (!g_bookmark_file_has_application(bookmarks.get(), uris[i], appName_.c_str(), nullptr)) continue;
        auto file = FileUrl::fromAbsoluteString(uris[i]);
        if (!file) continue;
        GDateTime* used = nullptr;
        g_bookmark_file_get_application_info(bookmarks.get(), uris[i], appName_.c_str(), nullptr, nullptr, &used,
                                             nullptr);
        listed.emplace_back(used, std::move(*file));
    }
    g_strfreev(uris);
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        if (!a.first || !b.first) return a.first && !b.first;
        return g_date_time_compare(a.first, b.first) > 0;
    });
    std::vector<FileUrl> files;
    for (auto& [used, file] : listed) files.push_back(std::move(file));
    return files;
}

}  // namespace tamarindle
