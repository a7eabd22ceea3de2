/*
 * Extraction runs in two phases that share three path tables and two lists. As each entry arrives,
 * its path is checked for case clashes when the volume needs it, its parent folders are made, and
 * then file data is written or a hard link made; symbolic links and folder entries are only
 * queued. The finish call makes the queued links and then sets folder modes and dates. Folder
 * entries hold views into the table of made folders, so that table must live as long as the queue.
 */
#include "engines/archive/FolderArchiveSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/Uuid.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "engines/archive/EntryValidation.h"
#include "engines/archive/SpoolFile.h"

namespace tamarindle {

namespace {

constexpr size_t kAreaSize = 65'536;

// Full Unicode folding, which can change the length: "Straße" and "STRASSE" both become "strasse"
// and so count as one name.
std::string caseFolded(const std::string& text) {
    std::string folded;
    icu::UnicodeString::fromUTF8(text).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
    return folded;
}

timespec timespecOf(const ArchiveTime& time) {
    return {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)};
}

// Uses lstat so that a symbolic link to a folder does not count as a folder.
bool isDirectory(const std::filesystem::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string lowercasedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

}  // namespace

FolderArchiveSink::FolderArchiveSink(std::filesystem::path root)
    : FolderArchiveSink(root, isCaseInsensitive(root.parent_path())) {}

FolderArchiveSink::FolderArchiveSink(std::filesystem::path root, bool caseInsensitive)
    : root_(std::move(root)), caseInsensitive_(caseInsensitive) {
    // An existing root fails here with EEXIST, so extraction starts in a new, empty folder. Mode
    // 0700 keeps other users out until finish opens it up.
    if (::mkdir(root_.c_str(), 0700) != 0) {
        const int error = errno;
        throw posixFailure(error, root_.string());
    }
}

bool FolderArchiveSink::isCaseInsensitive(const std::filesystem::path& folder) {
    // The random part keeps the probe clear of existing names. It is all lower case, so the
    // upper-case lookup below is a different spelling.
    const std::string name = ".tamarindle-case-" + lowercasedAscii(Uuid::random().text());
    const auto probe = folder / name;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Assuming the stricter case means that clashing names are refused rather than landing on one
    // file.
    if (fd < 0) return true;
    ::close(fd);
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    struct stat status;
    const int found = ::lstat((folder / upper).c_str(), &status);
    // Saved before unlink, which may overwrite errno.
    const int error = errno;
    ::unlink(probe.c_str());
    // Only a definite "no such file" proves that the two spellings are distinct; another lstat
    // error counts as case-insensitive.
    return !(found != 0 && error == ENOENT);
}

void FolderArchiveSink::add(const ArchiveItem& item, const EntryReader& reader) {
    // Runs before anything is created for the entry, since afterwards two spellings would already
    // share one file or folder.
    if (caseInsensitive_) checkCaseCollision(item.path);
    makeParents(item.path);
    switch (item.kind) {
    case ArchiveItem::Kind::file: {
        if (!reader) throw archiveDamagedFailure("An entry has no data: " + item.path);
        const auto url = root_ / item.path;
        const int64_t written = writeFile(url, reader, item.modified);
        // A negative size means that the length is unknown, so there is nothing to compare.
        if (item.size >= 0 && written != item.size) throw archiveDamagedFailure("An entry is truncated.");
        // Group and other write, set-user-ID, set-group-ID and sticky go; the
        // owner can always read.
        ::chmod(url.c_str(), static_cast<mode_t>((item.permissions & 0355) | 0400));
        break;
    }
    case ArchiveItem::Kind::directory:
        // The folder stays at 0700 for now, so that entries can still be written into one whose
        // archived mode is read-only. For a path already made as a parent, this only queues the
        // mode and date.
        directories_.push_back(
            {makeDirectory(item.path), static_cast<uint16_t>(item.permissions & 07777), item.modified});
        break;
    case ArchiveItem::Kind::symlink:
        if (item.link) links_.push_back({item.path, *item.link, item.modified});
        break;
    case ArchiveItem::Kind::hardLink: addHardLink(item); break;
    }
}

// The target must already have been extracted, because link needs an existing file. Symbolic links
// are not on disk yet at this point, so they can't be targets.
void FolderArchiveSink::addHardLink(const ArchiveItem& item) {
    if (!item.link) throw archiveDamagedFailure("A hard link has no target.");
    const auto target = root_ / *item.link;
    const auto url = root_ / item.path;
    if (::link(target.c_str(), url.c_str()) == 0) return;
    // A folder that takes no hard links (FAT and the like), or a file that
    // has as many names as the folder allows: the name gets a copy instead.
    if (const int error = errno; error != EPERM && error != EMLINK && error != EOPNOTSUPP)
        throw pathFailure(item.path, error);
    const ScopedDescriptor fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
        const int error = errno;
        throw posixFailure(error, target.string());
    }
    ArchiveItem copy = item;
    // The copy is as long as the file on disk, whatever size the link entry states.
    copy.size = status.st_size;
    int64_t running = 0;
    // Date and mode come from the target, as they would if both names shared one file.
    writeFile(
        url, [&](std::span<uint8_t> area) { return readSpoolFile(area, nullptr, fd.get(), target, running, copy); },
        ArchiveTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec});
    ::chmod(url.c_str(), status.st_mode & 07777);
}

