/*
 * Opens an archive with libarchive, either directly from its path or through zlib's gzip reader,
 * and copies each entry header into a plain record. On the gzip route libarchive pulls
 * decompressed blocks from a cc_gzip_reader, which the caller also holds to ask for the offset or
 * to read the stream to its end. Freeing the archive handle closes the gzip file, so
 * cc_gzip_finish has to run before that, and the context itself is freed after the handle.
 */
#include "core/sys/ArchiveReading.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t blockSize = 65536;
constexpr unsigned gzipBufferSize = 131072;

// Text too long for the buffer is cut and still ends in NUL. A null text, which libarchive gives
// when it has no message, becomes an empty one.
void writeError(char* error, size_t errorSize, const char* text) {
    if (error != nullptr && errorSize > 0) {
        std::snprintf(error, errorSize, "%s", text != nullptr ? text : "");
    }
}

// The ZIP reader's "mac-ext" option stays off: AppleDouble entries are
// recognised by the copy loop itself, never merged by libarchive.
//
// Every format libarchive reads but mtree: an mtree "archive" is a text that
// names files on this computer, which libarchive then opens and reads as the
// entries' data, so a hostile file could copy any readable file of the user
// into a converted archive.
void enableFormats(struct archive* handle, int raw) {
    archive_read_support_filter_all(handle);
    if (raw == 0) {
        archive_read_support_format_7zip(handle);
        archive_read_support_format_ar(handle);
        archive_read_support_format_cab(handle);
        archive_read_support_format_cpio(handle);
        archive_read_support_format_empty(handle);
        archive_read_support_format_iso9660(handle);
        archive_read_support_format_lha(handle);
        archive_read_support_format_rar(handle);
        archive_read_support_format_rar5(handle);
        archive_read_support_format_tar(handle);
        archive_read_support_format_warc(handle);
        archive_read_support_format_xar(handle);
        archive_read_support_format_zip(handle);
    } else {
        archive_read_support_format_raw(handle);
        // The raw format does not take input without any bytes, so the empty format is enabled to
        // accept an empty file.
        archive_read_support_format_empty(handle);
    }
}

}  // namespace

// State shared by the libarchive callbacks and the cc_gzip functions. A null file means it is
// already closed, and damaged stays 1 once a read has failed. The buffer is handed to libarchive
// without a copy, so its contents must stay untouched until libarchive asks for the next block.
struct cc_gzip_reader {
    gzFile file;
    int32_t damaged;
    unsigned char buffer[blockSize];
};

namespace {

// Supplies libarchive with the next decompressed block; returning 0 tells it that the stream has
// ended. Bytes that zlib still delivers are passed on, and an error is reported once no more come.
la_ssize_t readGzip(struct archive* handle, void* clientData, const void** buffer) {
    auto* context = static_cast<cc_gzip_reader*>(clientData);
    const int count = gzread(context->file, context->buffer, blockSize);
    int errnum = 0;
    if (count == 0) {
        // A count of 0 can be the true end or a file cut short. Only gzerror tells them apart: it
        // gives Z_BUF_ERROR for an incomplete stream.
        gzerror(context->file, &errnum);
    }
    if (count >= 0 && errnum == 0) {
        *buffer = context->buffer;
        return count;
    }
    const char* message = gzerror(context->file, &errnum);
    archive_set_error(handle, -1, "gzip data is damaged: %s", message != nullptr ? message : "");
    context->damaged = 1;
    return -1;
}

// Called by libarchive when the handle is closed or freed. Clearing the pointer keeps the other
// functions from using or closing the file again.
int closeGzip(struct archive*, void* clientData) {
    auto* context = static_cast<cc_gzip_reader*>(clientData);
    if (context->file != nullptr) {
        gzclose(context->file);
        context->file = nullptr;
    }
    return ARCHIVE_OK;
}

const char* utf8OrRaw(const char* utf8, const char* raw) { return utf8 != nullptr ? utf8 : raw; }

}  // namespace

