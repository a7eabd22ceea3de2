#include "core/OutputTransaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "core/ConversionFailure.h"
#include "core/Descriptor.h"
#include "core/FileFormat.h"
#include "core/ItemIdentity.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/RemoveTemporaryItem.h"
#include "core/StagingJournal.h"
#include "core/Uuid.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOlderStagingPrefix = ".conversiontool-";
constexpr int kMaximumNumber = 10000;
constexpr std::size_t kMaximumNameBytes = 255;
constexpr std::size_t kCopyBufferSize = 1 << 20;

const icu::Normalizer2* decomposition() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    return U_FAILURE(status) ? nullptr : nfd;
}

// The last place at or before `limit` where the name may be cut without
// splitting a character (a whole grapheme cluster). The name is bytes: a
// byte that is not part of well-formed UTF-8 is a character of its own.
std::size_t characterBoundaryAtOrBefore(std::string_view name, std::size_t limit) {
    if (limit >= name.size()) return name.size();
    UErrorCode status = U_ZERO_ERROR;
    // UTF-8 text whose indices are byte offsets; ill-formed bytes read as
    // U+FFFD, each with its own place.
    std::unique_ptr<UText, UText* (*)(UText*)> text(
        utext_openUTF8(nullptr, name.data(), static_cast<int64_t>(name.size()), &status), utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) characters->setText(text.get(), status);
    if (U_FAILURE(status)) {
        // Code points at least: never the middle of a sequence.
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        return end;
    }
    // The iterator moves an offset inside a code point back to its start
    // before it looks for a boundary: start there, so that the boundary found
    // is the last one at or before the limit.
    utext_setNativeIndex(text.get(), static_cast<int64_t>(limit));
    const auto start = static_cast<int32_t>(utext_getNativeIndex(text.get()));
    if (characters->isBoundary(start)) return static_cast<std::size_t>(start);
    const int32_t previous = characters->preceding(start);
    return previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
}

// Names that are equal as bytes, or canonically equivalent UTF-8 texts (a
// file system may hand the name back in another normalisation form).
bool sameName(const std::string& listed, const std::string& wanted) {
    if (listed == wanted) return true;
    const icu::Normalizer2* nfd = decomposition();
    if (!nfd) return false;
    auto decomposed = [nfd](const std::string& name) -> std::optional<icu::UnicodeString> {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
        std::string back;
        if (text.toUTF8String(back) != name) return std::nullopt;  // not valid UTF-8
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result = nfd->normalize(text, status);
        if (U_FAILURE(status)) return std::nullopt;
        return result;
    };
    auto a = decomposed(listed);
    auto b = decomposed(wanted);
    return a && b && *a == *b;
}

bool itemExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The names in a folder, or the errno of the failure.
struct Listing {
    std::vector<std::string> names;
    int error = 0;
};

Listing listFolder(const fs::path& folder) {
    Listing listing;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            listing.error = errno;
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") listing.names.push_back(std::move(name));
    }
    return listing;
}

// Whether the folder's file system keeps every name exactly as it was
// given, so that an item found under the name is listed under it too: the
// local file systems that store names as bytes (overlay passes them to one).
bool storesNamesAsGiven(int folder) {
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

struct NameCheck {
    bool found = false;
    // The errno of a folder that cannot be listed.
    int error = 0;
};

// Whether the folder lists an entry under the name. Where the file system
// keeps names as given, an item at the name is enough, so the check does not
// grow with the folder; elsewhere every name is read, compared first as
// bytes and only then as canonically equivalent texts.
NameCheck confirmName(const fs::path& folder, const std::string& wanted) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return {false, errno};
    if (storesNamesAsGiven(::dirfd(dir.get()))) {
        struct stat info {};
        return {::fstatat(::dirfd(dir.get()), wanted.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0, 0};
    }
    Listing listing = listFolder(folder);
    if (listing.error) return {false, listing.error};
    for (const auto& name : listing.names)
        if (name == wanted) return {true, 0};
    for (const auto& name : listing.names)
        if (sameName(name, wanted)) return {true, 0};
    return {};
}

// Renames that cannot be made exclusive on this file system; the copy
// fallback takes over for them.
bool needsFallback(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL || error == EXDEV || error == ENOSYS;
}

bool endsWithTar(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".tar";
}

// A staging folder of the copy fallback's own, removed on every way out.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path path) : path_(std::move(path)), lock_(path_) {}
    ~ScratchFolder() { OutputTransaction::removeStagingDirectory(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    StagingLock lock_;  // a long copy must not be swept
};

// Copies a regular file into a new file, created exclusively and never
// through a link, with the original's permission bits, and flushes it to
// disk; the cancellation is checked before every block. 0 or the errno of
// the first failure.
int copyFile(const fs::path& from, const fs::path& to, const ProcessCancellation* cancellation) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return errno;
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return errno;
    Descriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777));
    if (target.get() < 0) return errno;
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        if (cancellation) cancellation->check();
        ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            ssize_t put = ::write(target.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            written += put;
        }
    }
    if (::fsync(target.get()) != 0) return errno;
    return target.close();
}

