/*
 * Supplies the archive writer tests with entries to put in, and with ways to look at what came
 * out. The item builders pair with readerOf: an item declares a size, and the reader then delivers
 * the bytes. The ArchiveWriterTest fixture passes both to a writer, finishes it and returns the
 * archive's bytes, which the little-endian readers and hexOf pick apart. For a check from outside,
 * extractWithBsdtar unpacks the file at lastPath_ and factsOf reports what landed on disk. Its
 * shell commands depend on shellQuoted for paths.
 */
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engines/archive/ArchiveSink.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

// A reader over fixed bytes, handing them out in pieces of at most `piece`.
inline EntryReader readerOf(const std::string& data, size_t piece = SIZE_MAX) {
    // The position sits behind a shared pointer, so copies of the reader carry on from one another
    // instead of each starting at 0. The closure also holds its own copy of the data, so the
    // caller's string may go away.
    auto offset = std::make_shared<size_t>(0);
    return [data, offset, piece](std::span<uint8_t> area) {
        // With 250 bytes and a piece of 100, successive calls return 100, 100, 50 and then 0,
        // given a large enough area.
        const size_t n = std::min({area.size(), data.size() - *offset, piece});
        std::memcpy(area.data(), data.data() + *offset, n);
        *offset += n;
        return n;
    };
}

inline ArchiveItem fileItem(const std::string& path, const std::string& data, int64_t permissions = 0644,
                            std::optional<ArchiveTime> modified = ArchiveTime{1700000000, 0}) {
    ArchiveItem item;
    item.path = path;
    item.kind = ArchiveItem::Kind::file;
    // The declared size comes from the data, so a test that wants a mismatch must pair the item
    // with a reader over other bytes.
    item.size = static_cast<int64_t>(data.size());
    item.permissions = permissions;
    item.modified = modified;
    return item;
}

inline ArchiveItem directoryItem(const std::string& path, int64_t permissions = 0755,
                                 std::optional<ArchiveTime> modified = ArchiveTime{1700000000, 0}) {
    ArchiveItem item;
    item.path = path;
    item.kind = ArchiveItem::Kind::directory;
    item.permissions = permissions;
    item.modified = modified;
    return item;
}

inline ArchiveItem symlinkItem(const std::string& path, const std::string& target,
                               std::optional<ArchiveTime> modified = ArchiveTime{1700000000, 0}) {
    ArchiveItem item;
    item.path = path;
    item.kind = ArchiveItem::Kind::symlink;
    item.link = target;
    item.modified = modified;
    return item;
}

// Runs a shell command line and returns its standard output; the exit status
// goes to *status.
inline std::string captureShell(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // The output is read to its end before this wait; otherwise a child with much to say could
    // block on a full pipe. A shell ended by a signal gives -1.
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

// Single-quotes a path for a shell command line.
inline std::string shellQuoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

inline uint32_t readLE32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    // Goes from the highest byte down, so 50 4B 03 04 gives 0x04034B50. The cast stops bytes from
    // 0x80 up being sign-extended, and at() throws when the offset runs past the end.
    for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes.at(offset + size_t(i)));
    return value;
}

inline uint16_t readLE16(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(uint8_t(bytes.at(offset)) | (uint8_t(bytes.at(offset + 1)) << 8));
}

inline uint64_t readLE64(const std::string& bytes, size_t offset) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return uint64_t(readLE32(bytes, offset)) | (uint64_t(readLE32(bytes, offset + 4)) << 32);
}

inline std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[uint8_t(c) >> 4];
        text += digits[uint8_t(c) & 15];
    }
    return text;
}

// Extracts an archive with bsdtar (owners and permissions kept) into a new
// folder under dir and returns it.
inline std::filesystem::path extractWithBsdtar(const TempDir& dir, const std::filesystem::path& archive,
                                               const std::string& folder) {
    const auto out = dir / folder;
    std::filesystem::create_directories(out);
    const int status = runShell("bsdtar -xpf " + shellQuoted(archive) + " -C " + shellQuoted(out));
    // Records a failure without stopping, so the folder is returned even when it is empty or half
    // filled.
    if (status != 0) ADD_FAILURE() << "bsdtar -x failed on " << archive;
    return out;
}

// The writer tests' folder: each archive goes to a new numbered file in it.
class ArchiveWriterTest : public ::testing::Test {
protected:
    // Adds the entries to the writer that `make(path)` returns, finishes it
    // and returns the archive's bytes.
    template <typename MakeWriter>
    std::string writeWith(const std::vector<std::pair<ArchiveItem, std::string>>& entries,
                          const std::string& extension, MakeWriter make) {
        const auto path = dir_ / ("out" + std::to_string(counter_++) + extension);
        auto writer = make(path);
        for (const auto& [item, data] : entries) {
            // Entries other than files get an empty reader; file data comes in pieces of at most
            // 100000 bytes.
            writer.add(item, item.kind == ArchiveItem::Kind::file ? readerOf(data, 100000) : EntryReader());
        }
        writer.finish();
        // Set after finish() has returned, so if the writer throws, this still names the previous
        // archive.
        lastPath_ = path;
        return readFile(path);
    }

    TempDir dir_;
    std::filesystem::path lastPath_;
    int counter_ = 0;
};

struct FileFacts {
    bool exists = false;
    mode_t mode = 0;
    int64_t size = 0;
    int64_t mtime = 0;
    std::string target;
};

inline FileFacts factsOf(const std::filesystem::path& path) {
    FileFacts facts;
    struct stat st {};
    // lstat looks at a link itself, not at what it points to. When it fails, exists stays false
    // and the other fields keep their defaults.
    if (lstat(path.c_str(), &st) != 0) return facts;
    facts.exists = true;
    facts.mode = st.st_mode;
    facts.size = st.st_size;
    facts.mtime = st.st_mtim.tv_sec;
    if (S_ISLNK(st.st_mode)) facts.target = std::filesystem::read_symlink(path).string();
    return facts;
}

}  // namespace tamarindle::test
