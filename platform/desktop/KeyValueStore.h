#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

#include "core/JsonCoding.h"
#include "platform/desktop/Log.h"
#include "platform/desktop/PersistentFile.h"

namespace tamarindle {

// The user's settings as typed key-value entries, the stand-in for the
// platform's user defaults. Entries keep their JSON types, so 2, 2.0, true and
// "2" read back as themselves (readers that accept only a stored boolean or
// number rely on it); data is stored as {"data": "<base64>"}. Every change is
// written through at once. Main thread only.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Every entry: an object of keys to stored values.
    const Json& snapshot() const { return entries_; }
    // The stored value, or null when the key is absent.
    const Json* object(std::string_view key) const;
    // The value when it is stored as text, or as data.
    std::optional<std::string> text(std::string_view key) const;
    std::optional<QByteArray> data(std::string_view key) const;

    void setBoolean(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    void setText(std::string_view key, std::string_view value);
    void setData(std::string_view key, const QByteArray& value);
    // Any JSON value, a dictionary included.
    void setObject(std::string_view key, Json value);
    void remove(std::string_view key);

protected:
    explicit KeyValueStore(Json entries);

    // Called after each change, with the entries as they now are.
    virtual void didChange(std::string_view key, const Json* value) = 0;

private:
    Json entries_;
};

// The store in a JSON file, normally
// $XDG_CONFIG_HOME/com.tamarindle.Tamarindle/defaults.json; each change
// rewrites the file atomically. A file that holds no JSON object is kept
// aside (PersistentFile) and the store starts empty. A failed write is
// logged; the entries in memory keep the change and the next write carries
// it.
class JsonFileKeyValueStore : public KeyValueStore {
public:
    explicit JsonFileKeyValueStore(std::filesystem::path file, Log& log = Log::shared(),
                                   PersistentFile::Clock clock = std::chrono::system_clock::now);

    // The program's store at its standard place.
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const { return file_.path(); }

protected:
    void didChange(std::string_view key, const Json* value) override;

private:
    JsonFileKeyValueStore(PersistentFile file, Log& log);

    PersistentFile file_;
    Log& log_;
};

// The store in memory, for tests: it starts from the given entries and logs
// every write, removals included, in order.
class MemoryKeyValueStore : public KeyValueStore {
public:
    struct Write {
        std::string key;
        // None for a removal.
        std::optional<Json> value;

        friend bool operator==(const Write&, const Write&) = default;
    };

    explicit MemoryKeyValueStore(Json entries = Json::object());
    // Entries from JSON text, as a test writes them; text that is not a JSON
    // object throws.
    static std::shared_ptr<MemoryKeyValueStore> fromText(std::string_view text);

    const std::vector<Write>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

protected:
    void didChange(std::string_view key, const Json* value) override;

private:
    std::vector<Write> writes_;
};

}  // namespace tamarindle
