#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ConversionFailure.h"
#include "engines/archive/ArchiveSink.h"

namespace tamarindle {

// Writes an archive's entries as real files and folders under a root folder
// that it creates. Files are written as they arrive, exclusively and never
// through a symbolic link; everything that depends on other entries (the
// symbolic links themselves, folder modes and dates) waits for finish, so no
// entry can be written through a link made from the archive. On a volume that
// does not tell letter case apart, names that differ only in case are refused.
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
    bool keepsMacOSXFolder() const override { return false; }
    void addAppleDouble(const std::string&, const EntryReader&) override {}

    // Creates the file exclusively and copies the reader's bytes into it;
    // returns their count.
    static int64_t writeFile(const std::filesystem::path& url, const EntryReader& reader);

    // Whether names in the folder are compared without letter case: a probe
    // file is created there and looked up under another spelling. A folder
    // that cannot be probed counts as case-insensitive.
    static bool isCaseInsensitive(const std::filesystem::path& folder);

private:
    void checkCaseCollision(const std::string& path);
    void makeParents(const std::string& path);
    void makeDirectory(const std::string& path);
    ConversionFailure pathFailure(const std::string& path, int error) const;

    std::filesystem::path root_;
    bool caseInsensitive_;
    std::unordered_map<std::string, std::string> folded_;
    // Folders known to exist, so that siblings skip the system calls.
    std::unordered_set<std::string> made_;
    std::vector<std::pair<std::filesystem::path, ArchiveItem>> directories_;
    std::vector<std::pair<std::filesystem::path, ArchiveTime>> dates_;
    std::vector<std::pair<std::filesystem::path, ArchiveItem>> links_;
};

}  // namespace tamarindle
