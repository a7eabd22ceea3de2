/*
 * Checks the list of recent files that this program shares with others, an XBEL file in which each
 * program records its own uses. Additions are queued and written together, so the tests call
 * files() or let the object go before they look at the file itself. They then read it through
 * GLib's own parser, independently of the class under test. Entries of other programs have to
 * survive additions and the limit on this program's own entries. The last test covers the
 * temporary copies that interrupted writers leave beside the list.
 */
#include "platform/desktop/RecentDocuments.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

// Another program's entry, as GLib writes it.
constexpr const char* kOthers = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/ana/notes.txt" added="2024-03-15T10:00:00Z" modified="2024-03-15T10:00:00Z"
            visited="2024-03-15T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications>
        <bookmark:application name="Text Editor" exec="&apos;gnome-text-editor %u&apos;"
                              modified="2024-03-15T10:00:00Z" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)";

// Gives an empty list both for a file without bookmarks and for one that is missing or can't be
// parsed. The names are copied before GLib's array is freed.
std::vector<std::string> urisIn(const std::filesystem::path& file) {
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    std::vector<std::string> uris;
    if (g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr)) {
        gsize count = 0;
        gchar** listed = g_bookmark_file_get_uris(bookmarks, &count);
        uris.assign(listed, listed + count);
        g_strfreev(listed);
    }
    g_bookmark_file_free(bookmarks);
    return uris;
}

