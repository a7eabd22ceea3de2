/*
 * Turns archive headers into checked items and keeps their paths consistent with each other. An
 * entry's name is decoded, reduced to a relative path and tested; housekeeping entries are skipped
 * by returning nothing, while broken rules throw. Hard link targets obey the same path rules as
 * names, and symlink targets are judged by how far they climb from the link's own folder. The
 * conflict check then works on finished paths through the ledger, one set of flags per path, so
 * its answers depend on the paths added before.
 */
#include "engines/archive/EntryValidation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "core/DisplayText.h"
#include "engines/archive/ArchiveEngine.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveReader.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "engines/archive/EntryName.h"

namespace tamarindle {

namespace {

// The components of a path split on "/", empty ones left out.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into the caller's text, which must outlive them.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // A start equal to the size is still allowed; it finds an empty last part, which is dropped,
    // and then ends the loop. "a//b/" gives "a" and "b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string path;
    for (const auto part : parts) {
        if (!path.empty()) path += '/';
        path += part;
    }
    return path;
}

// "C:" and the like: a letter of any script followed by a colon.
bool isDriveLetter(std::string_view component) {
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(component.size());
    UChar32 first;
    // The macro reads the first byte without a bounds check, so the component must not be empty;
    // components never yields an empty one.
    U8_NEXT(component.data(), offset, length, first);
    if (first < 0 || offset >= length || component[static_cast<size_t>(offset)] != ':') return false;
    return offset + 1 == length && u_isalpha(first);
}

// Splits at backslashes, because the path was split only at "/". "a\..\b" contains the piece "..",
// while "..a" is an ordinary name.
bool hasDotDotPiece(std::string_view component) {
    size_t start = 0;
    for (;;) {
        const size_t end = component.find('\\', start);
        const size_t length = end == std::string_view::npos ? std::string_view::npos : end - start;
        const auto piece = component.substr(start, length);
        if (piece == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

std::optional<std::string> textOf(const char* text) {
    // A missing text stays distinct from an empty one.
    if (!text) return std::nullopt;
    return decodeUTF8Lossy(text);
}

ConversionFailure fileAsFolderFailure(const std::string& path) {
    return ConversionFailure::invalid("The archive uses a file as a folder: " + path);
}

}  // namespace

ConversionFailure unsafePathFailure(const std::string& text) {
    return ConversionFailure::invalid("The archive contains an unsafe path that points outside its folder: " + text);
}

ConversionFailure samePathFailure(const std::string& path) {
    return ConversionFailure::invalid("The archive contains the same path more than once: " + path);
}

namespace {

// `shown` is what a failure names: the text as the archive spells it, fit
// for display.
std::optional<std::string> checkedEntryPath(std::string_view text, std::string_view shown) {
    // Bytes that are not UTF-8 (a local file's name) are kept as they are.
    const std::string normal = isValidUTF8(text) ? normalizeNFC(text) : std::string(text);
    // This must come before the split, which drops empty components and would quietly turn "/a"
    // into "a".
    if (normal.starts_with('/') || normal.find('\0') != std::string::npos) throw unsafePathFailure(std::string(shown));
    auto parts = components(normal);
    std::erase(parts, ".");
    // Names such as "." or "./" end here: they refer to the archive's root and give no item.
    // "./a/./b" goes on as "a/b".
    if (parts.empty()) return std::nullopt;
    for (const auto part : parts)
        if (hasDotDotPiece(part)) throw unsafePathFailure(std::string(shown));
    if (isDriveLetter(parts.front())) throw unsafePathFailure(std::string(shown));
    return joined(parts);
}

// A name from an archive header as failures show it. A raw ZIP name is code
// page 437 by that format's rules; any other name that is not UTF-8 has no
// known encoding, so its ill-formed bytes show as U+FFFD rather than as a
// guess.
std::string shownName(const char* bytes, bool raw, bool zip) {
    return raw && zip ? decodeEntryName(bytes, true, true) : displayText(bytes);
}

}  // namespace

std::optional<std::string> safeEntryPath(std::string_view text) { return checkedEntryPath(text, text); }

bool isAppleDoubleName(std::string_view path) {
    const auto parts = components(path);
    return !parts.empty() && parts.back().starts_with("._");
}

std::optional<std::string> appleDoubleTarget(std::string_view path) {
    auto parts = components(path);
    // "__MACOSX/docs/._a.txt" loses its first component here and its prefix below, giving
    // "docs/a.txt".
    if (!parts.empty() && parts.front() == "__MACOSX") parts.erase(parts.begin());
    if (parts.empty()) return std::nullopt;
    const auto last = parts.back();
    // At least one character must remain once "._" is gone.
    if (!last.starts_with("._") || last.size() < 3) return std::nullopt;
    parts.back() = last.substr(2);
    return joined(parts);
}

bool ArchiveEngine::isSafeLinkTarget(std::string_view target, std::string_view linkPath) {
    if (target.empty() || target.starts_with('/') || target.find('\0') != std::string_view::npos) return false;
    // Counts the folders above the link. For a link at "a/b/link" this is 2, so "../../x" is
    // accepted and "../../../x" is refused when the count drops below zero.
    auto ups = static_cast<int64_t>(components(linkPath).size()) - 1;
    int64_t named = 0;
    for (const auto part : components(target)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." after a name, as in "x/../y", is refused even if the count would allow it: x
            // may itself be a link, and then counting components no longer tells where the path
            // leads.
            if (named != 0 || --ups < 0) return false;
        } else {
            ++named;
        }
    }
    // A target made only of "." and ".." names nothing and is refused.
    return named > 0;
}

std::optional<std::string> ArchiveTranscoder::hardLinkTarget(const cc_archive_entry& record, int formatCode) {
    // Type 2 is a directory, as in validateEntry, and its hard link field is ignored.
    if (!record.hardlink || record.type == 2) return std::nullopt;
    const bool zip = (formatCode & ArchiveFormatFamily::mask) == ArchiveFormatFamily::zip;
    // A hard link target is a path from the archive's root, not from the link's folder, so it
    // passes the rules for entry names and not isSafeLinkTarget.
    auto target = checkedEntryPath(decodeEntryName(record.hardlink, record.hardlink_raw != 0, zip),
                                   shownName(record.hardlink, record.hardlink_raw != 0, zip));
    // The target came down to no component, so the failure names the entry that holds it.
    if (!target) throw unsafePathFailure(shownName(record.pathname, record.pathname_raw != 0, zip));
    return target;
}

std::optional<ArchiveItem> ArchiveTranscoder::validateEntry(const cc_archive_entry& record, int formatCode,
                                                            bool keepsMacOSXFolder) {
    if (!record.pathname) throw archiveDamagedFailure("An entry has no name.");
    const bool zip = (formatCode & ArchiveFormatFamily::mask) == ArchiveFormatFamily::zip;
    const std::string name = decodeEntryName(record.pathname, record.pathname_raw != 0, zip);
    const std::string shown = shownName(record.pathname, record.pathname_raw != 0, zip);
    const auto path = checkedEntryPath(name, shown);
    if (!path) return std::nullopt;

    const auto parts = components(*path);
    // The path has at least one component, so front and back are valid. ".DS_Store" is dropped in
    // any folder, "__MACOSX" only at the top.
    if (parts.back() == ".DS_Store") return std::nullopt;
    if (parts.front() == "__MACOSX" && !keepsMacOSXFolder) return std::nullopt;

    ArchiveItem item;
    item.path = *path;
    item.permissions = record.perm & 07777;
    if (record.mtime_is_set)
        item.modified = ArchiveTime{record.mtime, std::clamp<int64_t>(record.mtime_nsec, 0, 999'999'999)};
    item.uid = record.uid;
    item.gid = record.gid;
    item.uname = textOf(record.uname);
    item.gname = textOf(record.gname);

    if (auto target = hardLinkTarget(record, formatCode)) {
        // Without data of its own the entry is a plain hard link and returns before the type is
        // looked at, so it also skips the default permissions below.
        if (!record.size_is_set || record.size < 1) {
            item.kind = ArchiveItem::Kind::hardLink;
            item.link = std::move(*target);
            return item;
        }
        // A hard link that carries its own data is taken by its type.
    }

    switch (record.type) {
    case 4: {
        if (!record.symlink) throw archiveDamagedFailure("A link has no target: " + shown);
        // Normalized like the entry paths, so that a target spelled with decomposed letters still
        // matches the name its entry is given.
        std::string target = normalizeNFC(decodeEntryName(record.symlink, record.symlink_raw != 0, zip));
        if (!ArchiveEngine::isSafeLinkTarget(target, *path))
            throw ConversionFailure::invalid("The archive contains a link that points outside its folder: " + shown);
        item.kind = ArchiveItem::Kind::symlink;
        item.link = std::move(target);
        break;
    }
    case 2: item.kind = ArchiveItem::Kind::directory; break;
    case 1: item.kind = ArchiveItem::Kind::file; break;
    // A header that gives no file type at all is damaged, not a device.
    case 0: throw archiveDamagedFailure("An entry has no file type: " + shown);
    default:
        throw ConversionFailure::invalid("The archive contains a device, FIFO or socket, which can’t be converted: " +
                                         shown);
    }

    // Without any read, write or execute bit, a file or folder gets usual permissions and keeps
    // its special bits: 04000 on a file becomes 04644.
    if ((item.permissions & 0777) == 0 &&
        (item.kind == ArchiveItem::Kind::file || item.kind == ArchiveItem::Kind::directory))
        item.permissions = (item.kind == ArchiveItem::Kind::directory ? 0755 : 0644) | (record.perm & 07777);
    return item;
}

bool ArchiveTranscoder::checkPathConflicts(const std::string& path, bool isDirectory, PathLedger& ledger) {
    if (const auto kind = ledger.kind(path)) {
        // A folder listed twice is harmless; false tells the caller that it was already added.
        // Every other repeat is refused, including a file and a folder of the same name.
        if (*kind && isDirectory) return false;
        throw samePathFailure(path);
    }
    std::string_view parent = path;
    // Climbs from the nearest parent up: "a/b/c" looks at "a/b", then "a".
    for (;;) {
        const size_t slash = parent.rfind('/');
        if (slash == std::string_view::npos) break;
        parent = parent.substr(0, slash);
        // Comparing the optional with false matches only a path added as something other than a
        // directory; an unknown parent has no value and passes.
        if (ledger.kind(parent) == false) throw fileAsFolderFailure(path);
        // A folder noted before had its own parents checked then, and line by line the result
        // still holds, because a file can't later take an implied folder's name.
        if (!ledger.imply(parent)) break;
    }
    // A directory may follow its contents: after "a/b", the folder "a" is accepted but a file "a"
    // is refused.
    if (isDirectory || !ledger.isImplied(path)) {
        ledger.record(path, isDirectory);
        return true;
    }
    throw ConversionFailure::invalid("The archive uses a folder name for a file: " + path);
}

bool PathLedger::has(std::string_view path, uint8_t flag) const {
    const uint8_t* flags = paths_.find(path);
    return flags && (*flags & flag);
}

std::optional<bool> PathLedger::kind(std::string_view path) const {
    const uint8_t* flags = paths_.find(path);
    // A path that is only implied by others counts as not added, which lets its directory entry
    // still arrive.
    if (!flags || !(*flags & (directory | other))) return std::nullopt;
    return (*flags & directory) != 0;
}

// The flag is added to those already set, so a folder implied earlier keeps that mark once its own
// entry is recorded.
void PathLedger::record(std::string_view path, bool isDirectory) {
    *paths_.insert(path).flags |= isDirectory ? directory : other;
}

bool PathLedger::imply(std::string_view folder) {
    uint8_t& flags = *paths_.insert(folder).flags;
    const bool added = !(flags & implied);
    flags |= implied;
    return added;
}

bool PathLedger::isImplied(std::string_view path) const { return has(path, implied); }

void PathLedger::markLinkable(std::string_view path) { *paths_.insert(path).flags |= linkable; }

bool PathLedger::isLinkable(std::string_view path) const { return has(path, linkable); }

}  // namespace tamarindle