// Copies the item to the new path `to`: a folder with everything in it, a
// regular file as copyFile does, a symbolic link as a link. 0 or the errno of
// the first failure; other kinds of items are refused with ENOTSUP.
int copyItem(const fs::path& from, const fs::path& to, const ProcessCancellation* cancellation) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return errno;
    if (S_ISREG(info.st_mode)) return copyFile(from, to, cancellation);
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        fs::path link = fs::read_symlink(from, error);
        if (error) return error.value();
        return ::symlink(link.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (!S_ISDIR(info.st_mode)) return ENOTSUP;
    // The owner keeps full access, or a read-only folder could not be filled.
    if (::mkdir(to.c_str(), (info.st_mode & 0777) | 0700) != 0) return errno;
    Listing children = listFolder(from);
    if (children.error) return children.error;
    for (const auto& child : children.names)
        if (int error = copyItem(from / child, to / child, cancellation)) return error;
    return 0;
}

// Claims the free target name with an empty placeholder (a file created
// exclusively and never through a link, or an empty folder) and renames the
// prepared item over it. False when the name is taken; a failed rename
// removes the placeholder while it is still ours.
bool placeOver(const fs::path& prepared, const fs::path& target, bool isFolder) {
    int claimed = isFolder ? ::mkdir(target.c_str(), 0700)
                           : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claimed < 0) {
        const int error = errno;
        if (error == EEXIST) return false;
        throw posixFailure(error, target.string());
    }
    if (!isFolder) ::close(claimed);
    const auto placeholder = identityOf(target);
    if (::rename(prepared.c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (placeholder && identityOf(target) == placeholder) {
            if (isFolder) ::rmdir(target.c_str());
            else ::unlink(target.c_str());
        }
        throw posixFailure(error, target.string());
    }
    return true;
}

// The staging folders a process was handed and what places its commits
// (OutputTransaction::stageWithin), and what a run placed ahead gave each
// staged item until its commit takes it.
struct HandedStaging {
    std::mutex lock;
    std::vector<std::pair<fs::path, fs::path>> folders;              // guarded by lock
    OutputTransaction::Place place;                                    // guarded by lock
    std::map<fs::path, OutputTransaction::Placed> placedAhead;         // guarded by lock
};

HandedStaging& handedStaging() {
    static HandedStaging handed;
    return handed;
}

OutputTransaction::Place placer() {
    std::lock_guard guard(handedStaging().lock);
    return handedStaging().place;
}

// Whether the two name the same folder, a slash at the end or not.
bool sameFolder(const fs::path& one, const fs::path& other) {
    const auto normal = [](const fs::path& path) {
        fs::path folder = path.lexically_normal();
        return folder.has_relative_path() && folder.filename().empty() ? folder.parent_path() : folder;
    };
    return normal(one) == normal(other);
}

// Runs the step that puts a result under its name while the cancellation
// cannot come in between: a cancelled job commits nothing, and once its
// cancellation has returned no claim of it is under way.
template <typename Step>
auto claim(const std::shared_ptr<ProcessCancellation>& cancellation, Step step) {
    return cancellation ? cancellation->unlessCancelled(step) : step();
}

}  // namespace

OutputTransaction::NameClaims OutputTransaction::NameClaims::system() {
    return {
        [](const fs::path& from, const fs::path& to) {
            return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        },
        [](const fs::path& existing, const fs::path& link) {
            return ::link(existing.c_str(), link.c_str()) == 0 ? 0 : errno;
        },
    };
}

