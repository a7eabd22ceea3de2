/*
 * Checks that Preferences turns loosely typed stored JSON into valid settings, and that each
 * setter writes its key with the right JSON type. Most tests build a Fixture from JSON text, call
 * make() to put a Preferences over the in-memory store, then compare the getters with the store's
 * recorded writes and snapshot. Steps that must come first, such as migrating shortcuts or
 * installing a program, act on the Fixture before make(). The restart test uses a real JSON file
 * instead, and others put real folders, a plain file or an autostart entry in a temporary folder.
 */
#include "app/jobs/Preferences.h"

#include <sys/stat.h>

#include <filesystem>

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "platform/desktop/AutostartEntry.h"
#include "tests/support/ApplicationFolder.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using Write = MemoryKeyValueStore::Write;

// Preferences over stored JSON text, with an autostart entry in the test's
// own folder.
struct Fixture {
    // The text becomes the whole store, so a test can plant values that no setter would write,
    // such as a string where a number belongs.
    explicit Fixture(std::string_view stored = "{}") : store(MemoryKeyValueStore::fromText(stored)) {}

    // A program in an application folder, so that open at login can be
    // switched on.
    fs::path installProgram() {
        // Call this before make(), which hands over whichever entry loginItem holds at that
        // moment. The entry keeps the same config folder as the default one; only the program
        // differs.
        const auto root = folder / "Apps" / "Tamarindle";
        loginItem = std::make_shared<AutostartEntry>(test::makeApplicationFolder(root), folder / "config", "Tamarindle");
        return root;
    }
    // A second call replaces the Preferences over the same store, which stands in for a new start.
    // It destroys the earlier object, so references from an earlier call must not be used
    // afterwards.
    Preferences& make() {
        preferences = std::make_unique<Preferences>(store, loginItem, log);
        return *preferences;
    }

    // The order of the members matters: loginItem's initializer uses folder, so folder has to be
    // built first, and preferences comes last so that it is destroyed before the log, store and
    // entry it was given.
    test::TempDir folder;
    test::RecordingLog log;
    std::shared_ptr<MemoryKeyValueStore> store;
    // Nothing in the Fixture creates "no-program", so until installProgram() runs the entry points
    // at a program that is not there.
    std::shared_ptr<AutostartEntry> loginItem =
        std::make_shared<AutostartEntry>(folder / "no-program", folder / "config", "Tamarindle");
    std::unique_ptr<Preferences> preferences;
};

// The stored form of a format's settings: data holding their JSON text.
std::string storedSettings(const Json& settings) {
    // The result is JSON text, not a Json value, so that a test can paste it into a larger
    // literal. Base64 needs no escaping inside a JSON string.
    return Json{{"data", QByteArray::fromStdString(settings.dump()).toBase64().toStdString()}}.dump();
}

// Defaults come from the getters alone. Constructing and reading must leave the store empty, so
// that a stored value always means that something was set.
TEST(Preferences, AnEmptyStoreGivesTheDefaultsAndWritesNothing) {
    Fixture f;
    const Preferences& p = f.make();
    EXPECT_TRUE(p.gestureEnabled());
    EXPECT_EQ(p.conversionModifier(), 1);
    EXPECT_EQ(p.toolsModifier(), 5);
    EXPECT_TRUE(p.haptics());
    EXPECT_FALSE(p.wheelSound());
    EXPECT_FALSE(p.showInDock());
    EXPECT_TRUE(p.notifyWhenDone());
    EXPECT_FALSE(p.revealWhenDone());
    EXPECT_FALSE(p.hasCompletedOnboarding());
    EXPECT_EQ(p.outputLocation(), OutputLocation::besideOriginal);
    EXPECT_FALSE(p.outputFolder());
    EXPECT_EQ(p.imageStrength(), "Balanced");
    EXPECT_EQ(p.imageLimit(), 0);
    EXPECT_EQ(p.videoStrength(), "Balanced");
    EXPECT_FALSE(p.launchAtLogin());
    EXPECT_FALSE(p.launchAtLoginNeedsApproval());
    for (const FileFormat format : FileFormat::allCases())
        EXPECT_EQ(p.settings(format), ConversionSettings::defaults(format)) << format.rawValue();
    // The loop above compares with defaults() itself and would follow a change there without
    // failing; this line pins one default to a fixed value.
    EXPECT_EQ(p.settings(FileFormat::mov).quality, ConversionQuality::high);
    // The writes show that nothing was attempted, the snapshot that nothing is held.
    EXPECT_TRUE(f.store->writes().empty());
    EXPECT_TRUE(f.store->snapshot().empty());
}

