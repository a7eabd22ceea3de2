#pragma once

#include <cstddef>
#include <cstdint>

// A thin layer over libarchive's reader: plain integers, pointers and
// NUL-terminated texts only. Nothing here throws or logs; failures come back
// as return values. Everything allocated belongs to the returned handle or
// context and is released by the matching free function.

struct archive;
struct cc_gzip_reader;

extern "C" {

// One entry header, filled by cc_archive_next_entry. Every pointer points into
// the handle's current entry and stays valid only until the next
// cc_archive_next_entry or cc_archive_free on that handle.
struct cc_archive_entry {
    const char* pathname;  // UTF-8 when libarchive can convert it, else as stored; may be null
    const char* symlink;   // target of a symbolic link, null for other entries
    const char* hardlink;  // target of a hard link, null for other entries
    int64_t size;
    int64_t mtime;         // whole seconds since 1970
    int32_t type;          // 1 regular file, 2 directory, 4 symbolic link, 3 device, FIFO or socket, 0 no type
    int32_t perm;
    int32_t mtime_is_set;
    int32_t pathname_raw;  // 1 when pathname has no UTF-8 form and is the stored bytes
    int32_t symlink_raw;
    int32_t hardlink_raw;
    int64_t mtime_nsec;    // 0 when mtime_is_set is 0
    int32_t size_is_set;
    int32_t is_encrypted;
    int64_t uid;
    int64_t gid;
    const char* uname;     // UTF-8 or null
    const char* gname;     // UTF-8 or null
    const void* apple_double;
    uint64_t apple_double_size;
    uint32_t nlink;        // names the file has, as stored (cpio keeps it); 0 when unknown
};

// raw 0: every archive format but mtree (a listing of local files, whose data
// libarchive would read from this computer); otherwise only the raw and empty
// formats (one compressed file). Every decompression filter in both cases. On
// failure returns null and, when error_size > 0, leaves libarchive's text in
// error.
struct archive* cc_archive_open_file(const char* path, int raw, char* error, size_t error_size);

// Reads the file through zlib's gzip interface and hands libarchive the
// decompressed stream. On success stores the new context through out_context;
// the context must be freed with cc_gzip_free after the handle is freed.
struct archive* cc_archive_open_gzip(const char* path, int raw, struct cc_gzip_reader** out_context, char* error,
                                     size_t error_size);

// 1 with the record filled, 0 at the end of the archive, -1 on a fatal error.
int cc_archive_next_entry(struct archive* handle, struct cc_archive_entry* entry);

// Bytes of the current entry copied into the buffer, 0 at its end, negative on error.
int64_t cc_archive_read_data(struct archive* handle, void* buffer, size_t size);

const char* cc_archive_error_string(struct archive* handle);
int cc_archive_free(struct archive* handle);

// Bytes consumed from the file itself so far.
int64_t cc_archive_bytes_read(struct archive* handle);
int cc_archive_format(struct archive* handle);
// The decompression filter nearest to the format reader; 0 when none.
int cc_archive_filter_code(struct archive* handle);
// 1 encrypted entries, 0 none, negative when the format cannot tell.
int cc_archive_has_encrypted_entries(struct archive* handle);

// Compressed bytes consumed so far; 0 once the gzip file is closed.
int64_t cc_gzip_offset(struct cc_gzip_reader* context);
// Reads the rest of the gzip stream: 0 when it is intact to its end, -1
// otherwise (also when damage was seen before or the file is closed). Data
// past what libarchive needed can be long (a small file may expand to
// gigabytes), so `stop`, when given, is asked before every block: a non-zero
// answer ends the read with -2.
int cc_gzip_finish(struct cc_gzip_reader* context, int (*stop)(void* user), void* user);
void cc_gzip_free(struct cc_gzip_reader* context);

}  // extern "C"