TEST(RecentDocuments, AddsOurFilesAndKeepsEveryoneElses) {
    test::TempDir folder;
    test::RecordingLog log;
    const auto file = folder.write("share/recently-used.xbel", kOthers);
    RecentDocuments recent(file, "Tamarindle", "'tamarindle' %u", log);
    const FileUrl photo(folder / "photo 1.png");
    const FileUrl clip(folder / "clip.mp4");

    recent.add({photo});
    // Stamps are kept to the microsecond; make sure the next use is later.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    recent.add({clip});
    EXPECT_EQ(recent.files(), (std::vector<FileUrl>{clip, photo}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Using a file again moves it to the front and adds no second entry, hence three URIs below:
    // two of ours and the other program's.
    recent.add({photo});
    EXPECT_EQ(recent.files(), (std::vector<FileUrl>{photo, clip}));

    const auto uris = urisIn(file);
    EXPECT_EQ(uris.size(), 3u);
    EXPECT_NE(std::find(uris.begin(), uris.end(), "file:///home/ana/notes.txt"), uris.end());
    EXPECT_TRUE(log.lines.empty());

    GBookmarkFile* bookmarks = g_bookmark_file_new();
    ASSERT_TRUE(g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr));
    // The photo was never created on disk, so its type has to come from the name. GLib finds the
    // entry by its exact URI, so absoluteString() must spell it as it was stored, with the space
    // escaped. The returned text belongs to the caller.
    gchar* mime = g_bookmark_file_get_mime_type(bookmarks, photo.absoluteString().c_str(), nullptr);
    EXPECT_STREQ(mime, "image/png");
    g_free(mime);
    g_bookmark_file_free(bookmarks);
}

TEST(RecentDocuments, NeverReplacesAListItCannotRead) {
    test::TempDir folder;
    test::RecordingLog log;
    const auto file = folder.write("recently-used.xbel", "<xbel><not closed");
    RecentDocuments recent(file, "Tamarindle", "'tamarindle' %u", log);
    recent.add({FileUrl(folder / "a.png")});
    // The damaged list is left byte for byte as it was, since writing a new one would lose what
    // other programs had in it.
    EXPECT_EQ(test::readFile(file), "<xbel><not closed");
    EXPECT_TRUE(recent.files().empty());
    // One line in all, although files() above has met the same damaged list again.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, Log::Level::error);
    EXPECT_EQ(log.lines[0].text, "Could not add to the recent files: <private>");
}

TEST(RecentDocuments, KeepsItsNewestHundredAndEveryoneElses) {
    test::TempDir folder;
    test::RecordingLog log;
    const auto file = folder.write("recently-used.xbel", kOthers);
    RecentDocuments recent(file, "Tamarindle", "'tamarindle' %u", log);
    // The other program's file was used here too: it keeps its entry when
    // this program's use of it is forgotten.
    const FileUrl notes(std::filesystem::path("/home/ana/notes.txt"));
    recent.add({notes});
    // Makes the use of notes.txt clearly the oldest, so it is the first to fall out of the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<FileUrl> added;
    // No pause separates these calls, yet their order is checked below, so it must hold even when
    // they are written together.
    for (int i = 0; i < 150; ++i) {
        added.emplace_back(folder / ("photo " + std::to_string(i) + ".png"));
        // One call each, as jobs come: they are written in far fewer writes.
        recent.add({added.back()});
    }
    // With a limit of 100 this runs from photo 149 down to photo 50.
    const std::vector<FileUrl> newest(added.rbegin(), added.rbegin() + RecentDocuments::ownLimit);
    EXPECT_EQ(recent.files(), newest);

    const auto uris = urisIn(file);
    // The one above the limit is notes.txt: this program's use of it is gone, but the other
    // program's keeps the entry.
    EXPECT_EQ(uris.size(), RecentDocuments::ownLimit + 1);
    EXPECT_NE(std::find(uris.begin(), uris.end(), "file:///home/ana/notes.txt"), uris.end());
    EXPECT_TRUE(log.lines.empty());
}

TEST(RecentDocuments, OfOneLongListKeepsItsLastHundredDifferentFiles) {
    test::TempDir folder;
    test::RecordingLog log;
    RecentDocuments recent(folder / "recently-used.xbel", "Tamarindle", "'tamarindle' %u", log);
    const auto photo = [&](int i) { return FileUrl(folder / ("photo " + std::to_string(i) + ".png")); };
    std::vector<FileUrl> files;
    for (int i = 0; i < 250; ++i) files.push_back(photo(i));
    // The later position counts, so photo 200 comes first in the result and is not listed a second
    // time.
    files.push_back(photo(200));  // used again, last
    recent.add(files);

    std::vector<FileUrl> newest{photo(200)};
    for (int i = 249; i > 200; --i) newest.push_back(photo(i));
    // With a limit of 100, photo 200 and photos 249 to 201 make 50, and photos 199 to 150 fill the
    // rest.
    for (int i = 199; newest.size() < RecentDocuments::ownLimit; --i) newest.push_back(photo(i));
    EXPECT_EQ(recent.files(), newest);
    EXPECT_EQ(urisIn(folder / "recently-used.xbel").size(), RecentDocuments::ownLimit);
    EXPECT_TRUE(log.lines.empty());
}

TEST(RecentDocuments, WritesWhatIsQueuedBeforeItGoes) {
    test::TempDir folder;
    test::RecordingLog log;
    const auto file = folder / "recently-used.xbel";
    const FileUrl photo(folder / "photo.png");
    {
        // The inner scope matters: nothing asks for the files here, so the destructor has to write
        // the queued addition.
        RecentDocuments recent(file, "Tamarindle", "'tamarindle' %u", log);
        recent.add({photo});
    }
    EXPECT_EQ(urisIn(file), std::vector<std::string>{photo.absoluteString()});
    {
        RecentDocuments recent(file, "Tamarindle", "'tamarindle' %u", log);
        // Clearing is finished by the destructor in the same way.
        recent.clear();
    }
    EXPECT_TRUE(urisIn(file).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(RecentDocuments, AbandonedTemporariesOfItsWritersGoAndNothingElse) {
    namespace fs = std::filesystem;
    test::TempDir folder;
    const auto file = folder.write("recently-used.xbel", kOthers);
    // Old enough that age alone does not protect a copy.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // What a writer killed between writing its copy and renaming it leaves.
    for (const char* name : {"recently-used.xbel.Ab3xYz", "recently-used.xbel.QWERTY", "recently-used.xbel.a1b2c3",
                             "recently-used.xbel.Held00", "recently-used.xbel.bak", "recently-used.xbel.ABCDEFG",
                             "other.xbel.Ab3xYz"}) {
        // The time is set after writing, because writing would make the file new again. The first
        // three names end in six letters or digits and are the ones to go; "bak" is too short,
        // "ABCDEFG" too long, and other.xbel is a different list.
        fs::last_write_time(folder.write(name, "<?xml"), old);
    }
    // A writer at work: its copy is new, or it still has it open.
    folder.write("recently-used.xbel.Fresh1", "<?xml");
    // As old as the rest, so only being open can save it; the descriptor must stay open until the
    // cleanup has run.
    const int held = ::open((folder / "recently-used.xbel.Held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // Neither a folder nor a link under such a name is a copy.
    fs::create_directory(folder / "recently-used.xbel.Folder");
    // The link points at the list itself, which is checked for its content at the end.
    fs::create_symlink(file, folder / "recently-used.xbel.Link00");
    // With its age set back, the folder is spared for being a folder and not for being new.
    fs::last_write_time(folder / "recently-used.xbel.Folder", old);

    RecentDocuments::removeAbandonedTemporaries(file);
    ::close(held);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    // A directory is listed in no set order; sorted by bytes, capitals come before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.xbel.Ab3xYz", "recently-used.xbel", "recently-used.xbel.ABCDEFG",
                                               "recently-used.xbel.Folder", "recently-used.xbel.Fresh1",
                                               "recently-used.xbel.Held00", "recently-used.xbel.Link00",
                                               "recently-used.xbel.bak"}));
    EXPECT_EQ(urisIn(file), std::vector<std::string>{"file:///home/ana/notes.txt"});
    // A folder that does not exist is passed over without an exception.
    RecentDocuments::removeAbandonedTemporaries(folder / "missing" / "recently-used.xbel");
}

}  // namespace
}  // namespace tamarindle