// Checks each leading part of the path, not just the whole. After "Docs/a.txt", the path
// "docs/b.txt" fails at "docs": that spelling is new, but its folded key is already taken by
// "Docs". An exact repeat passes, because its spelling is known. Empty parts are dropped, so
// "a//b" is checked as "a/b".
void FolderArchiveSink::checkCaseCollision(const std::string& path) {
    std::string prefix;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!prefix.empty()) prefix += '/';
            prefix.append(path, start, end - start);
            if (!spellings_.contains(prefix)) {
                const std::string key = caseFolded(prefix);
                if (!folded_.insert(key).added) {
                    // Another spelling of it came first; only this failure
                    // needs to know which.
                    std::string stored;
                    spellings_.forEach([&](std::string_view spelling, uint8_t) {
                        if (stored.empty() && caseFolded(std::string(spelling)) == key) stored = spelling;
                    });
                    throw ConversionFailure::failed(
                        "The archive contains duplicate names that differ only in letter case: " + stored + " and " +
                            prefix + ".",
                        "This disk doesn’t tell upper and lower case apart, so both can’t be extracted here. "
                        "Extract it to a case-sensitive disk, or convert it to another archive format instead.");
                }
                spellings_.insert(prefix);
            }
        }
        start = end + 1;
    }
}

// For "a/b/c" this makes "a" and then "a/b"; the last part is left to the caller.
void FolderArchiveSink::makeParents(const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        makeDirectory(std::string_view(path).substr(0, slash));
}

// Returns the table's own copy of the path, which outlives the argument and can be kept in the
// queue.
std::string_view FolderArchiveSink::makeDirectory(std::string_view path) {
    const auto known = made_.insert(path);
    if (!known.added) return known.path;
    const auto url = root_ / path;
    if (::mkdir(url.c_str(), 0700) != 0) {
        const int error = errno;
        // The folder can exist without being in the table when the path is written differently,
        // such as "a//b" after "a/b". Anything other than a real folder there is a failure.
        if (error != EEXIST || !isDirectory(url)) throw pathFailure(std::string(path), error);
    }
    return known.path;
}

ConversionFailure FolderArchiveSink::pathFailure(const std::string& path, int error) const {
    // Both codes mean that the archive uses one path twice in conflicting ways: a file stands
    // where a folder is needed, or the name is taken.
    if (error == ENOTDIR || error == EEXIST) return samePathFailure(path);
    return posixFailure(error, (root_ / path).string());
}

int64_t FolderArchiveSink::writeFile(const std::filesystem::path& url, const EntryReader& reader,
                                     const std::optional<ArchiveTime>& modified) {
    ArchiveOutputFile output(url);
    std::vector<uint8_t> area(kAreaSize);
    for (;;) {
        const size_t n = reader(area);
        if (n == 0) break;
        output.append(std::span<const uint8_t>(area.data(), n));
    }
    // Stamped after the last write, since a later write would move the date again.
    if (modified) output.stamp(*modified);
    output.close();
    return output.offset();
}

void FolderArchiveSink::finish() {
    for (const auto& link : links_) {
        const auto url = root_ / link.path;
        if (::symlink(link.target.c_str(), url.c_str()) != 0) throw pathFailure(link.path, errno);
        if (link.modified) {
            // The first value is the access time and the second the modification time; both get
            // the entry's date. The no-follow flag below dates the link itself, not its target.
            const timespec times[2] = {timespecOf(*link.modified), timespecOf(*link.modified)};
            ::utimensat(AT_FDCWD, url.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    // Links exist from here on: nothing below follows one.
    ::chmod(root_.c_str(), 0755);
    // Comes after the links, because creating a link inside a folder changes that folder's date.
    // The owner keeps full access and others lose write: 01777 becomes 0755.
    for (auto folder = directories_.rbegin(); folder != directories_.rend(); ++folder) {
        const auto url = root_ / folder->path;
        const int fd = ::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        ::fchmod(fd, static_cast<mode_t>((folder->permissions & 0055) | 0700));
        if (folder->modified) {
            const timespec times[2] = {timespecOf(*folder->modified), timespecOf(*folder->modified)};
            ::futimens(fd, times);
        }
        ::close(fd);
    }
}

}  // namespace tamarindle