OutputTransaction::OutputTransaction(fs::path source, std::optional<fs::path> destinationFolder, NameClaims claims)
    : source_(std::move(source)),
      destinationFolder_(destinationFolder ? std::move(*destinationFolder) : source_.parent_path()),
      stamp_(SourceStamp::of(source_)),
      directory_(makeStagingDirectory(destinationFolder_)),
      stagingLock_(std::in_place, directory_),
      claims_(std::move(claims)) {}

OutputTransaction::OutputTransaction(fs::path source, fs::path destinationFolder, BatchWorkspace workspace,
                                     NameClaims claims)
    : source_(std::move(source)),
      destinationFolder_(std::move(destinationFolder)),
      stamp_(SourceStamp::of(source_)),
      directory_(std::move(workspace.stagingFolder)),
      claims_(std::move(claims)),
      batchNumber_(workspace.number),
      namesKeptAsGiven_(workspace.namesKeptAsGiven) {}

OutputTransaction::~OutputTransaction() { cleanup(); }

fs::path OutputTransaction::resultPath(std::string_view extension) {
    std::string name = batchNumber_ ? "r" + formatInteger(static_cast<long long>(*batchNumber_)) : "result";
    if (!extension.empty()) name.append(".").append(extension);
    fs::path path = directory_ / name;
    if (batchNumber_) {
        std::lock_guard guard(lock_);
        result_ = path;
    }
    return path;
}

fs::path OutputTransaction::workFolder(bool make) {
    if (!batchNumber_) return directory_;
    fs::path folder = directory_ / ("w" + formatInteger(static_cast<long long>(*batchNumber_)));
    std::lock_guard guard(lock_);
    if (make && !workFolderMade_) {
        // Inside the batch's folder, which is the owner's alone already.
        if (::mkdir(folder.c_str(), 0700) != 0) {
            const int error = errno;
            throw posixFailure(error, folder.string());
        }
        workFolderMade_ = true;
    }
    return folder;
}

void OutputTransaction::cleanup() {
    std::optional<fs::path> result;
    bool workFolderMade;
    {
        std::lock_guard guard(lock_);
        if (cleaned_) return;
        cleaned_ = true;
        result = std::move(result_);
        workFolderMade = workFolderMade_;
    }
    if (!batchNumber_) {
        removeStagingDirectory(directory_);
        return;
    }
    // A batch's staging folder is the batch's to remove; only what this
    // transaction staged and did not commit goes now.
    if (result) removeTemporaryItem(*result);
    if (workFolderMade) removeTemporaryItem(workFolder(false));
}

fs::path OutputTransaction::makeStagingDirectory(const fs::path& destinationFolder) {
    // Inside the staging folder handed over for the destination, if any.
    fs::path parent = destinationFolder;
    {
        std::lock_guard guard(handedStaging().lock);
        for (const auto& [destination, staging] : handedStaging().folders)
            if (sameFolder(destination, destinationFolder)) parent = staging;
    }
    fs::path folder = parent / (stagingPrefix + Uuid::random().text());
    // Recorded first: a process killed right after the folder is made still
    // has it removed at the next start.
    StagingJournal::shared().record(folder);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        StagingJournal::shared().forget(folder);
        throw posixFailure(error, folder.string());
    }
    // The process's umask may have taken bits from the mode; the folder is
    // meant to be the owner's alone, exactly.
    ::chmod(folder.c_str(), 0700);
    return folder;
}

void OutputTransaction::removeStagingDirectory(const fs::path& folder) {
    // Its commit most often left it empty, for one call to remove.
    if (::rmdir(folder.c_str()) == 0) {
        StagingJournal::shared().forget(folder);
        return;
    }
    removeTemporaryItem(folder);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 && errno == ENOENT) StagingJournal::shared().forget(folder);
}

std::string OutputTransaction::baseName() const {
    // stem() keeps a leading dot: ".profile" has no extension to drop.
    std::string name = source_.stem().string();
    auto format = FileFormat::fromFileName(source_.filename().string());
    if (format && (*format == FileFormat::gzip || *format == FileFormat::xz || *format == FileFormat::bzip2) &&
        endsWithTar(name))
        name.erase(name.size() - 4);
    return name;
}