// Each row stores one value and reads one property, in a fresh Fixture so that rows cannot affect
// each other. A value that breaks its rule gives the default, not the nearest allowed value: 16 as
// conversionModifier reads as 1, not 15.
TEST(Preferences, StoredValuesAreAcceptedOnlyByTheirRules) {
    struct Case {
        const char* stored;
        // The property is named apart from the stored key because the two can differ: haptics is
        // stored under "feedback".
        const char* property;
        QVariant expected;
    };
    // Whole numbers may be stored as floating point, so 5.0 reads as 5 while 2.5 falls back.
    // Switches such as gestureEnabled also take the numbers 0 and 1, so 0.0 is false, but 0.5 and
    // 2 are refused. "feedback" is stricter: a stored 0 leaves it at true. Numbers in quotes are
    // refused, and strength names must match in case.
    const Case cases[] = {
        {R"({"conversionModifier": 5})", "conversionModifier", 5},
        {R"({"conversionModifier": 5.0})", "conversionModifier", 5},
        {R"({"conversionModifier": 0})", "conversionModifier", 1},
        {R"({"conversionModifier": 16})", "conversionModifier", 1},
        {R"({"conversionModifier": 2.5})", "conversionModifier", 1},
        {R"({"conversionModifier": true})", "conversionModifier", 1},
        {R"({"conversionModifier": "2"})", "conversionModifier", 1},
        {R"({"toolsModifier": 12})", "toolsModifier", 12},
        {R"({"toolsModifier": 0})", "toolsModifier", 5},
        {R"({"toolsModifier": "6"})", "toolsModifier", 5},
        {R"({"feedback": false})", "haptics", false},
        {R"({"feedback": 0})", "haptics", true},
        {R"({"gestureEnabled": false})", "gestureEnabled", false},
        {R"({"gestureEnabled": 0})", "gestureEnabled", false},
        {R"({"gestureEnabled": 0.0})", "gestureEnabled", false},
        {R"({"gestureEnabled": "false"})", "gestureEnabled", true},
        {R"({"gestureEnabled": 0.5})", "gestureEnabled", true},
        {R"({"wheelSound": 1})", "wheelSound", true},
        {R"({"wheelSound": 2})", "wheelSound", false},
        {R"({"showInDock": true})", "showInDock", true},
        {R"({"notifyWhenDone": false})", "notifyWhenDone", false},
        {R"({"revealWhenDone": 1.0})", "revealWhenDone", true},
        {R"({"hasCompletedOnboarding": "yes"})", "hasCompletedOnboarding", false},
        {R"({"imageStrength": "Strong"})", "imageStrength", "Strong"},
        {R"({"imageStrength": "strong"})", "imageStrength", "Balanced"},
        {R"({"videoStrength": "Strong"})", "videoStrength", "Strong"},
        {R"({"imageLimit": 1920})", "imageLimit", 1920},
        {R"({"imageLimit": 1000})", "imageLimit", 0},
        {R"({"imageLimit": "2560"})", "imageLimit", 0},
    };
    for (const auto& c : cases) {
        Fixture f(c.stored);
        // Reading goes through Qt's property system, so the name must match a declared property.
        // An unknown name gives an invalid QVariant instead of a compile error.
        EXPECT_EQ(f.make().property(c.property), c.expected) << c.stored;
        // A refused value is left in the store as it was; reading does not repair it.
        EXPECT_TRUE(f.store->writes().empty());
    }

    // The two masks may end up equal; nothing prevents it.
    Fixture same(R"({"conversionModifier": 6, "toolsModifier": 6})");
    // Mask 6 is Shift (2) plus Alt (4).
    const Preferences& both = same.make();
    EXPECT_EQ(both.conversionModifier(), 6);
    EXPECT_EQ(both.toolsModifier(), 6);
}