extern "C" {

struct archive* cc_archive_open_file(const char* path, int raw, char* error, size_t errorSize) {
    struct archive* handle = archive_read_new();
    if (handle == nullptr) {
        return nullptr;
    }
    enableFormats(handle, raw);
    if (archive_read_open_filename(handle, path, blockSize) != ARCHIVE_OK) {
        // The message belongs to the handle, so it is copied out before the handle is freed.
        writeError(error, errorSize, archive_error_string(handle));
        archive_read_free(handle);
        return nullptr;
    }
    return handle;
}

struct archive* cc_archive_open_gzip(const char* path, int raw, struct cc_gzip_reader** outContext, char* error,
                                     size_t errorSize) {
    auto* context = static_cast<cc_gzip_reader*>(std::calloc(1, sizeof(cc_gzip_reader)));
    if (context == nullptr) {
        return nullptr;
    }
    context->file = gzopen(path, "rb");
    if (context->file == nullptr) {
        writeError(error, errorSize, "The file can’t be opened.");
        std::free(context);
        return nullptr;
    }
    // The buffer size can only be set before the first read, and archive_read_open2 below already
    // reads in order to detect the format.
    gzbuffer(context->file, gzipBufferSize);
    struct archive* handle = archive_read_new();
    if (handle == nullptr) {
        gzclose(context->file);
        std::free(context);
        return nullptr;
    }
    enableFormats(handle, raw);
    if (archive_read_open2(handle, context, nullptr, readGzip, nullptr, closeGzip) != ARCHIVE_OK) {
        writeError(error, errorSize, archive_error_string(handle));
        archive_read_free(handle);
        // libarchive may already have run closeGzip during the failed open or the free, in which
        // case file is null and must not be closed twice.
        if (context->file != nullptr) {
            gzclose(context->file);
        }
        std::free(context);
        return nullptr;
    }
    *outContext = context;
    return handle;
}

int cc_archive_next_entry(struct archive* handle, struct cc_archive_entry* record) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle, &entry);
    if (status == ARCHIVE_EOF) {
        return 0;
    }
    // A warning still comes with a usable entry. libarchive's codes fall with severity:
    // ARCHIVE_WARN is -20 and goes on, while ARCHIVE_FAILED at -25 and ARCHIVE_FATAL at -30 end
    // here.
    if (status < ARCHIVE_WARN || entry == nullptr) {
        return -1;
    }
    const char* pathUtf8 = archive_entry_pathname_utf8(entry);
    const char* pathRaw = archive_entry_pathname(entry);
    const char* symlinkUtf8 = archive_entry_symlink_utf8(entry);
    const char* symlinkRaw = archive_entry_symlink(entry);
    const char* hardlinkUtf8 = archive_entry_hardlink_utf8(entry);
    const char* hardlinkRaw = archive_entry_hardlink(entry);

    record->pathname = utf8OrRaw(pathUtf8, pathRaw);
    record->size = archive_entry_size(entry);
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: record->type = 1; break;
    case AE_IFDIR: record->type = 2; break;
    case AE_IFLNK: record->type = 4; break;
    // Headers whose mode holds no file type at all, as damaged RAR headers do.
    case 0: record->type = 0; break;
    default: record->type = 3; break;
    }
    record->symlink = utf8OrRaw(symlinkUtf8, symlinkRaw);
    record->hardlink = utf8OrRaw(hardlinkUtf8, hardlinkRaw);
    record->perm = static_cast<int32_t>(archive_entry_perm(entry));
    record->mtime_is_set = archive_entry_mtime_is_set(entry);
    record->mtime = archive_entry_mtime(entry);
    // Set only when there is a stored name that could not be converted; an entry with no name at
    // all gives 0 and a null pathname.
    record->pathname_raw = (pathRaw != nullptr && pathUtf8 == nullptr) ? 1 : 0;
    record->symlink_raw = (symlinkRaw != nullptr && symlinkUtf8 == nullptr) ? 1 : 0;
    record->hardlink_raw = (hardlinkRaw != nullptr && hardlinkUtf8 == nullptr) ? 1 : 0;
    record->mtime_nsec = record->mtime_is_set != 0 ? archive_entry_mtime_nsec(entry) : 0;
    record->size_is_set = archive_entry_size_is_set(entry);
    record->is_encrypted = archive_entry_is_encrypted(entry);
    record->uid = archive_entry_uid(entry);
    record->gid = archive_entry_gid(entry);
    record->uname = archive_entry_uname_utf8(entry);
    record->gname = archive_entry_gname_utf8(entry);
    size_t metadataSize = 0;
    record->apple_double = archive_entry_mac_metadata(entry, &metadataSize);
    record->apple_double_size = record->apple_double != nullptr ? metadataSize : 0;
    record->nlink = archive_entry_nlink(entry);
    return 1;
}

int64_t cc_archive_read_data(struct archive* handle, void* buffer, size_t size) {
    return archive_read_data(handle, buffer, size);
}

const char* cc_archive_error_string(struct archive* handle) { return archive_error_string(handle); }

int cc_archive_free(struct archive* handle) { return archive_read_free(handle); }

// Filter -1 is the one nearest to the input, while 0, used for the filter code below, is nearest
// to the format reader. On the gzip route the input is already decompressed, so cc_gzip_offset
// gives the compressed position there.
int64_t cc_archive_bytes_read(struct archive* handle) { return archive_filter_bytes(handle, -1); }

int cc_archive_format(struct archive* handle) { return archive_format(handle); }

int cc_archive_filter_code(struct archive* handle) { return archive_filter_code(handle, 0); }

int cc_archive_has_encrypted_entries(struct archive* handle) {
    return archive_read_has_encrypted_entries(handle);
}

int64_t cc_gzip_offset(struct cc_gzip_reader* context) {
    return context->file != nullptr ? gzoffset(context->file) : 0;
}

// zlib checks a gzip member's checksum when it reaches the member's end, which libarchive may
// never read up to, so the rest is read and dropped here. This uses up the stream and overwrites
// the shared buffer, so entries must be read before the call.
int cc_gzip_finish(struct cc_gzip_reader* context, int (*stop)(void* user), void* user) {
    if (context->damaged != 0 || context->file == nullptr) {
        return -1;
    }
    for (;;) {
        if (stop != nullptr && stop(user) != 0) {
            return -2;
        }
        const int count = gzread(context->file, context->buffer, blockSize);
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
    }
    // The loop also ends with a count of 0 when the file is cut short, so the error state decides
    // the result.
    int errnum = 0;
    gzerror(context->file, &errnum);
    return errnum == Z_OK ? 0 : -1;
}

void cc_gzip_free(struct cc_gzip_reader* context) {
    if (context == nullptr) {
        return;
    }
    // Still open only when closeGzip has not run.
    if (context->file != nullptr) {
        gzclose(context->file);
    }
    std::free(context);
}

}  // extern "C"