fs::path OutputTransaction::commit(const fs::path& stagedItem, std::string_view baseName, std::string_view extension,
                                  const std::shared_ptr<ProcessCancellation>& cancellation, const Announce& announce) {
    return commit(stagedItem, baseName, {}, extension, cancellation, announce);
}

fs::path OutputTransaction::commit(const fs::path& stagedItem, std::string_view stem, std::string_view tag,
                                  std::string_view extension,
                                  const std::shared_ptr<ProcessCancellation>& cancellation, const Announce& announce) {
    if (cancellation) cancellation->check();
    if (SourceStamp::of(source_) != stamp_) throw ConversionFailure::changedSource();

    fs::path committed;
    if (const Place place = placer()) {
        committed = placed(place, {stagedItem, destinationFolder_, std::string(stem), std::string(tag),
                                   std::string(extension), std::nullopt, {}});
    } else {
        committed = placeItem(stagedItem, destinationFolder_, stem, tag, extension, namesKeptAsGiven_, cancellation,
                              announce, claims_);
    }
    if (batchNumber_) {
        // Gone from the staging folder: nothing is left for cleanup().
        std::lock_guard guard(lock_);
        if (result_ == stagedItem) result_.reset();
    }
    return committed;
}

fs::path OutputTransaction::placed(const Place& place, const Placement& placement) {
    std::optional<Placed> outcome;
    {
        std::lock_guard guard(handedStaging().lock);
        if (auto found = handedStaging().placedAhead.find(placement.stagedItem);
            found != handedStaging().placedAhead.end()) {
            outcome = std::move(found->second);
            handedStaging().placedAhead.erase(found);
        }
    }
    if (!outcome) {
        std::vector<Placed> outcomes = place({placement});
        if (outcomes.size() != 1) throw ConversionFailure::engine("The converted output could not be saved.");
        outcome = std::move(outcomes.front());
    }
    if (outcome->path) return *outcome->path;
    throw outcome->failure ? *outcome->failure : ConversionFailure::engine("The converted output could not be saved.");
}

fs::path OutputTransaction::placeItem(const fs::path& stagedItem, const fs::path& destinationFolder,
                                      std::string_view stem, std::string_view tag, std::string_view extension,
                                      bool namesKeptAsGiven, const std::shared_ptr<ProcessCancellation>& cancellation,
                                      const Announce& announce, const NameClaims& claims) {
    struct stat staged {};
    if (::lstat(stagedItem.c_str(), &staged) != 0) throw ConversionFailure::engine("The converted output is missing.");
    const bool isFolder = S_ISDIR(staged.st_mode);

    std::optional<fs::path> committed;
    for (int number = 1; number <= kMaximumNumber && !committed; ++number) {
        fs::path target = destinationFolder / candidateName(stem, tag, number, extension, kMaximumNameBytes);
        // A dangling symbolic link counts as taken.
        if (itemExists(target)) continue;
        if (announce) announce(target, ItemIdentity{staged.st_dev, staged.st_ino});
        int error = claim(cancellation, [&] { return claims.exclusiveRename(stagedItem, target); });
        if (error == 0) committed = target;
        else if (error == EEXIST) continue;  // taken since the check: try the next number
        else if (needsFallback(error)) {
            if (copyFallback(stagedItem, target, isFolder, cancellation, claims)) committed = target;
        } else {
            throw posixFailure(error, target.string());
        }
    }
    if (!committed) throw ConversionFailure::invalid("Too many files have the same output name.");

    // Every way in claimed the name exclusively, so what stands there now is
    // ours; an unconfirmed result must not stay behind a reported failure.
    const auto placed = identityOf(*committed);
    // Where the destination is known to keep names as given, the item just
    // found at the name is the confirmation.
    if (placed && namesKeptAsGiven) return *committed;
    auto removePlaced = [&] {
        if (placed && identityOf(*committed) == placed) removeTemporaryItem(*committed);
    };
    const NameCheck check = confirmName(destinationFolder, committed->filename().string());
    if (check.error) {
        removePlaced();
        throw posixFailure(check.error, destinationFolder.string());
    }
    if (check.found) return *committed;
    removePlaced();
    throw ConversionFailure::engine("The converted output could not be confirmed in its destination folder.");
}

void OutputTransaction::stageWithin(std::vector<std::pair<fs::path, fs::path>> stagingFolders, Place place) {
    std::lock_guard guard(handedStaging().lock);
    handedStaging().folders = std::move(stagingFolders);
    handedStaging().place = std::move(place);
}

