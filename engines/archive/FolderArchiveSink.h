#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConversionFailure.h"
#include "engines/archive/ArchiveSink.h"
#include "engines/archive/PathTable.h"

namespace tamarindle {

// Writes an archive's entries as real files and folders under a root folder
// that it creates. Files are written as they arrive, exclusively and never
// through a symbolic link, and get their dates at once; everything that
// depends on other entries (the symbolic links themselves, folder modes and
// dates) waits for finish, so no entry can be written through a link made
// from the archive. A hard link becomes a copy where the folder refuses
// links. On a volume that does not tell letter case apart, names that differ
// only in case are refused.
//
// What waits for finish is kept compactly: an archive may hold hundreds of
// thousands of entries.
//
// macOS metadata has nowhere to go on Linux: the sink keeps no "__MACOSX"
// folder and ignores AppleDouble data, as the archive writers do.
class FolderArchiveSink : public ArchiveSink {
public:
    // Probes the case sensitivity of root's parent, then creates root (0700).
    explicit FolderArchiveSink(std::filesystem::path root);
    // The same with the case sensitivity given.
    FolderArchiveSink(std::filesystem::path root, bool caseInsensitive);

    bool storesHardLinks() const override { return true; }
    void add(const ArchiveItem& item, const EntryReader& reader) override;
    void finish() override;
    bool streamsDirectly() const override { return true; }
    bool writesDataAsIs() const override { return true; }
    bool keepsMacOSXFolder() const override { return false; }
    void addAppleDouble(const std::string&, const EntryReader&) override {}

    // Creates the file exclusively, copies the reader's bytes into it and
    // sets its date when given; returns the byte count.
    static int64_t writeFile(const std::filesystem::path& url, const EntryReader& reader,
                             const std::optional<ArchiveTime>& modified = std::nullopt);

    // Whether names in the folder are compared without letter case: a probe
    // file is created there and looked up under another spelling. A folder
    // that cannot be probed counts as case-insensitive.
    static bool isCaseInsensitive(const std::filesystem::path& folder);

private:
    // A folder entry: its mode and date are set in finish.
    struct Folder {
        std::string_view path;  // stored in made_
        uint16_t permissions;
        std::optional<ArchiveTime> modified;
    };
    struct Link {
        std::string path;
        std::string target;
        std::optional<ArchiveTime> modified;
    };

    void checkCaseCollision(const std::string& path);
    void makeParents(const std::string& path);
    std::string_view makeDirectory(std::string_view path);
    void addHardLink(const ArchiveItem& item);
    ConversionFailure pathFailure(const std::string& path, int error) const;

    std::filesystem::path root_;
    bool caseInsensitive_;
    // Case-folded prefixes, and the spellings they were first seen in.
    PathTable folded_;
    PathTable spellings_;
    // Folders known to exist, so that siblings skip the system calls.
    PathTable made_;
    std::vector<Folder> directories_;
    std::vector<Link> links_;
};

}  // namespace tamarindle
