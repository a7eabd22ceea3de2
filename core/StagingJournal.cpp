#include "core/StagingJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/OutputTransaction.h"
#include "core/StagingLock.h"
#include "core/Uuid.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// Past this size the file is rewritten with only the live folders.
constexpr std::size_t kCompactionBytes = 1 << 20;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string recordOf(char kind, const fs::path& folder) {
    std::string record(1, kind);
    record += folder.native();
    record += '\0';
    return record;
}

// Only what this program names a staging folder is ever removed, whatever
// the file says.
bool isStagingFolderName(const fs::path& folder) {
    return folder.is_absolute() && folder.filename().native().starts_with(OutputTransaction::stagingPrefix);
}

bool itemExists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

StagingJournal& StagingJournal::shared() {
    // Leaked on purpose: engine threads may still record while the process
    // exits.
    static StagingJournal* journal = new StagingJournal();
    return *journal;
}

std::set<fs::path> StagingJournal::readFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::set<fs::path> live;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        const std::string_view record = std::string_view(bytes).substr(start, end - start);
        if (record.size() < 2) continue;
        const fs::path folder(record.substr(1));
        if (record.front() == '+') live.insert(folder);
        if (record.front() == '-') live.erase(folder);
    }
    return live;
}

void StagingJournal::start(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    ::chmod(file.parent_path().c_str(), 0700);
    // One journal per file: a second process of the same user (on another
    // session bus) keeps none rather than sweep or rewrite the first's.
    Descriptor owner(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (owner.get() < 0 || ::flock(owner.get(), LOCK_EX | LOCK_NB) != 0) return;

    std::set<fs::path> kept;
    for (const fs::path& folder : readFile(file)) {
        if (!isStagingFolderName(folder)) continue;
        StagingLock::removeUnlessLocked(folder);
        // In use by a live process, or not removable now: tried again at the
        // next start.
        if (itemExists(folder)) kept.insert(folder);
    }

    std::lock_guard guard(lock_);
    owner_ = std::move(owner);
    file_ = file;
    live_.insert(kept.begin(), kept.end());
    rewrite();
}

void StagingJournal::forwardTo(Forwarder forwarder) {
    std::lock_guard guard(lock_);
    forwarder_ = std::move(forwarder);
}

void StagingJournal::record(const fs::path& folder) {
    std::lock_guard guard(lock_);
    if (forwarder_) {
        forwarder_(true, folder);
        return;
    }
    if (file_.empty()) return;
    live_.insert(folder);
    append('+', folder);
}

void StagingJournal::forget(const fs::path& folder) {
    std::lock_guard guard(lock_);
    if (forwarder_) {
        forwarder_(false, folder);
        return;
    }
    if (file_.empty() || live_.erase(folder) == 0) return;
    if (live_.empty() && descriptor_.get() >= 0 && ::ftruncate(descriptor_.get(), 0) == 0) {
        size_ = 0;
        return;
    }
    append('-', folder);
}

void StagingJournal::append(char kind, const fs::path& folder) {
    if (size_ > kCompactionBytes) rewrite();
    if (descriptor_.get() < 0) return;
    const std::string record = recordOf(kind, folder);
    if (writeAll(descriptor_.get(), record)) size_ += record.size();
}

void StagingJournal::rewrite() {
    std::string bytes;
    for (const fs::path& folder : live_) bytes += recordOf('+', folder);
    const fs::path temporary = file_.parent_path() / ("." + file_.filename().native() + "." + Uuid::random().text());
    Descriptor written(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (written.get() >= 0 && writeAll(written.get(), bytes) && written.close() == 0 &&
        ::rename(temporary.c_str(), file_.c_str()) == 0) {
        descriptor_ = Descriptor(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        size_ = bytes.size();
        return;
    }
    ::unlink(temporary.c_str());
    // The old file stays; records go on being appended to it where possible.
    if (descriptor_.get() < 0)
        descriptor_ = Descriptor(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

}  // namespace tamarindle