void OutputTransaction::placeAhead(const std::vector<Placement>& run) {
    const Place place = placer();
    if (!place || run.empty()) return;
    std::vector<Placed> outcomes = place(run);
    if (outcomes.size() != run.size()) throw ConversionFailure::engine("The converted output could not be saved.");
    std::lock_guard guard(handedStaging().lock);
    for (std::size_t index = 0; index < run.size(); ++index)
        handedStaging().placedAhead.insert_or_assign(run[index].stagedItem, std::move(outcomes[index]));
}

bool OutputTransaction::copyFallback(const fs::path& stagedItem, const fs::path& target, bool isFolder,
                                     const std::shared_ptr<ProcessCancellation>& cancellation) {
    return copyFallback(stagedItem, target, isFolder, cancellation, claims_);
}

bool OutputTransaction::copyFallback(const fs::path& stagedItem, const fs::path& target, bool isFolder,
                                     const std::shared_ptr<ProcessCancellation>& cancellation,
                                     const NameClaims& claims) {
    if (!isFolder) {
        int linkError = claim(cancellation, [&] { return claims.hardLink(stagedItem, target); });
        if (linkError == EEXIST) return false;
        if (linkError == 0) {
            ::unlink(stagedItem.c_str());
            return true;
        }
    }

    // The item is made whole beside the target, on its file system, before
    // the name is claimed.
    ScratchFolder scratch(makeStagingDirectory(target.parent_path()));
    const fs::path prepared = scratch.path() / "item";
    const bool moved = isFolder && ::rename(stagedItem.c_str(), prepared.c_str()) == 0;
    if (!moved) {
        const ProcessCancellation* token = cancellation.get();
        if (int error = isFolder ? copyItem(stagedItem, prepared, token) : copyFile(stagedItem, prepared, token))
            throw posixFailure(error, target.string());
        if (cancellation) cancellation->check();
    }
    // A folder moved in whole goes back when it cannot be placed, so that the
    // next name or the cleanup finds it where it was staged.
    auto putBack = [&] {
        if (moved && ::rename(prepared.c_str(), stagedItem.c_str()) != 0) {
            const int error = errno;
            throw posixFailure(error, stagedItem.string());
        }
    };
    bool placed = false;
    try {
        placed = claim(cancellation, [&] { return placeOver(prepared, target, isFolder); });
    } catch (...) {
        putBack();
        throw;
    }
    if (!placed) {
        putBack();
        return false;
    }
    removeTemporaryItem(stagedItem);
    return true;
}

bool OutputTransaction::namesKeptAsGiven(const fs::path& folder) {
    const Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened.get() >= 0 && storesNamesAsGiven(opened.get());
}

void OutputTransaction::removeStale(const fs::path& folder, std::chrono::seconds age) {
    Listing listing = listFolder(folder);
    if (listing.error) return;
    const auto limit = std::chrono::system_clock::now() - age;
    for (const auto& name : listing.names) {
        if (!name.starts_with(stagingPrefix) && !name.starts_with(kOlderStagingPrefix)) continue;
        fs::path entry = folder / name;
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (modified < limit) StagingLock::removeUnlessLocked(entry);
    }
}

std::string OutputTransaction::candidateName(std::string_view base, int number, std::string_view extension,
                                             std::size_t maximumBytes) {
    return candidateName(base, {}, number, extension, maximumBytes);
}

std::string OutputTransaction::candidateName(std::string_view stem, std::string_view tag, int number,
                                             std::string_view extension, std::size_t maximumBytes) {
    std::string suffix(tag);
    if (number != 1) suffix.append(" ").append(formatInteger(number));
    if (!extension.empty()) suffix.append(".").append(extension);

    std::size_t end = stem.size();
    if (end + suffix.size() > maximumBytes) {
        const std::size_t room = suffix.size() < maximumBytes ? maximumBytes - suffix.size() : 0;
        end = characterBoundaryAtOrBefore(stem, room);
    }
    std::string name;
    if (end == 0) {
        name = "Output";
    } else {
        name.assign(stem.substr(0, end));
        while (name.size() >= 2 && name.back() == ' ') name.pop_back();
    }
    return name + suffix;
}

}  // namespace tamarindle
