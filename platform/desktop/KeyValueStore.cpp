/*
 * Keeps the settings in one JSON object and reports each change to a subclass, which saves or
 * records it. The typed setters all go through setObject, which changes the entries before it
 * calls didChange, so a snapshot taken there already holds the change. The text and data readers
 * do not convert: a value of another type reads as none.
 */
#include "platform/desktop/KeyValueStore.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/desktop/XdgDirectories.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCategory = "app";
constexpr const char* kDataKey = "data";

// Texts that are not UTF-8 are written with U+FFFD, never failing a save.
std::string encode(const Json& entries) {
    return entries.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

KeyValueStore::KeyValueStore(Json entries) : entries_(std::move(entries)) {
    // Lookups by key rely on the entries being an object.
    if (!entries_.is_object()) entries_ = Json::object();
}

// The pointer leads into the live entries, so it must not be kept across a change.
const Json* KeyValueStore::object(std::string_view key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &*found;
}

std::optional<std::string> KeyValueStore::text(std::string_view key) const {
    const Json* value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<QByteArray> KeyValueStore::data(std::string_view key) const {
    const Json* value = object(key);
    // The object must hold the data key and nothing else: {"data": "aGk="} reads as the bytes
    // "hi", but with a second key it is an ordinary dictionary and reads as none.
    if (!value || !value->is_object() || value->size() != 1) return std::nullopt;
    const auto found = value->find(kDataKey);
    if (found == value->end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

void KeyValueStore::setBoolean(std::string_view key, bool value) { setObject(key, Json(value)); }

void KeyValueStore::setInteger(std::string_view key, std::int64_t value) { setObject(key, Json(value)); }

void KeyValueStore::setText(std::string_view key, std::string_view value) { setObject(key, Json(value)); }

void KeyValueStore::setData(std::string_view key, const QByteArray& value) {
    setObject(key, Json{{kDataKey, value.toBase64().toStdString()}});
}

void KeyValueStore::setObject(std::string_view key, Json value) {
    auto& stored = entries_[std::string(key)];
    stored = std::move(value);
    didChange(key, &stored);
}

void KeyValueStore::remove(std::string_view key) {
    entries_.erase(std::string(key));
    // Reported even when the key was absent, so the file is rewritten or a removal logged all the
    // same.
    didChange(key, nullptr);
}

JsonFileKeyValueStore::JsonFileKeyValueStore(fs::path file, Log& log, PersistentFile::Clock clock)
    : JsonFileKeyValueStore(PersistentFile(std::move(file), log, kCategory, std::move(clock)), log) {}

// The base class is built before the members, so the lambda must read through the parameter; only
// then is it moved into file_.
JsonFileKeyValueStore::JsonFileKeyValueStore(PersistentFile file, Log& log)
    : KeyValueStore([&] {
          const auto content = file.read();
          if (!content) return Json::object();
          // With exceptions off, broken text gives a discarded value, which is no object and so is
          // kept aside just as a valid array would be.
          Json entries = Json::parse(*content, nullptr, false);
          if (entries.is_object()) return entries;
          file.keepUnreadable(*content);
          return Json::object();
      }()),
      file_(std::move(file)),
      log_(log) {}

fs::path JsonFileKeyValueStore::standardFile() {
    return xdg::configHome() / "com.tamarindle.Tamarindle" / "defaults.json";
}

void JsonFileKeyValueStore::didChange(std::string_view, const Json*) {
    // Caught here so that a failed save does not throw out of the setter that caused it.
    try {
        fs::create_directories(file_.path().parent_path());
        file_.write(encode(snapshot()));
    } catch (const std::exception& error) {
        log_.error(kCategory, "Could not save settings: %{private}s", {error.what()});
    }
}

MemoryKeyValueStore::MemoryKeyValueStore(Json entries) : KeyValueStore(std::move(entries)) {}

std::shared_ptr<MemoryKeyValueStore> MemoryKeyValueStore::fromText(std::string_view text) {
    Json entries = Json::parse(text);
    // Checked here because the constructor would quietly put an empty object in its place.
    if (!entries.is_object()) throw std::invalid_argument("The entries are not a JSON object.");
    return std::make_shared<MemoryKeyValueStore>(std::move(entries));
}

void MemoryKeyValueStore::didChange(std::string_view key, const Json* value) {
    writes_.push_back({std::string(key), value ? std::optional<Json>(*value) : std::nullopt});
}

}  // namespace tamarindle
