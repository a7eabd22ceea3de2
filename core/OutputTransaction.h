#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/ItemIdentity.h"
#include "core/SourceStamp.h"
#include "core/StagingLock.h"

namespace tamarindle {

class ProcessCancellation;

// Takes one result from a private staging folder to its final place without
// ever replacing an existing item, and never commits a result of a source
// that changed after the transaction was opened. The staging folder is a
// ".tamarindle-<UUID>" folder (0700) directly inside the destination, so a
// commit is a single rename on the same file system. Whatever is still staged
// is removed by cleanup(), at the latest when the transaction goes away.
// While it lives, the transaction holds a StagingLock on its folder.
class OutputTransaction {
public:
    // The two calls through which a commit claims a name: each returns 0 or
    // the errno. Only tests replace them, to reach the fallbacks that file
    // systems without exclusive renames or hard links take.
    struct NameClaims {
        // Renames without ever replacing (renameat2 with RENAME_NOREPLACE).
        std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> exclusiveRename;
        std::function<int(const std::filesystem::path& existing, const std::filesystem::path& link)> hardLink;

        static NameClaims system();
    };

    static constexpr const char* stagingPrefix = ".tamarindle-";
    static constexpr std::chrono::seconds defaultStaleAge{3600};

    // Where a transaction of an OutputBatch stages: directly inside the
    // batch's staging folder, which the batch records in the journal, locks
    // and removes, under names made of the number the batch gives it.
    struct BatchWorkspace {
        std::filesystem::path stagingFolder;
        std::size_t number = 0;
        // The destination as namesKeptAsGiven() found it when the batch
        // began: its commits are confirmed by the item found at the name.
        bool namesKeptAsGiven = false;
    };

    // Stamps the source (its failures pass on unchanged) and makes the staging
    // folder in the destination: the given folder, or the source's own.
    explicit OutputTransaction(std::filesystem::path source,
                               std::optional<std::filesystem::path> destinationFolder = std::nullopt,
                               NameClaims claims = NameClaims::system());
    // The same staging in the batch's staging folder, which must lie directly
    // inside the destination; nothing is made until the engine writes.
    OutputTransaction(std::filesystem::path source, std::filesystem::path destinationFolder,
                      BatchWorkspace workspace, NameClaims claims = NameClaims::system());
    ~OutputTransaction();
    OutputTransaction(const OutputTransaction&) = delete;
    OutputTransaction& operator=(const OutputTransaction&) = delete;

    const std::filesystem::path& source() const { return source_; }
    // The staging folder, for the engines to write their result into; in a
    // batch, the batch's, which its other transactions share: their engines
    // write at resultPath() and into workFolder().
    const std::filesystem::path& directory() const { return directory_; }
    // Where the engine writes the result, a file or a folder: "result.<ext>"
    // (or "result") in the staging folder, in a batch a name of this
    // transaction's own directly in the batch's. Until it is committed, the
    // transaction removes it with cleanup().
    std::filesystem::path resultPath(std::string_view extension);
    // A folder for whatever the engine writes beside the result: the staging
    // folder, in a batch a folder of this transaction's own in the batch's,
    // made by the first call that asks to `make` it. Without, a batch's path
    // is only named: an engine known to write nothing there is handed one
    // that fails should it write after all, rather than meet another
    // result's files.
    std::filesystem::path workFolder(bool make = true);
    const std::filesystem::path& destinationFolder() const { return destinationFolder_; }
    const SourceStamp& stamp() const { return stamp_; }

    // The name results are named after: the source's name without its last
    // extension, and without a ".tar" (in any case) before a gzip, xz or
    // bzip2 extension, so "backup.tar.gz" and "backup.tgz" give "backup".
    std::string baseName() const;

    // Moves the staged item (a file or a folder inside the staging folder)
    // into the destination under the first free name, trying "base.ext",
    // "base 2.ext", ... up to 10,000 numbers, and returns its path. An empty
    // extension gives names without a dot. Once the cancellation is
    // cancelled the commit fails with ConversionFailure::cancelled() and
    // claims no name: each claim runs under the cancellation's lock
    // (ProcessCancellation::unlessCancelled), and a copy made by copyFallback
    // stops between blocks.
    // When the destination's listing cannot confirm the name afterwards, the
    // item this commit placed there is removed before the failure is thrown
    // (in a batch whose destination keeps names as given, the item found at
    // the name confirms it).
    // `announce`, when given, hears of each name before it is claimed, with
    // the staged item's identity: whoever must know of a commit even should
    // this process end right after it finds it by that identity at the name.
    using Announce = std::function<void(const std::filesystem::path& target, const ItemIdentity& item)>;
    std::filesystem::path commit(const std::filesystem::path& stagedItem, std::string_view baseName,
                                 std::string_view extension,
                                 const std::shared_ptr<ProcessCancellation>& cancellation = nullptr,
                                 const Announce& announce = nullptr);
    // The same for a name made of the source's stem and a tag the tool adds
    // (" Cleaned"): a name too long loses the end of the stem, never the tag.
    std::filesystem::path commit(const std::filesystem::path& stagedItem, std::string_view stem, std::string_view tag,
                                 std::string_view extension,
                                 const std::shared_ptr<ProcessCancellation>& cancellation = nullptr,
                                 const Announce& announce = nullptr);