// Settings written while Shift and Alt+Shift were the defaults: what still
// equals them takes the new defaults, once; the user's own choices stay.
TEST(Preferences, ShortcutsAtTheFormerDefaultsAreMigratedOnce) {
    // The two masks are judged separately. With 2 and 12 stored, the conversion mask moves to 1
    // while 12 stays, because only 6 was the former default for tools.
    struct Case {
        const char* stored;
        int conversion;
        int tools;
    } cases[] = {
        {R"({"conversionModifier": 2, "toolsModifier": 6})", 1, 5},
        {R"({"conversionModifier": 2, "toolsModifier": 12})", 1, 12},
        {R"({"conversionModifier": 8, "toolsModifier": 6})", 8, 5},
        {R"({"conversionModifier": 4, "toolsModifier": 3})", 4, 3},
        {R"({})", 1, 5},
        // Already migrated: Shift here is the user's own, chosen since.
        {R"({"conversionModifier": 2, "toolsModifier": 6, "shortcutsMigrated": true})", 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Fixture f(c.stored);
        // Migration works on the raw store and runs before make(), so the getters report what it
        // left behind.
        Preferences::migrateShortcuts(*f.store);
        const Preferences& p = f.make();
        EXPECT_EQ(p.conversionModifier(), c.conversion);
        EXPECT_EQ(p.toolsModifier(), c.tools);
        // The mark is set even when there was nothing to migrate, as in the row with an empty
        // store. Otherwise a user who later picked Shift would lose it at the next start. The
        // assertion also guards the dereference below.
        ASSERT_TRUE(f.store->object("shortcutsMigrated"));
        EXPECT_EQ(f.store->object("shortcutsMigrated")->dump(), "true");
    }

    // Stored as integers, as the setters store them.
    Fixture f(R"({"conversionModifier": 2, "toolsModifier": 6})");
    Preferences::migrateShortcuts(*f.store);
    // The dumped text tells an integer from a floating-point number: 1.0 would print as "1.0".
    EXPECT_EQ(f.store->object("conversionModifier")->dump(), "1");
    EXPECT_EQ(f.store->object("toolsModifier")->dump(), "5");
    // The setter puts 2, the former default, back into the store. The second migration finds the
    // mark and leaves it alone, and a new Preferences then reads it from the store.
    f.make().setConversionModifier(2);
    Preferences::migrateShortcuts(*f.store);
    EXPECT_EQ(f.make().conversionModifier(), 2) << "a shortcut chosen after the migration is kept";
}

// The location must be exactly "folder"; another case or a trailing space means besideOriginal.
// The folder is read independently of the location, so a stored path survives while the location
// is besideOriginal.
TEST(Preferences, OutputLocationAndFolder) {
    struct Case {
        const char* stored;
        OutputLocation location;
        std::optional<std::string> folder;
    };
    // A folder may be stored as an absolute path or as a file URL. The URL form decodes %E9 to the
    // single byte E9, which is not valid UTF-8, so the path has to be handled as bytes. A relative
    // path or a number gives no folder.
    const Case cases[] = {
        {R"({"outputLocation": "folder", "outputFolderPath": "/home/ann/Converted"})", OutputLocation::folder,
         "/home/ann/Converted"},
        {R"({"outputLocation": "Folder"})", OutputLocation::besideOriginal, std::nullopt},
        {R"({"outputLocation": "folder "})", OutputLocation::besideOriginal, std::nullopt},
        {R"({"outputLocation": 1})", OutputLocation::besideOriginal, std::nullopt},
        {R"({"outputFolderPath": "/home/ann/Out"})", OutputLocation::besideOriginal, "/home/ann/Out"},
        {R"({"outputFolderPath": "file:///home/ann/caf%E9"})", OutputLocation::besideOriginal, "/home/ann/caf\xe9"},
        {R"({"outputFolderPath": "relative"})", OutputLocation::besideOriginal, std::nullopt},
        {R"({"outputFolderPath": 5})", OutputLocation::besideOriginal, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f(c.stored);
        const Preferences& p = f.make();
        EXPECT_EQ(p.outputLocation(), c.location) << c.stored;
        // native() compares the raw bytes of the path, and the conditional turns a missing folder
        // into nullopt so that both cases share one comparison.
        EXPECT_EQ(p.outputFolder() ? std::optional(p.outputFolder()->native()) : std::nullopt, c.folder) << c.stored;
    }
}

// Covers records that are damaged in different ways side by side in one store, so that a bad one
// must not disturb the others.
TEST(Preferences, FormatSettingsAreReadAndBroughtIntoTheAllowedValues) {
    Json mp3 = ConversionSettings::defaults(FileFormat::mp3).toJson();
    // 100 is not an allowed bitrate and must return to the mp3 default, while the changed quality
    // and gifFPS in the same record are kept. Correction works field by field.
    mp3["audioBitrate"] = 100;
    mp3["quality"] = "high";
    mp3["gifFPS"] = 24;
    Json wav = ConversionSettings::defaults(FileFormat::wav).toJson();
    wav.erase("compression");
    // The flac record is pasted in as a plain object without the "data" wrapper, and "format.xyz"
    // belongs to no known format. Neither may stop the others from being read.
    Fixture f(R"({"format.mp4": {"data": "bm90IGpzb24="}, "format.mp3": )" + storedSettings(mp3) +
              R"(, "format.wav": )" + storedSettings(wav) + R"(, "format.flac": )" +
              ConversionSettings::defaults(FileFormat::flac).toJson().dump() + R"(, "format.xyz": 1})");
    const Preferences& p = f.make();
    EXPECT_EQ(p.settings(FileFormat::mp4), ConversionSettings::defaults(FileFormat::mp4));
    // Only the two accepted changes are applied here; the bitrate stays at its default, so the
    // comparison proves that 100 was replaced.
    ConversionSettings expected = ConversionSettings::defaults(FileFormat::mp3);
    expected.quality = ConversionQuality::high;
    expected.gifFPS = 24;
    EXPECT_EQ(p.settings(FileFormat::mp3), expected);
    // A record that lacks a field, or that is not stored as data.
    EXPECT_EQ(p.settings(FileFormat::wav), ConversionSettings::defaults(FileFormat::wav));
    EXPECT_EQ(p.settings(FileFormat::flac), ConversionSettings::defaults(FileFormat::flac));
    // The corrected bitrate exists in memory only; loading does not write it back.
    EXPECT_TRUE(f.store->writes().empty());
}

// Setters neither compare with the old value nor validate the new one. Each assignment signals,
// and the table checks the exact key and JSON value that reaches the store.
TEST(Preferences, EveryAssignmentIsAnnouncedAndWrittenWithItsType) {
    Fixture f;
    Preferences& p = f.make();
    QSignalSpy gesture(&p, &Preferences::gestureEnabledChanged);
    // The switch is already true by default, so neither call changes anything, yet both must be
    // announced.
    p.setGestureEnabled(true);
    p.setGestureEnabled(true);
    EXPECT_EQ(gesture.count(), 2);

    f.store->clearWrites();
    // Each row pairs an assignment with the complete list of writes it may cause. A path with a
    // byte that is not UTF-8 is stored as a percent-encoded file URL, since a JSON string cannot
    // hold that byte; other paths stay plain. Clearing the folder is expected as a write without a
    // value. setFormats writes nothing, because format records are saved one at a time.
    const std::vector<std::pair<std::function<void()>, std::vector<Write>>> cases = {
        {[&] { p.setConversionModifier(7); }, {{"conversionModifier", Json(7)}}},
        // Setters check nothing: the next start validates.
        {[&] { p.setToolsModifier(99); }, {{"toolsModifier", Json(99)}}},
        {[&] { p.setHaptics(false); }, {{"feedback", Json(false)}}},
        {[&] { p.setWheelSound(true); }, {{"wheelSound", Json(true)}}},
        {[&] { p.setShowInDock(true); }, {{"showInDock", Json(true)}}},
        {[&] { p.setNotifyWhenDone(false); }, {{"notifyWhenDone", Json(false)}}},
        {[&] { p.setRevealWhenDone(true); }, {{"revealWhenDone", Json(true)}}},
        {[&] { p.setHasCompletedOnboarding(true); }, {{"hasCompletedOnboarding", Json(true)}}},
        {[&] { p.setOutputLocation(OutputLocation::folder); }, {{"outputLocation", Json("folder")}}},
        {[&] { p.setOutputFolder(FileUrl("/home/ann/Out")); }, {{"outputFolderPath", Json("/home/ann/Out")}}},
        {[&] { p.setOutputFolder(FileUrl("/home/ann/caf\xe9")); },
         {{"outputFolderPath", Json("file:///home/ann/caf%E9")}}},
        {[&] { p.setOutputFolder(std::nullopt); }, {{"outputFolderPath", std::nullopt}}},
        {[&] { p.setImageStrength("Strong"); }, {{"imageStrength", Json("Strong")}}},
        {[&] { p.setImageLimit(1920); }, {{"imageLimit", Json(1920)}}},
        {[&] { p.setVideoStrength("Weird"); }, {{"videoStrength", Json("Weird")}}},
        {[&] { p.setFormats(p.formats()); }, {}},
    };
    for (const auto& [assign, writes] : cases) {
        // Clearing first makes the recorded list hold this row's writes alone, so an extra write
        // fails too.
        f.store->clearWrites();
        assign();
        // The label falls back to "formats" because the row without writes has no first element to
        // name.
        EXPECT_EQ(f.store->writes(), writes) << (writes.empty() ? "formats" : writes[0].key);
    }
    // nlohmann::json treats 7 and 7.0 as equal, so the comparisons above cannot tell them apart.
    // This checks the stored type itself.
    EXPECT_TRUE(f.store->snapshot()["conversionModifier"].is_number_integer());
}

// A binding ties one field of one format's settings to a value() and setValue() pair, chosen by a
// pointer to member. Setting it updates the settings in memory, signals once and writes that
// format's whole record under "format." plus its name.
TEST(Preferences, FormatSettingsAreSavedAsDataOfTheirJson) {
    Fixture f;
    Preferences& p = f.make();
    QSignalSpy formats(&p, &Preferences::formatsChanged);
    const auto compression = p.formatSettingBinding(FileFormat::zip, &ConversionSettings::compression);
    const auto quality = p.formatSettingBinding(FileFormat::mov, &ConversionSettings::quality);
    const auto metadata = p.formatSettingBinding(FileFormat::jpg, &ConversionSettings::preserveMetadata);
    EXPECT_EQ(compression.value(), 6);
    EXPECT_EQ(quality.value(), ConversionQuality::high);
    compression.setValue(9);
    quality.setValue(ConversionQuality::compact);
    metadata.setValue(false);
    EXPECT_EQ(formats.count(), 3);
    EXPECT_EQ(p.settings(FileFormat::zip).compression, 9);
    EXPECT_EQ(p.settings(FileFormat::mov).quality, ConversionQuality::compact);
    EXPECT_FALSE(p.settings(FileFormat::jpg).preserveMetadata);
    // Three assignments give three writes. This has to be an assertion that stops the test, since
    // the next line indexes the list.
    ASSERT_EQ(f.store->writes().size(), 3u);
    EXPECT_EQ(f.store->writes()[0].key, "format.zip");
    // data() gives back the JSON bytes inside the record, so they can be parsed directly.
    const auto data = f.store->data("format.zip");
    ASSERT_TRUE(data);
    EXPECT_EQ(Json::parse(data->toStdString())["compression"], 9);

    // Values outside the allowed sets become the format's defaults.
    ConversionSettings odd = ConversionSettings::defaults(FileFormat::mp3);
    // For mp3 the bitrate 100 becomes 256, while 9 is an allowed compression and stays. The store
    // must hold the corrected bitrate as well, not the one passed in.
    odd.audioBitrate = 100;
    odd.compression = 9;
    p.saveFormatSettings(FileFormat::mp3, odd);
    EXPECT_EQ(p.settings(FileFormat::mp3).audioBitrate, 256);
    EXPECT_EQ(p.settings(FileFormat::mp3).compression, 9);
    EXPECT_EQ(Json::parse(f.store->data("format.mp3")->toStdString())["audioBitrate"], 256);
}

// Two Preferences use the same file one after the other. The inner block ends the first, with its
// store, before the second opens the file, so the values can only have come from disk.
TEST(Preferences, ValuesAndTheirTypesSurviveARestart) {
    test::TempDir folder;
    const auto file = folder / "config" / "com.tamarindle.Tamarindle" / "defaults.json";
    const auto loginItem = std::make_shared<AutostartEntry>(folder / "none", folder / "config", "Tamarindle");
    test::RecordingLog log;
    {
        Preferences p(std::make_shared<JsonFileKeyValueStore>(file, log), loginItem, log);
        // Starting up alone must not create the file; the first setter does.
        EXPECT_FALSE(fs::exists(file));
        p.setConversionModifier(5);
        p.setHaptics(false);
        p.setImageStrength("Strong");
        p.setImageLimit(1920);
        p.setOutputLocation(OutputLocation::folder);
        p.setOutputFolder(FileUrl("/media/ann/caf\xe9"));
        p.formatSettingBinding(FileFormat::zip, &ConversionSettings::compression).setValue(9);
    }
    Preferences p(std::make_shared<JsonFileKeyValueStore>(file, log), loginItem, log);
    EXPECT_EQ(p.conversionModifier(), 5);
    EXPECT_FALSE(p.haptics());
    EXPECT_EQ(p.imageStrength(), "Strong");
    EXPECT_EQ(p.imageLimit(), 1920);
    EXPECT_EQ(p.outputLocation(), OutputLocation::folder);
    EXPECT_EQ(p.outputFolder()->native(), "/media/ann/caf\xe9");
    EXPECT_EQ(p.settings(FileFormat::zip).compression, 9);
    // The getters would accept 5.0 for a modifier as well, so the raw file is parsed to check that
    // the types themselves were kept.
    const Json stored = Json::parse(test::readFile(file));
    EXPECT_TRUE(stored["conversionModifier"].is_number_integer());
    EXPECT_TRUE(stored["feedback"].is_boolean());
    EXPECT_TRUE(stored["imageStrength"].is_string());
    EXPECT_TRUE(stored["format.zip"]["data"].is_string());
    EXPECT_TRUE(log.lines.empty());
}

// outputDirectory() answers nullopt for "beside the original". A chosen folder that is gone must
// therefore throw, or the output would silently go elsewhere. usableOutputFolder() never throws
// here and gives nullopt in both situations.
TEST(Preferences, OutputDirectoryRefusesAFolderThatIsGone) {
    Fixture f;
    Preferences& p = f.make();
    const auto folder = f.folder / "Converted";
    fs::create_directory(folder);
    const std::string message =
        "The chosen output folder is unavailable. Reconnect it or choose another folder in Settings.";

    // Beside the originals, whatever folder is stored.
    p.setOutputFolder(FileUrl(folder));
    EXPECT_EQ(p.outputDirectory(), std::nullopt);
    EXPECT_EQ(p.usableOutputFolder(), std::nullopt);

    p.setOutputLocation(OutputLocation::folder);
    EXPECT_EQ(p.outputDirectory(), FileUrl(folder));
    // Whether it can be written is not checked.
    ::chmod(folder.c_str(), 0555);
    EXPECT_EQ(p.outputDirectory(), FileUrl(folder));
    EXPECT_EQ(p.usableOutputFolder(), FileUrl(folder));

    // Removing the folder needs write access to its parent, not to itself, so the 0555 mode set
    // above does not get in the way.
    fs::remove(folder);
    f.folder.write("Converted", "a file now");
    // Round 0 finds a plain file at the folder's path, round 1 finds nothing there, and round 2
    // has no folder set at all. The location stays "folder" throughout, and all three must fail
    // with the same message.
    for (int round = 0; round < 3; ++round) {
        if (round == 1) fs::remove(folder);
        if (round == 2) p.setOutputFolder(std::nullopt);
        EXPECT_EQ(p.usableOutputFolder(), std::nullopt);
        try {
            (void)p.outputDirectory();
            // Reached only if outputDirectory() returned; without it a missing exception would go
            // unnoticed.
            ADD_FAILURE() << "no failure in round " << round;
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.kind(), ConversionFailure::Kind::invalid);
            EXPECT_EQ(failure.message(), message);
            EXPECT_EQ(failure.recoverySuggestion(), "Check the file and the chosen options, then try again.");
        }
    }
}

TEST(Preferences, CompressionOptionsFollowTheFirstFilesKind) {
    // The two strengths differ on purpose, so that the strong flag reveals which one was
    // consulted.
    Fixture f(R"({"imageStrength": "Strong", "videoStrength": "Balanced", "imageLimit": 2560})");
    const Preferences& p = f.make();
    struct Case {
        std::vector<const char*> files;
        bool strong;
    };
    // Only the first file decides. A mov or gif takes the video strength, here Balanced, so strong
    // is false. Everything else takes the image strength, including audio, archives, unknown
    // extensions and an empty list. The image limit is passed on in every case.
    const Case cases[] = {
        {{"/a/clip.mov", "/a/photo.jpg"}, false},
        {{"/a/photo.jpg", "/a/clip.mov"}, true},
        {{"/a/anim.gif"}, false},
        {{"/a/song.mp3"}, true},
        {{"/a/drawing.svg"}, true},
        {{"/a/archive.zip"}, true},
        {{"/a/notes.xyz"}, true},
        {{}, true},
    };
    for (const auto& c : cases) {
        std::vector<FileUrl> files;
        for (const char* file : c.files) files.emplace_back(file);
        const ToolOptions options = p.compressionOptions(files);
        EXPECT_EQ(options.strong, c.strong) << (c.files.empty() ? "[]" : c.files[0]);
        EXPECT_EQ(options.imageLimit, 2560);
        // With the two expected fields set back, the copy must equal a default ToolOptions, which
        // proves that no other option was filled in.
        ToolOptions rest = options;
        rest.strong = false;
        rest.imageLimit = 0;
        EXPECT_EQ(rest, ToolOptions{});
    }
}

TEST(Preferences, ResetAllKeepsTheTourOpenAtLoginAndForeignKeys) {
    // Mixes keys that the reset must rewrite, remove or leave alone. "format.bogus" names no known
    // format but is still removed with the other "format." keys.
    Fixture f(R"({"outputLocation": "folder", "outputFolderPath": "/home/ann/Out", "hasCompletedOnboarding": true,
                  "conversionModifier": 9, "wheelTheme": "Metallic", "collage.layout.v1": {"columns": 3},
                  "downloadDestination": "/home/ann/Videos", "window.Settings": {"data": "AAA="},
                  "format.mp4": {"data": "e30="}, "format.bogus": 1, "showInDock": true})");
    // Open at login needs a program in place to be switched on, so this comes before make().
    f.installProgram();
    Preferences& p = f.make();
    p.setLaunchAtLogin(true);
    ASSERT_TRUE(p.launchAtLogin());
    p.formatSettingBinding(FileFormat::zip, &ConversionSettings::compression).setValue(9);
    // The spies start after the set-up, so the counts below belong to resetAll() alone: one signal
    // each, however many formats were changed.
    QSignalSpy location(&p, &Preferences::outputLocationChanged);
    QSignalSpy formats(&p, &Preferences::formatsChanged);

    p.resetAll();
    EXPECT_EQ(p.outputLocation(), OutputLocation::besideOriginal);
    EXPECT_FALSE(p.outputFolder());
    EXPECT_EQ(p.conversionModifier(), 1);
    EXPECT_FALSE(p.showInDock());
    EXPECT_EQ(p.settings(FileFormat::zip), ConversionSettings::defaults(FileFormat::zip));
    EXPECT_TRUE(p.hasCompletedOnboarding());
    EXPECT_TRUE(p.launchAtLogin());
    EXPECT_EQ(f.loginItem->status(), LoginItem::Status::enabled);
    EXPECT_EQ(location.count(), 1);
    EXPECT_EQ(formats.count(), 1);

    // Reset writes the defaults out instead of removing those keys. The output folder, the
    // "format." records, "wheelTheme" and "collage.layout.v1" are gone, while
    // "downloadDestination" and "window.Settings" keep their values. Open at login has no key, as
    // its state lives in the autostart entry.
    const Json expected = Json::parse(R"({"hasCompletedOnboarding": true,
        "downloadDestination": "/home/ann/Videos", "window.Settings": {"data": "AAA="},
        "gestureEnabled": true, "conversionModifier": 1, "toolsModifier": 5, "feedback": true, "wheelSound": false,
        "showInDock": false, "notifyWhenDone": true, "revealWhenDone": false, "outputLocation": "besideOriginal",
        "imageStrength": "Balanced", "imageLimit": 0, "videoStrength": "Balanced"})");
    // Compared as a plain object: the order of the keys means nothing.
    EXPECT_EQ(nlohmann::json::parse(f.store->snapshot().dump()), nlohmann::json::parse(expected.dump()));
}

