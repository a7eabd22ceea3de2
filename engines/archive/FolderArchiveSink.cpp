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
#include "engines/archive/EntryValidation.h"

namespace tamarindle {

namespace {

constexpr size_t kAreaSize = 65'536;

std::string caseFolded(const std::string& text) {
    std::string folded;
    icu::UnicodeString::fromUTF8(text).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
    return folded;
}

timespec timespecOf(const ArchiveTime& time) {
    return {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)};
}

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
    if (::mkdir(root_.c_str(), 0700) != 0) {
        const int error = errno;
        throw posixFailure(error, root_.string());
    }
}

bool FolderArchiveSink::isCaseInsensitive(const std::filesystem::path& folder) {
    const std::string name = ".tamarindle-case-" + lowercasedAscii(Uuid::random().text());
    const auto probe = folder / name;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    struct stat status;
    const int found = ::lstat((folder / upper).c_str(), &status);
    const int error = errno;
    ::unlink(probe.c_str());
    return !(found != 0 && error == ENOENT);
}

void FolderArchiveSink::add(const ArchiveItem& item, const EntryReader& reader) {
    if (caseInsensitive_) checkCaseCollision(item.path);
    makeParents(item.path);
    const auto url = root_ / item.path;
    switch (item.kind) {
    case ArchiveItem::Kind::file: {
        if (!reader) throw archiveDamagedFailure("An entry has no data: " + item.path);
        const int64_t written = writeFile(url, reader);
        if (item.size >= 0 && written != item.size) throw archiveDamagedFailure("An entry is truncated.");
        // Group and other write, set-user-ID, set-group-ID and sticky go; the
        // owner can always read.
        ::chmod(url.c_str(), static_cast<mode_t>((item.permissions & 0355) | 0400));
        if (item.modified) dates_.emplace_back(url, *item.modified);
        break;
    }
    case ArchiveItem::Kind::directory:
        makeDirectory(item.path);
        directories_.emplace_back(url, item);
        break;
    case ArchiveItem::Kind::symlink: links_.emplace_back(url, item); break;
    case ArchiveItem::Kind::hardLink:
        if (!item.link) throw archiveDamagedFailure("A hard link has no target.");
        if (::link((root_ / *item.link).c_str(), url.c_str()) != 0) throw pathFailure(item.path, errno);
        break;
    }
}

void FolderArchiveSink::checkCaseCollision(const std::string& path) {
    std::string prefix;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!prefix.empty()) prefix += '/';
            prefix.append(path, start, end - start);
            const auto [stored, added] = folded_.try_emplace(caseFolded(prefix), prefix);
            if (!added && stored->second != prefix)
                throw ConversionFailure::failed(
                    "The archive contains duplicate names that differ only in letter case: " + stored->second +
                        " and " + prefix + ".",
                    "This disk doesn't tell upper and lower case apart, so both can't be extracted here. Extract it "
                    "to a case-sensitive disk, or convert it to another archive format instead.");
        }
        start = end + 1;
    }
}

void FolderArchiveSink::makeParents(const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        makeDirectory(path.substr(0, slash));
}

void FolderArchiveSink::makeDirectory(const std::string& path) {
    if (made_.contains(path)) return;
    const auto url = root_ / path;
    if (::mkdir(url.c_str(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST || !isDirectory(url)) throw pathFailure(path, error);
    }
    made_.insert(path);
}

ConversionFailure FolderArchiveSink::pathFailure(const std::string& path, int error) const {
    if (error == ENOTDIR || error == EEXIST) return samePathFailure(path);
    return posixFailure(error, (root_ / path).string());
}

int64_t FolderArchiveSink::writeFile(const std::filesystem::path& url, const EntryReader& reader) {
    ArchiveOutputFile output(url);
    std::vector<uint8_t> area(kAreaSize);
    for (;;) {
        const size_t n = reader(area);
        if (n == 0) break;
        output.append(std::span<const uint8_t>(area.data(), n));
    }
    output.close();
    return output.offset();
}

void FolderArchiveSink::finish() {
    for (const auto& [url, item] : links_) {
        if (!item.link) continue;
        if (::symlink(item.link->c_str(), url.c_str()) != 0) throw pathFailure(item.path, errno);
        if (item.modified) {
            const timespec times[2] = {timespecOf(*item.modified), timespecOf(*item.modified)};
            ::utimensat(AT_FDCWD, url.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    // Links exist from here on: nothing below follows one.
    for (const auto& [url, time] : dates_) {
        const timespec times[2] = {timespecOf(time), timespecOf(time)};
        ::utimensat(AT_FDCWD, url.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    ::chmod(root_.c_str(), 0755);
    for (auto entry = directories_.rbegin(); entry != directories_.rend(); ++entry) {
        const auto& [url, item] = *entry;
        const int fd = ::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        ::fchmod(fd, static_cast<mode_t>((item.permissions & 0055) | 0700));
        if (item.modified) {
            const timespec times[2] = {timespecOf(*item.modified), timespecOf(*item.modified)};
            ::futimens(fd, times);
        }
        ::close(fd);
    }
}

}  // namespace tamarindle
