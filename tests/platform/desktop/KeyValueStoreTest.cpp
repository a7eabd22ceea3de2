/*
 * Exercises the key-value store in its two forms, one kept in a JSON file and one in memory. The
 * file tests change a store and then read the result through a second store or straight from disk,
 * so they cover what was written and not just what is held in memory. A recording log stands
 * beside each file store, because a failed save shows up there and not at the caller. The memory
 * store is checked for how it reads data values and for its list of writes.
 */
#include "platform/desktop/KeyValueStore.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// 2024-03-15 10:15:00 UTC, the moment that appears in the name of the kept copy below.
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1710497700)};

TEST(KeyValueStore, ValuesKeepTheirTypesAcrossARestart) {
    test::TempDir folder;
    const auto file = folder / "com.tamarindle.Tamarindle" / "defaults.json";
    test::RecordingLog log;
    {
        JsonFileKeyValueStore store(file, log);
        // Nothing is written before the first change.
        EXPECT_FALSE(fs::exists(file));
        store.setInteger("integer", 2);
        store.setObject("float", Json(2.0));
        store.setBoolean("boolean", true);
        store.setText("text", "2");
        // The length is given because the first byte is zero, which would otherwise end the text
        // at once.
        store.setData("data", QByteArray("\x00\xff{\"", 4));
        store.setObject("collage.layout.v1", Json{{"columns", 3}, {"spacing", 16.5}});
        store.setText("gone", "x");
        store.remove("gone");
    }
    const JsonFileKeyValueStore store(file, log);
    const Json& entries = store.snapshot();
    // Seven keys were set and "gone" was removed again, which leaves six.
    EXPECT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries["integer"].is_number_integer());
    // 2.0 must not come back as the integer 2, so the file has to keep the two kinds of number
    // apart.
    EXPECT_TRUE(entries["float"].is_number_float());
    EXPECT_EQ(entries["float"].get<double>(), 2.0);
    EXPECT_EQ(entries["boolean"], true);
    EXPECT_EQ(store.text("text"), "2");
    EXPECT_EQ(store.text("integer"), std::nullopt);
    EXPECT_EQ(store.data("data"), QByteArray("\x00\xff{\"", 4));
    // Bytes are stored as an object with the single key "data" holding base64: 00 ff 7b 22 becomes
    // AP97Ig==.
    EXPECT_EQ(entries["data"], (Json{{"data", "AP97Ig=="}}));
    EXPECT_EQ(entries["collage.layout.v1"]["spacing"], 16.5);
    EXPECT_EQ(store.object("gone"), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST(KeyValueStore, DataReadsOnlyFromItsOwnForm) {
    const auto store = MemoryKeyValueStore::fromText(R"({
        "good": {"data": "aGk="}, "text": "aGk=", "extra": {"data": "aGk=", "more": 1},
        "badBase64": {"data": "a$k="}, "number": {"data": 5}})");
    EXPECT_EQ(store->data("good"), QByteArray("hi"));
    // A bare string, a second key beside "data", a character outside base64 and a value that is no
    // string each read as no data.
    for (const char* key : {"text", "extra", "badBase64", "number", "missing"})
        EXPECT_EQ(store->data(key), std::nullopt) << key;
}

TEST(KeyValueStore, AnUnreadableFileIsKeptBeforeItIsReplaced) {
    // JSON cut short, two valid documents that are not objects, and an object holding a byte that
    // is not UTF-8.
    for (const std::string& content : {std::string("{\"gestureEnabled\": tru"), std::string("[1, 2]"),
                                      std::string("\"text\""), std::string("{\"a\": \"\xff\"}")}) {
        test::TempDir folder;
        const auto file = folder.write("defaults.json", content);
        test::RecordingLog log;
        JsonFileKeyValueStore store(file, log, [] { return kNow; });
        EXPECT_TRUE(store.snapshot().empty()) << content;
        const auto copy = folder / "defaults.json.unreadable-20240315T101500Z";
        // The copy exists as soon as the store is constructed, before any change could overwrite
        // the original.
        EXPECT_EQ(test::readFile(copy), content);
        store.setBoolean("gestureEnabled", false);
        EXPECT_EQ(Json::parse(test::readFile(file)), (Json{{"gestureEnabled", false}}));
        EXPECT_EQ(test::readFile(copy), content);
    }
}

TEST(KeyValueStore, AFailedWriteIsLoggedAndTheNextOneCarriesTheChange) {
    test::TempDir folder;
    // A plain file where the store's folder goes.
    folder.write("config", "");
    const auto file = folder / "config" / "defaults.json";
    test::RecordingLog log;
    JsonFileKeyValueStore store(file, log);
    store.setInteger("imageLimit", 1920);
    // The change stays in memory although the save failed.
    EXPECT_EQ(store.snapshot()["imageLimit"], 1920);
    ASSERT_EQ(log.withFormat("Could not save settings: %{private}s").size(), 1u);
    EXPECT_EQ(log.lines.back().level, Log::Level::error);
    EXPECT_EQ(log.lines.back().text, "Could not save settings: <private>");

    fs::remove(folder / "config");
    // Each save writes the whole snapshot, so this one also brings imageLimit to disk.
    store.setBoolean("wheelSound", true);
    EXPECT_EQ(Json::parse(test::readFile(file)), (Json{{"imageLimit", 1920}, {"wheelSound", true}}));
}

TEST(KeyValueStore, MemoryStoreLogsEveryWriteInOrder) {
    MemoryKeyValueStore store(Json{{"kept", 1}});
    store.setBoolean("a", true);
    store.setBoolean("a", true);
    store.remove("kept");
    store.setText("b", "Strong");
    using Write = MemoryKeyValueStore::Write;
    // Setting the same value twice counts as two writes, a removal is recorded as a key without a
    // value, and the entry given at construction is not a write.
    EXPECT_EQ(store.writes(), (std::vector<Write>{{"a", Json(true)}, {"a", Json(true)}, {"kept", std::nullopt},
                                                  {"b", Json("Strong")}}));
    EXPECT_EQ(store.snapshot(), (Json{{"a", true}, {"b", "Strong"}}));
}

}  // namespace
}  // namespace tamarindle
