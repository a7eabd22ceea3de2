/*
 * Builds test archives of a chosen format by passing hand-made entries to libarchive. The public
 * methods are thin forms of entry(), which writes header and data at once and returns the builder,
 * so calls chain and entries land in call order. The file is complete only after close(), called
 * directly or by the destructor; a chain on a temporary is therefore finished at the end of its
 * statement. Errors from setup and entries are thrown as std::runtime_error.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tamarindle::test {

// Writes archives entry by entry through libarchive's writer, so that tests
// can make the entries no archiver would make from a folder: climbing and
// absolute names, links out of the tree, devices, duplicates.
class ArchiveBuilder {
public:
    // `format` and `filter` are libarchive's names ("pax", "zip", "gzip"...).
    explicit ArchiveBuilder(const std::filesystem::path& path, const char* format = "pax",
                            const char* filter = nullptr)
        : archive_(archive_write_new()) {
        // Format and filter have to be set before the file is opened, since libarchive settles its
        // output chain at that point.
        check(archive_write_set_format_by_name(archive_, format));
        if (filter) check(archive_write_add_filter_by_name(archive_, filter));
        check(archive_write_open_filename(archive_, path.c_str()));
    }
    ~ArchiveBuilder() {
        // An explicit close() leaves the handle null, which keeps the writer from being closed and
        // freed twice.
        if (archive_) close();
    }
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    ArchiveBuilder& file(const std::string& name, const std::string& data, int mode = 0644,
                         int64_t mtime = 1'600'000'000) {
        return entry(name, AE_IFREG, mode, mtime, data);
    }
    // A file whose size is left out of the header (ZIP then writes it after
    // the data).
    ArchiveBuilder& fileOfUnknownSize(const std::string& name, const std::string& data) {
        return entry(name, AE_IFREG, 0644, 1'600'000'000, data, {}, {}, false);
    }
    ArchiveBuilder& directory(const std::string& name, int mode = 0755, int64_t mtime = 1'600'000'000) {
        return entry(name, AE_IFDIR, mode, mtime);
    }
    ArchiveBuilder& symlink(const std::string& name, const std::string& target) {
        return entry(name, AE_IFLNK, 0777, 1'600'000'000, {}, target);
    }
    ArchiveBuilder& hardLink(const std::string& name, const std::string& target) {
        // A hard link is a regular-file entry with a link target and neither size nor data of its
        // own. The target is written as given, so it may name another link or nothing in the
        // archive.
        return entry(name, AE_IFREG, 0644, 1'600'000'000, {}, {}, target);
    }
    // AE_IFCHR, AE_IFBLK, AE_IFIFO or AE_IFSOCK.
    ArchiveBuilder& special(const std::string& name, unsigned type) { return entry(name, type, 0644, 1'600'000'000); }

    // Needed before reading the archive while the builder is still in scope. No entry may be added
    // afterwards, and a second direct call would pass a null handle to libarchive.
    void close() {
        archive_write_close(archive_);
        archive_write_free(archive_);
        archive_ = nullptr;
    }

private:
    ArchiveBuilder& entry(const std::string& name, unsigned type, int mode, int64_t mtime, const std::string& data = {},
                          const std::string& symlink = {}, const std::string& hardlink = {},
                          bool declareSize = true) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, name.c_str());
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, static_cast<mode_t>(mode));
        archive_entry_set_mtime(e, mtime, 0);
        // A fixed owner keeps the headers independent of the user who runs the tests.
        archive_entry_set_uid(e, 1000);
        archive_entry_set_gid(e, 1000);
        // A size left unset differs from a size of 0: libarchive treats it as unknown, and the
        // format decides how to record that. Folders, links and special files take this path too.
        if (type == AE_IFREG && hardlink.empty() && declareSize)
            archive_entry_set_size(e, static_cast<int64_t>(data.size()));
        if (!symlink.empty()) archive_entry_copy_symlink(e, symlink.c_str());
        if (!hardlink.empty()) archive_entry_copy_hardlink(e, hardlink.c_str());
        if (type == AE_IFCHR || type == AE_IFBLK) archive_entry_set_rdev(e, 0x0103);
        check(archive_write_header(archive_, e));
        // The result is a byte count or a negative status, so any negative value throws here,
        // including a warning that check() would let pass.
        if (!data.empty() && archive_write_data(archive_, data.data(), data.size()) < 0)
            throw std::runtime_error(archive_error_string(archive_));
        archive_entry_free(e);
        return *this;
    }

    void check(int status) {
        // libarchive's statuses fall as they worsen: OK is 0, WARN -20, FAILED -25 and FATAL -30.
        // Warnings are accepted, and the text comes from the handle, which must still be open.
        if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(archive_));
    }

    struct archive* archive_;
};

}  // namespace tamarindle::test
