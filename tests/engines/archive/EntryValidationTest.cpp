/*
 * Checks the rules by which archive entries are accepted, dropped or refused. The first tests call
 * the helpers directly: path cleaning, link targets, AppleDouble names and the ledger of paths
 * already taken. The last builds cc_archive_entry values by hand and passes them to validateEntry,
 * which ends in an item, in nothing for a dropped entry, or in a failure that failureOf captures
 * for comparison.
 */
#include "engines/archive/EntryValidation.h"

#include <gtest/gtest.h>

#include "engines/archive/ArchiveEngine.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveReader.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "tests/engines/archive/ArchiveTestSupport.h"

namespace tamarindle {
namespace {

using test::failureOf;

TEST(EntryValidation, SafeEntryPaths) {
    struct Case {
        // A std::string with an explicit length lets a case hold a NUL inside the name.
        std::string text;
        std::optional<std::string> path;  // nothing: dropped
        bool unsafe = false;
    };
    // Empty and "." parts vanish, and a path with nothing left is dropped, not refused. A ".."
    // part is refused even where it would stay inside, as in "a/..". A backslash is kept in the
    // result but still separates parts in the search for "..", so "a\b" passes and "a\..\b"
    // doesn't. A drive prefix is a letter and a colon that end the text or precede a slash, which
    // lets "C:x" and "1:/x" through.
    const Case cases[] = {
        {"./a/./b", "a/b"},
        {"a//b/", "a/b"},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"a..b", "a..b"},
        {"...", "..."},
        {"C:x", "C:x"},
        {"1:/x", "1:/x"},
        {"a\\b", "a\\b"},
        {"e\xCC\x81", "\xC3\xA9"},  // decomposed é becomes NFC
        {"../x", {}, true},
        {"a/../../x", {}, true},
        {"a/..", {}, true},
        {"a\\..\\b", {}, true},
        {"/etc/x", {}, true},
        {"C:/x", {}, true},
        {"c:", {}, true},
        {"\xC3\xA9:", {}, true},  // a letter of any script
        {std::string("a\0b", 3), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::string> path;
        const auto failure = failureOf([&] { path = safeEntryPath(c.text); });
        if (c.unsafe) {
            // The failure quotes the path as given, before any cleaning.
            EXPECT_EQ(failure, unsafePathFailure(c.text));
        } else {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(path, c.path);
        }
    }
}

TEST(EntryValidation, LinkTargetsStayInside) {
    struct Case {
        const char* target;
        const char* link;
        bool safe;
    };
    // Targets resolve from the folder holding the link: "../f" at "dir/l" lands on "f", while
    // "../../f" climbs one level too far. Empty and absolute targets are refused, as are those
    // made only of dots, which name a folder itself. "x/../y" is refused although its text stays
    // inside: if x were a link, ".." would start from wherever x leads.
    const Case cases[] = {
        {"../f", "dir/l", true},       {"../../f", "dir/l", false},  {"f", "l", true},
        {"./", "l", false},            {"../../x", "a/b/l", true},   {"../../../x", "a/b/l", false},
        {"..", "a/b/l", false},        {".", "a/l", false},          {"x/../y", "a/b/l", false},
        {"/etc", "l", false},          {"", "l", false},             {"./x/./y", "l", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveEngine::isSafeLinkTarget(c.target, c.link), c.safe) << c.target << " at " << c.link;
}

TEST(EntryValidation, AppleDoubleNames) {
    EXPECT_TRUE(isAppleDoubleName("docs/._a"));
    EXPECT_FALSE(isAppleDoubleName("docs/a._b"));
    EXPECT_EQ(appleDoubleTarget("__MACOSX/docs/._report.txt"), "docs/report.txt");
    EXPECT_EQ(appleDoubleTarget("docs/._report.txt"), "docs/report.txt");
    // Without the "._" prefix on its last part, a name has no target, even under __MACOSX.
    EXPECT_EQ(appleDoubleTarget("__MACOSX/docs/notes.txt"), std::nullopt);
    // Nothing is left to name once the "._" is taken off.
    EXPECT_EQ(appleDoubleTarget("__MACOSX/._"), std::nullopt);
    EXPECT_EQ(appleDoubleTarget("__MACOSX"), std::nullopt);
}

TEST(EntryValidation, PathConflicts) {
    struct Step {
        std::string path;
        bool directory;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<std::string> failure;  // of the last step
    };
    // A file also claims its parent folders: after "a/b", a file "a" fails but a directory "a" is
    // fine. Only directories may repeat.
    const Case cases[] = {
        {"repeated directory", {{"a", true}, {"a", true}, {"a/b", false}}, std::nullopt},
        {"file after directory", {{"a", true}, {"a", false}}, "The archive contains the same path more than once: a"},
        {"directory after file", {{"a", false}, {"a", true}}, "The archive contains the same path more than once: a"},
        {"file twice", {{"a/b", false}, {"a/b", false}}, "The archive contains the same path more than once: a/b"},
        {"file as folder", {{"a", false}, {"a/b", false}}, "The archive uses a file as a folder: a/b"},
        {"deep file as folder", {{"a/b", false}, {"a/b/c/d", false}}, "The archive uses a file as a folder: a/b/c/d"},
        {"folder name for a file", {{"a/b", false}, {"a", false}}, "The archive uses a folder name for a file: a"},
        {"implied folder made explicit", {{"a/b/c", false}, {"a/b", true}, {"a", true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathLedger ledger;
        // The steps before the last must pass, so they run outside failureOf.
        for (size_t i = 0; i + 1 < c.steps.size(); ++i)
            ArchiveTranscoder::checkPathConflicts(c.steps[i].path, c.steps[i].directory, ledger);
        const auto failure = failureOf(
            [&] { ArchiveTranscoder::checkPathConflicts(c.steps.back().path, c.steps.back().directory, ledger); });
        EXPECT_EQ(failure, c.failure ? std::optional(ConversionFailure::invalid(*c.failure)) : std::nullopt);
    }
    PathLedger ledger;
    // The result tells a new path from a repeated directory, which is accepted but returns false.
    EXPECT_TRUE(ArchiveTranscoder::checkPathConflicts("a", true, ledger));
    EXPECT_FALSE(ArchiveTranscoder::checkPathConflicts("a", true, ledger));
}

// Value-initialization leaves the remaining fields zero or null, so a case sets only what it
// tests.
cc_archive_entry record(const char* path, int type, int perm = 0644) {
    cc_archive_entry entry{};
    entry.pathname = path;
    entry.type = type;
    entry.perm = perm;
    entry.size_is_set = 1;
    return entry;
}

TEST(EntryValidation, EntriesBecomeItems) {
    const auto validate = [](const cc_archive_entry& entry, bool keepsMacOSX = false,
                             int format = ArchiveFormatFamily::tar) {
        return ArchiveTranscoder::validateEntry(entry, format, keepsMacOSX);
    };

    auto file = record("d/f", 1, 04000);
    file.mtime_is_set = 1;
    file.mtime = -5;
    // Two seconds' worth of nanoseconds is clamped to 999,999,999 and not carried, so the seconds
    // stay at -5.
    file.mtime_nsec = 2'000'000'000;
    file.uid = 501;
    file.uname = "me";
    const auto item = validate(file);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->kind, ArchiveItem::Kind::file);
    // 04000 has no read, write or execute bits, so 0644 is filled in while the set-user-ID bit
    // survives.
    EXPECT_EQ(item->permissions, 04644);
    EXPECT_EQ(item->modified, (ArchiveTime{-5, 999'999'999}));
    EXPECT_EQ(item->uid, 501);
    EXPECT_EQ(item->uname, "me");
    EXPECT_EQ(item->size, 0);

    // A directory without permission bits gets 0755, but a symbolic link keeps its 0.
    EXPECT_EQ(validate(record("d", 2, 0))->permissions, 0755);
    auto link = record("l", 4, 0);
    link.symlink = "target";
    EXPECT_EQ(validate(link)->permissions, 0);
    EXPECT_EQ(validate(link)->link, "target");

    // Only an exact, case-sensitive match on the last part is dropped; a folder called .DS_Store
    // doesn't affect what it holds.
    EXPECT_EQ(validate(record("x/.DS_Store", 1)), std::nullopt);
    EXPECT_TRUE(validate(record("x/.DS_STORE", 1)).has_value());
    EXPECT_TRUE(validate(record(".DS_Store/y", 1)).has_value());
    EXPECT_EQ(validate(record("__MACOSX/._a", 1)), std::nullopt);
    EXPECT_TRUE(validate(record("__MACOSX/._a", 1), true).has_value());
    EXPECT_TRUE(validate(record("__macosx/._a", 1)).has_value());
    EXPECT_EQ(validate(record("./", 2)), std::nullopt);
    // A device is refused unless it is dropped first.
    EXPECT_EQ(validate(record("__MACOSX/dev", 3)), std::nullopt);
    EXPECT_EQ(failureOf([&] { validate(record("dev", 3)); }),
              ConversionFailure::invalid(
                  "The archive contains a device, FIFO or socket, which can’t be converted: dev"));

    auto hardLink = record("h", 1);
    hardLink.hardlink = "./f";
    // With no data of its own the entry is a hard link, and its target is cleaned like a path,
    // "./f" to "f". Given a size of 5, it becomes a plain file.
    hardLink.size = 0;
    EXPECT_EQ(validate(hardLink)->kind, ArchiveItem::Kind::hardLink);
    EXPECT_EQ(validate(hardLink)->link, "f");
    EXPECT_EQ(validate(hardLink)->permissions, 0644);
    hardLink.size = 5;
    EXPECT_EQ(validate(hardLink)->kind, ArchiveItem::Kind::file);
    // This target cleans to nothing, which is refused here, not dropped. The failure names the
    // entry, "h", and comes even though the size is still 5.
    hardLink.hardlink = "./.";
    EXPECT_EQ(failureOf([&] { validate(hardLink); }), unsafePathFailure("h"));

    EXPECT_EQ(failureOf([&] { validate(record(nullptr, 1)); }), archiveDamagedFailure("An entry has no name."));
    EXPECT_EQ(failureOf([&] { validate(record("l", 4)); }), archiveDamagedFailure("A link has no target: l"));
    auto climbing = record("dir/l", 4);
    climbing.symlink = "../../f";
    EXPECT_EQ(failureOf([&] { validate(climbing); }),
              ConversionFailure::invalid("The archive contains a link that points outside its folder: dir/l"));

    // Raw names: code page 437 in ZIP, ISO 8859-1 elsewhere.
    auto raw = record("\x84\x94", 1);
    raw.pathname_raw = 1;
    EXPECT_EQ(validate(raw, false, ArchiveFormatFamily::zip)->path, "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(validate(raw)->path, "\xC2\x84\xC2\x94");
}

}  // namespace
}  // namespace tamarindle