// The switch is never remembered by itself: the getter must agree with the entry on disk after
// each change, including one that failed.
TEST(Preferences, OpenAtLoginShowsWhatTheAutostartEntrySays) {
    Fixture f;
    f.installProgram();
    Preferences& p = f.make();
    QSignalSpy changed(&p, &Preferences::launchAtLoginChanged);
    p.setLaunchAtLogin(true);
    EXPECT_TRUE(p.launchAtLogin());
    EXPECT_TRUE(fs::exists(f.loginItem->file()));
    p.setLaunchAtLogin(false);
    EXPECT_FALSE(p.launchAtLogin());
    EXPECT_FALSE(p.launchAtLoginNeedsApproval());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(f.log.lines.empty());

    // A plain file where the autostart folder goes: the change fails, is
    // logged with its reason, and the switch shows what is really there.
    fs::remove_all(f.folder / "config" / "autostart");
    // The entry's file would have to go inside "autostart", which is impossible while that name
    // belongs to a plain file.
    f.folder.write("config/autostart", "");
    p.setLaunchAtLogin(true);
    EXPECT_FALSE(p.launchAtLogin());
    const auto lines = f.log.withFormat("Launch at login change failed: %{public}s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "app");
    EXPECT_EQ(lines[0].level, Log::Level::error);
    EXPECT_NE(lines[0].text.find("autostart"), std::string::npos) << lines[0].text;
    // The failed change is announced too, so that a switch already flipped on screen reads the
    // value again and returns to off.
    EXPECT_EQ(changed.count(), 3);
}

TEST(Preferences, ShortcutTextsUseTheKeyNamesInDisplayOrder) {
    struct Case {
        int mask;
        const char* symbols;
        const char* names;
    };
    // The bits are Ctrl 1, Shift 2, Alt 4 and Super 8, but the text follows Ctrl, Alt, Shift,
    // Super. So 6 gives Alt before Shift, and 9 = 1 + 8 gives Ctrl and Super. Bit 16 belongs to no
    // key and adds nothing.
    const Case cases[] = {
        {0, "", ""},
        {2, "Shift", "Shift"},
        {6, "Alt+Shift", "Alt-Shift"},
        {9, "Ctrl+Super", "Control-Super"},
        {15, "Ctrl+Alt+Shift+Super", "Control-Alt-Shift-Super"},
        {16, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Preferences::shortcutSymbols(c.mask), c.symbols) << c.mask;
        EXPECT_EQ(Preferences::shortcutNames(c.mask), c.names) << c.mask;
    }
}

TEST(Preferences, ModifierMasksCountOnlyTheFourShortcutKeys) {
    EXPECT_EQ(Preferences::modifierMask(Qt::NoModifier), 0);
    // Keypad and group switch have no bit of their own and must not disturb the rest: Ctrl and Alt
    // with the keypad still give 1 + 4 = 5.
    EXPECT_EQ(Preferences::modifierMask(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0);
    EXPECT_EQ(Preferences::modifierMask(Qt::MetaModifier | Qt::ShiftModifier), 10);
    EXPECT_EQ(Preferences::modifierMask(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier), 5);
    EXPECT_EQ(Preferences::modifierMask(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                                        Qt::MetaModifier),
              15);

    // The keys held now, as the window system last reported them.
    QWindow window;
    window.show();
    // The mask comes from the modifiers passed with the event, Shift 2 plus Meta 8. The release
    // passes none, so the mask returns to 0 and no held key is left for later tests.
    QTest::keyPress(&window, Qt::Key_Shift, Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(Preferences::currentModifierMask(), 10);
    QTest::keyRelease(&window, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(Preferences::currentModifierMask(), 0);
}

}  // namespace
}  // namespace tamarindle
