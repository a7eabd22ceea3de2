/*
 * Drives one C archive handle from opening to release and turns its status codes and error texts
 * into typed failures. The constructor chooses between two opening calls by the source's first two
 * bytes; after that, next() moves to an entry and read() takes that entry's data, both advancing
 * the same handle. A failed step asks the handle for its text, while a failed opening has no
 * handle and takes the text from a local buffer; both texts are sorted by failureFor().
 */
#include "engines/archive/ArchiveReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>

#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/EntryName.h"

namespace tamarindle {

namespace {

constexpr size_t kErrorBufferSize = 512;

std::optional<std::string> textOf(const char* text) {
    if (!text) return std::nullopt;
    return decodeUTF8Lossy(text);
}

}  // namespace

ArchiveReader::ArchiveReader(const std::filesystem::path& source, bool raw) {
    std::array<char, kErrorBufferSize> error{};
    const int rawFlag = raw ? 1 : 0;
    if (isGzipFile(source))
        handle_ = cc_archive_open_gzip(source.c_str(), rawFlag, &gzip_, error.data(), error.size());
    else
        handle_ = cc_archive_open_file(source.c_str(), rawFlag, error.data(), error.size());
    if (handle_) return;

    gzip_ = nullptr;
    // Ends the text even if a message filled all 512 bytes, so that decoding cannot run past the
    // buffer.
    error.back() = '\0';
    const std::string text = decodeUTF8Lossy(error.data());
    // An empty buffer becomes no text, which counts as damage. Without a handle to ask about
    // encrypted entries, only the wording can point to a password here.
    throw failureFor(text.empty() ? std::nullopt : std::optional(text));
}

ArchiveReader::~ArchiveReader() {
    cc_archive_free(handle_);
    cc_gzip_free(gzip_);
}

int ArchiveReader::nextStatus(cc_archive_entry& entry) { return cc_archive_next_entry(handle_, &entry); }

std::optional<cc_archive_entry> ArchiveReader::next() {
    cc_archive_entry entry{};
    const int status = nextStatus(entry);
    if (status == 1) return entry;
    if (status == 0) return std::nullopt;
    throw failure();
}

size_t ArchiveReader::read(std::span<uint8_t> area) {
    const int64_t count = cc_archive_read_data(handle_, area.empty() ? nullptr : area.data(), area.size());
    // This must precede the cast below: -1 would become a huge unsigned count and be reported as
    // damage, even for an encrypted entry.
    if (count < 0) throw failure();
    // libarchive never returns more than asked; anything else is a fault.
    if (static_cast<uint64_t>(count) > area.size()) throw archiveDamagedFailure();
    return static_cast<size_t>(count);
}

ConversionFailure ArchiveReader::failure() const {
    return failureFor(textOf(cc_archive_error_string(handle_)), cc_archive_has_encrypted_entries(handle_) == 1);
}

ConversionFailure ArchiveReader::failureFor(const std::optional<std::string>& text, bool encryptedEntries) {
    // Encryption is tested first, so a text naming both encryption and an unsupported method gives
    // the password failure.
    if (encryptedEntries || mentionsEncryption(text)) return archivePasswordFailure();
    if (namesUnreadableMethod(text)) return archiveUnsupportedMethodFailure(text);
    return archiveDamagedFailure(text);
}

int64_t ArchiveReader::consumedBytes() const {
    if (gzip_) return cc_gzip_offset(gzip_);
    return cc_archive_bytes_read(handle_);
}

int ArchiveReader::formatCode() const { return cc_archive_format(handle_); }

int ArchiveReader::filterCode() const { return cc_archive_filter_code(handle_); }

bool ArchiveReader::finishGzip(const std::function<void()>& betweenBlocks) {
    if (!gzip_) return true;
    // Calling an empty function would throw std::bad_function_call, so none is passed on.
    if (!betweenBlocks) return cc_gzip_finish(gzip_, nullptr, nullptr) == 0;
    // The exception must not unwind through the C layer: it is kept and
    // thrown again once the read has stopped.
    struct Check {
        const std::function<void()>& run;
        std::exception_ptr thrown;
    } check{betweenBlocks, nullptr};
    const int status = cc_gzip_finish(
        gzip_,
        [](void* user) -> int {
            auto& state = *static_cast<Check*>(user);
            try {
                state.run();
                return 0;
            } catch (...) {
                state.thrown = std::current_exception();
                return 1;
            }
        },
        &check);
    // Comes before the status check, so that a read stopped by the callback is not reported as a
    // bad trailer.
    if (check.thrown) std::rethrow_exception(check.thrown);
    return status == 0;
}

// A source that cannot be opened or has under two bytes counts as not gzip; the constructor then
// tries the plain opening, which reports any error.
bool ArchiveReader::isGzipFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[2] = {};
    size_t done = 0;
    while (done < sizeof(magic)) {
        const ssize_t n = ::read(fd, magic + done, sizeof(magic) - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

bool ArchiveReader::mentionsEncryption(const std::optional<std::string>& text) {
    if (!text) return false;
    std::string lower = *text;
    // Only ASCII letters change ('P', 80, becomes 'p', 112), so the bytes of multi-byte UTF-8
    // characters stay intact whatever the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const char* word : {"encrypt", "passphrase", "password"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Matching is case-sensitive. The damage test has to run first, because "Unsupported filter type
// 9" also contains the listed "Unsupported filter ".
bool ArchiveReader::namesUnreadableMethod(const std::optional<std::string>& text) {
    if (!text) return false;
    // A RAR5 filter type outside the four that exist can only come from
    // damaged data.
    if (text->find("Unsupported filter type") != std::string::npos) return false;
    // libarchive's own words, from its 7z, ZIP, RAR, CAB and LHA readers.
    for (const char* words : {"Unexpected codec ID", "Unknown codec ID", "Unsupported filter ", "with many filters",
                              "compression not supported on this platform", "Compression method not supported",
                              "Unsupported ZIP compression method", "Unsupported compression method",
                              "Unsupported CAB compression", "Unsupported lzh compression method"})
        if (text->find(words) != std::string::npos) return true;
    return false;
}

}  // namespace tamarindle