    // Where the file system cannot rename exclusively. A file is hard-linked
    // to the target, or else copied into a hidden staging folder beside the
    // target and flushed to disk; a folder is moved into such a folder in one
    // rename, or copied there where that fails. Only then is the name claimed,
    // with an empty placeholder (a file created exclusively, never through a
    // link, or an empty folder) that the item is renamed over: a copy cut
    // short, even by the death of the process, never stands under the target
    // name, and what it leaves is a staging folder for removeStale. The copy
    // checks the cancellation between blocks. Returns false when the target
    // name turned out to be taken; leaves nothing at the target when it fails.
    bool copyFallback(const std::filesystem::path& stagedItem, const std::filesystem::path& target, bool isFolder,
                      const std::shared_ptr<ProcessCancellation>& cancellation = nullptr);
    static bool copyFallback(const std::filesystem::path& stagedItem, const std::filesystem::path& target,
                             bool isFolder, const std::shared_ptr<ProcessCancellation>& cancellation,
                             const NameClaims& claims);

    // What a process that may not write in its destinations (an engine
    // worker's copy) asks whoever places its commits for: the staged item,
    // where it goes and the name's parts, and what the placer keeps of it
    // (a batch's index of the source and its notices).
    struct Placement {
        std::filesystem::path stagedItem;
        std::filesystem::path destinationFolder;
        std::string stem;
        std::string tag;
        std::string extension;
        std::optional<std::size_t> index;
        std::vector<std::string> notices;
    };
    // A placement's outcome: the path it took, or why it failed.
    struct Placed {
        std::optional<std::filesystem::path> path;
        std::optional<ConversionFailure> failure;
    };
    // Places a run of items, one outcome for each, in order.
    using Place = std::function<std::vector<Placed>(const std::vector<Placement>& run)>;
    // Where such a process stages and how its commits are placed: each
    // destination named has a staging folder made for it by the placer,
    // inside which makeStagingDirectory makes its folders, and every commit
    // goes to `place` instead of claiming a name itself. Process-wide; set
    // once, before any transaction.
    static void stageWithin(std::vector<std::pair<std::filesystem::path, std::filesystem::path>> stagingFolders,
                            Place place);
    // Has a run of items placed now, all at once, ahead of their commits,
    // which then return what this run gave them: for a batch that commits a
    // run of results. Nothing where no placer was set. Throws what the
    // placer throws.
    static void placeAhead(const std::vector<Placement>& run);

    // What commit does once the source is checked: claims the first free
    // name made of the parts for the staged item in the destination folder
    // and confirms it there (see commit; `namesKeptAsGiven` as
    // namesKeptAsGiven() found the folder). The placer of a confined
    // process's commits does it for each.
    static std::filesystem::path placeItem(const std::filesystem::path& stagedItem,
                                           const std::filesystem::path& destinationFolder, std::string_view stem,
                                           std::string_view tag, std::string_view extension, bool namesKeptAsGiven,
                                           const std::shared_ptr<ProcessCancellation>& cancellation,
                                           const Announce& announce, const NameClaims& claims);

    // Removes the staging folder; only the first call does anything.
    void cleanup();

    // Makes a new ".tamarindle-<UUID>" folder with permissions 0700 inside
    // the destination (which must exist), recorded in the staging journal
    // until removeStagingDirectory() has removed it.
    static std::filesystem::path makeStagingDirectory(const std::filesystem::path& destinationFolder);
    // Removes a folder of makeStagingDirectory() with everything in it, and
    // its journal record once it is gone. Never fails.
    static void removeStagingDirectory(const std::filesystem::path& folder);

    // The file name to try for the given number: the stem, the tag, then
    // " <number>" for numbers above 1, then "." and the extension when there
    // is one. Names are bytes, as Linux stores them, and need not be UTF-8:
    // they are kept byte for byte. A name longer than `maximumBytes` loses
    // the end of its stem, only as much as it must, at a character boundary
    // (a grapheme cluster of UTF-8, or a single byte that is not part of
    // one); a stem cut to nothing becomes "Output". A stem loses its
    // trailing blanks (all but a lone one), so that a name ends alike
    // whether or not it was cut or tagged.
    static std::string candidateName(std::string_view stem, std::string_view tag, int number,
                                     std::string_view extension, std::size_t maximumBytes);
    static std::string candidateName(std::string_view base, int number, std::string_view extension,
                                     std::size_t maximumBytes);

    // Whether the folder can be listed and its file system keeps every name
    // exactly as given, so that an item found under a name is listed under
    // it too.
    static bool namesKeptAsGiven(const std::filesystem::path& folder);

    // Removes staging folders of earlier runs from the folder: real folders
    // (never symbolic links or files) named with the staging prefix or the
    // older ".conversiontool-" whose contents changed longer ago than `age`
    // and that nobody holds a StagingLock on.
    static void removeStale(const std::filesystem::path& folder, std::chrono::seconds age = defaultStaleAge);

private:
    // The outcome of the placement, taken from a run placed ahead or asked
    // for now: the path placed, or the failure thrown.
    static std::filesystem::path placed(const Place& place, const Placement& placement);

    std::filesystem::path source_;
    std::filesystem::path destinationFolder_;
    SourceStamp stamp_;
    std::filesystem::path directory_;
    // None in a batch, whose staging folder is locked by the batch.
    std::optional<StagingLock> stagingLock_;
    NameClaims claims_;
    // In a batch: the number its names are made of.
    std::optional<std::size_t> batchNumber_;
    bool namesKeptAsGiven_ = false;
    std::mutex lock_;
    bool cleaned_ = false;                    // guarded by lock_
    std::optional<std::filesystem::path> result_;  // guarded by lock_: in a batch, until committed
    bool workFolderMade_ = false;             // guarded by lock_: in a batch
};

}  // namespace tamarindle
