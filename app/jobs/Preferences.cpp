/*
 * Keeps the user's settings in memory in front of a key-value store. The constructor reads them
 * all once, with defaults for missing entries. After that a setter changes its field, emits the
 * signal and then writes the entry, while setFormats() and the login status leave the store alone.
 * shared() migrates old shortcuts before it builds the instance, which would not notice a later
 * change in the store. resetAll() removes entries, then builds a second instance over the same
 * store to learn the defaults. The output folder and compression options of jobs are derived from
 * the fields at each call.
 */
#include "app/jobs/Preferences.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <QGuiApplication>
#include <QStringList>

#include "app/jobs/StoredPath.h"
#include "core/CollagePreferences.h"
#include "core/ConversionFailure.h"
#include "core/GeneralPreferences.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/BundleInfo.h"

namespace tamarindle {

namespace {

// formatKey() builds keys with this prefix and resetAll() finds them by it, so a key of another
// purpose must not start with it.
constexpr const char* kFormatKeyPrefix = "format.";
constexpr const char* kShortcutsMigratedKey = "shortcutsMigrated";

// The keys a reset removes besides every "format." key. "wheelTheme" belongs
// to no property; the collage layout belongs to the tool editor.
constexpr const char* kResetKeys[] = {
    "gestureEnabled", "wheelSound", "showInDock", "notifyWhenDone", "revealWhenDone",
    "outputLocation", "outputFolderPath", "conversionModifier", "toolsModifier", "feedback",
    "wheelTheme", "imageStrength", "imageLimit", "videoStrength", CollagePreferences::defaultsKey,
};

// The shortcut table in display order, which is not the order of the bits.
struct ShortcutKey {
    int bit;
    const char* symbol;
    // Only marked for translation here; joined() looks the text up at each call, under the same
    // "Preferences" context as the mark.
    const char* name;
};
constexpr ShortcutKey kShortcutKeys[] = {
    {1, "Ctrl", QT_TRANSLATE_NOOP("Preferences", "Control")},
    {4, "Alt", QT_TRANSLATE_NOOP("Preferences", "Alt")},
    {2, "Shift", QT_TRANSLATE_NOOP("Preferences", "Shift")},
    {8, "Super", QT_TRANSLATE_NOOP("Preferences", "Super")},
};

std::string formatKey(FileFormat format) { return kFormatKeyPrefix + std::string(format.rawValue()); }

// A stored boolean, or a number that is exactly 0 or 1; anything else gives
// the default.
bool booleanEntry(const KeyValueStore& store, const char* key, bool fallback) {
    // A number such as 1.0 reads as true, but 2 or the text "true" gives the fallback.
    const Json* value = store.object(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        const double number = value->get<double>();
        if (number == 0) return false;
        if (number == 1) return true;
    }
    return fallback;
}

// Starts from the format's defaults, which survive when the entry is missing or when parsing
// throws, because the assignment is then never reached. Whatever results is sanitized, so stored
// values outside the allowed ones do not get into memory as they are.
ConversionSettings storedSettings(const KeyValueStore& store, FileFormat format) {
    ConversionSettings settings = ConversionSettings::defaults(format);
    if (const auto data = store.data(formatKey(format))) {
        try {
            settings = ConversionSettings::fromJson(Json::parse(data->toStdString()));
        } catch (const std::exception&) {
            // Unreadable settings give the defaults, silently.
        }
    }
    return settings.sanitized(format);
}

// Walks the table, not the bits, so mask 7 gives "Ctrl+Alt+Shift" although Shift has the lower
// bit. Bits above 8 match no row and are ignored. Symbols stay untranslated; names are translated.
QString joined(int mask, const char* separator, bool names) {
    QStringList parts;
    for (const ShortcutKey& key : kShortcutKeys)
        if (mask & key.bit)
            parts << (names ? QCoreApplication::translate("Preferences", key.name) : QString::fromLatin1(key.symbol));
    return parts.join(QLatin1String(separator));
}

}  // namespace

Preferences::Preferences(std::shared_ptr<KeyValueStore> store, std::shared_ptr<LoginItem> loginItem, Log& log,
                         QObject* parent)
    : QObject(parent), store_(std::move(store)), loginItem_(std::move(loginItem)), log_(log) {
    // Open at login has no entry in the store: the login item itself is the record, so its status
    // is asked for.
    launchAtLogin_ = loginItem_->status() == LoginItem::Status::enabled;
    launchAtLoginNeedsApproval_ = loginItem_->status() == LoginItem::Status::requiresApproval;

    // These six fields are interpreted by GeneralPreferences from one snapshot; the casts only fit
    // its numbers to the int properties.
    const auto general = GeneralPreferences::fromDictionary(store_->snapshot());
    conversionModifier_ = static_cast<int>(general.conversionModifier);
    toolsModifier_ = static_cast<int>(general.toolsModifier);
    haptics_ = general.feedback;
    imageStrength_ = QString::fromStdString(general.imageStrength);
    imageLimit_ = static_cast<int>(general.imageLimit);
    videoStrength_ = QString::fromStdString(general.videoStrength);

    // The fallbacks given here are the effective defaults: they overwrite the member initialisers
    // in the header, so a changed default has to be changed here too.
    gestureEnabled_ = booleanEntry(*store_, "gestureEnabled", true);
    wheelSound_ = booleanEntry(*store_, "wheelSound", false);
    showInDock_ = booleanEntry(*store_, "showInDock", false);
    notifyWhenDone_ = booleanEntry(*store_, "notifyWhenDone", true);
    revealWhenDone_ = booleanEntry(*store_, "revealWhenDone", false);
    hasCompletedOnboarding_ = booleanEntry(*store_, "hasCompletedOnboarding", false);

    // Only the exact text "folder" selects the folder; a missing or different entry leaves the
    // initial besideOriginal.
    if (store_->text("outputLocation") == "folder") outputLocation_ = OutputLocation::folder;
    if (const auto path = store_->text("outputFolderPath")) outputFolder_ = fileUrlFromStoredPath(*path);

    // Fills the slot of each format by its index, the same index settings() and
    // saveFormatSettings() use.
    for (const FileFormat format : FileFormat::allCases()) formats_[format.index()] = storedSettings(*store_, format);
}

Preferences& Preferences::shared() {
    // Made once and kept for the life of the program.
    static Preferences* const instance = [] {
        const BundleInfo& info = BundleInfo::main();
        auto store = std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::standardFile());
        // Has to come before the constructor, which reads the store once and would otherwise keep
        // the old shortcuts until the next start.
        migrateShortcuts(*store);
        return new Preferences(std::move(store), std::make_shared<AutostartEntry>(AutostartEntry::forThisProgram(
                                                     info.displayName().toStdString())));
    }();
    return *instance;
}

void Preferences::migrateShortcuts(KeyValueStore& store) {
    // Tests that the entry exists, not what it holds.
    if (store.object(kShortcutsMigratedKey)) return;
    const auto migration = GeneralPreferences::shortcutMigration(store.snapshot());
    if (migration.conversionModifier) store.setInteger("conversionModifier", *migration.conversionModifier);
    if (migration.toolsModifier) store.setInteger("toolsModifier", *migration.toolsModifier);
    // Written last, so an exception while storing a shortcut leaves the migration to run again at
    // the next start.
    store.setBoolean(kShortcutsMigratedKey, true);
}

// The common step of the setters: the field changes first, then the signal goes out, without
// comparing old and new. Callers write to the store afterwards, so a directly connected slot gets
// the new value from the getter while the store still holds the previous one.
template <typename T>
void Preferences::assign(T& field, T value, void (Preferences::*changed)()) {
    field = std::move(value);
    emit(this->*changed)();
}

void Preferences::setBooleanEntry(const char* key, bool& field, bool value, void (Preferences::*changed)()) {
    assign(field, value, changed);
    store_->setBoolean(key, value);
}

void Preferences::setGestureEnabled(bool value) {
    setBooleanEntry("gestureEnabled", gestureEnabled_, value, &Preferences::gestureEnabledChanged);
}

void Preferences::setConversionModifier(int mask) {
    assign(conversionModifier_, mask, &Preferences::conversionModifierChanged);
    store_->setInteger("conversionModifier", mask);
}

void Preferences::setToolsModifier(int mask) {
    assign(toolsModifier_, mask, &Preferences::toolsModifierChanged);
    store_->setInteger("toolsModifier", mask);
}

void Preferences::setHaptics(bool value) {
    setBooleanEntry("feedback", haptics_, value, &Preferences::hapticsChanged);
}

void Preferences::setWheelSound(bool value) {
    setBooleanEntry("wheelSound", wheelSound_, value, &Preferences::wheelSoundChanged);
}

// The task-bar presence follows this signal (WindowPresence).
void Preferences::setShowInDock(bool value) {
    setBooleanEntry("showInDock", showInDock_, value, &Preferences::showInDockChanged);
}

void Preferences::setNotifyWhenDone(bool value) {
    setBooleanEntry("notifyWhenDone", notifyWhenDone_, value, &Preferences::notifyWhenDoneChanged);
}

void Preferences::setRevealWhenDone(bool value) {
    setBooleanEntry("revealWhenDone", revealWhenDone_, value, &Preferences::revealWhenDoneChanged);
}

void Preferences::setHasCompletedOnboarding(bool value) {
    setBooleanEntry("hasCompletedOnboarding", hasCompletedOnboarding_, value,
                    &Preferences::hasCompletedOnboardingChanged);
}

// Leaves the stored folder path alone, so switching to besideOriginal and back finds the same
// folder again.
void Preferences::setOutputLocation(OutputLocation location) {
    assign(outputLocation_, location, &Preferences::outputLocationChanged);
    store_->setText("outputLocation", rawValue(location));
}

void Preferences::setOutputFolder(std::optional<FileUrl> folder) {
    assign(outputFolder_, std::move(folder), &Preferences::outputFolderChanged);
    // The parameter has been moved from by now, so the field decides between storing and removing.
    if (outputFolder_)
        store_->setText("outputFolderPath", storedPath(*outputFolder_));
    else
        store_->remove("outputFolderPath");
}

void Preferences::setImageStrength(QString strength) {
    assign(imageStrength_, std::move(strength), &Preferences::imageStrengthChanged);
    // Reads the field because the parameter was moved into it.
    store_->setText("imageStrength", imageStrength_.toStdString());
}

void Preferences::setImageLimit(int limit) {
    assign(imageLimit_, limit, &Preferences::imageLimitChanged);
    store_->setInteger("imageLimit", limit);
}

void Preferences::setVideoStrength(QString strength) {
    assign(videoStrength_, std::move(strength), &Preferences::videoStrengthChanged);
    store_->setText("videoStrength", videoStrength_.toStdString());
}

void Preferences::setFormats(FormatSettings formats) {
    assign(formats_, std::move(formats), &Preferences::formatsChanged);
}

// Edits a copy of the whole array, since assign() replaces the field as one value and announces it
// with one signal for all formats. What is stored is the sanitized record, not the caller's.
void Preferences::saveFormatSettings(FileFormat format, const ConversionSettings& settings) {
    auto formats = formats_;
    formats[format.index()] = settings.sanitized(format);
    assign(formats_, std::move(formats), &Preferences::formatsChanged);
    store_->setData(formatKey(format), QByteArray::fromStdString(formats_[format.index()].toJson().dump()));
}

std::optional<FileUrl> Preferences::usableOutputFolder() const {
    if (outputLocation_ != OutputLocation::folder || !outputFolder_) return std::nullopt;
    std::error_code error;
    // The error_code overload makes a missing or unreachable folder count as unusable instead of
    // throwing. The check runs at each call because a drive can be disconnected between jobs.
    if (!std::filesystem::is_directory(outputFolder_->path(), error)) return std::nullopt;
    return outputFolder_;
}

// Has three outcomes: none for besideOriginal, the folder when it is usable, otherwise an
// exception. Location "folder" with no folder chosen throws too, so results are not silently put
// beside the sources.
std::optional<FileUrl> Preferences::outputDirectory() const {
    if (outputLocation_ == OutputLocation::besideOriginal) return std::nullopt;
    if (auto folder = usableOutputFolder()) return folder;
    throw ConversionFailure::invalid(
        "The chosen output folder is unavailable. Reconnect it or choose another folder in Settings.");
}

ToolOptions Preferences::compressionOptions(const std::vector<FileUrl>& files) const {
    ToolOptions options;
    // Compares exactly: any text other than "Strong", "strong" included, means not strong.
    options.strong = imageStrength_ == QLatin1String("Strong");
    options.imageLimit = imageLimit_;
    // The first file decides for the whole list: a video followed by a picture uses the video
    // strength for both. An empty list or an unrecognised first file keeps the image strength. The
    // image limit is passed on in each case.
    if (!files.empty()) {
        const auto format = FileFormat::fromUrl(files.front());
        if (format && format->category() == "Video") options.strong = videoStrength_ == QLatin1String("Strong");
    }
    return options;
}

void Preferences::setLaunchAtLogin(bool enabled) {
    try {
        if (enabled)
            loginItem_->enable();
        else
            loginItem_->disable();
    } catch (const std::exception& error) {
        log_.error("app", "Launch at login change failed: %{public}s", {error.what()});
    }
    // Runs after success and failure alike, so the property shows what the login item reports, not
    // what was requested.
    refreshLaunchAtLoginStatus();
}

// While approval is pending, launchAtLogin reads false and launchAtLoginNeedsApproval true.
void Preferences::refreshLaunchAtLoginStatus() {
    assign(launchAtLogin_, loginItem_->status() == LoginItem::Status::enabled, &Preferences::launchAtLoginChanged);
    assign(launchAtLoginNeedsApproval_, loginItem_->status() == LoginItem::Status::requiresApproval,
           &Preferences::launchAtLoginNeedsApprovalChanged);
}

void Preferences::resetAll() {
    std::vector<std::string> removed;
    for (const auto& [key, value] : store_->snapshot().items()) {
        // The key is a std::string, so the comparison is by content, not by pointer. The keys of
        // the welcome tour and of the shortcut migration are not listed and therefore survive.
        const bool listed = std::find(std::begin(kResetKeys), std::end(kResetKeys), key) != std::end(kResetKeys);
        if (listed || key.starts_with(kFormatKeyPrefix)) removed.push_back(key);
    }
    // Waits until the walk is over, so no entry disappears during it, and comes before the next
    // instance reads the store.
    for (const auto& key : removed) store_->remove(key);

    // With the entries gone, this temporary instance falls back to the same defaults as a first
    // start, so no second list of them is needed. Its constructor writes nothing.
    const Preferences defaults(store_, loginItem_, log_);
    // The setters of this instance are used so that connected views are told. A new setting needs
    // its key in kResetKeys and a line here.
    setGestureEnabled(defaults.gestureEnabled());
    setConversionModifier(defaults.conversionModifier());
    setToolsModifier(defaults.toolsModifier());
    setHaptics(defaults.haptics());
    setWheelSound(defaults.wheelSound());
    setShowInDock(defaults.showInDock());
    setNotifyWhenDone(defaults.notifyWhenDone());
    setRevealWhenDone(defaults.revealWhenDone());
    setOutputLocation(defaults.outputLocation());
    setOutputFolder(defaults.outputFolder());
    setImageStrength(defaults.imageStrength());
    setImageLimit(defaults.imageLimit());
    setVideoStrength(defaults.videoStrength());
    // Changes memory only, so the removed "format." entries stay absent and the next start derives
    // the defaults again.
    setFormats(defaults.formats());
}

// Queries the keys held at this moment; keyboardModifiers() would give the state known from the
// last events.
int Preferences::currentModifierMask() { return modifierMask(QGuiApplication::queryKeyboardModifiers()); }

// Builds the mask bit by bit: Control with Alt gives 1 | 4 = 5. Other Qt modifiers, such as the
// keypad's, are dropped, so they cannot spoil a comparison with a stored shortcut.
int Preferences::modifierMask(Qt::KeyboardModifiers modifiers) {
    int mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= 1;
    if (modifiers & Qt::ShiftModifier) mask |= 2;
    if (modifiers & Qt::AltModifier) mask |= 4;
    if (modifiers & Qt::MetaModifier) mask |= 8;
    return mask;
}

QString Preferences::shortcutSymbols(int mask) { return joined(mask, "+", false); }

QString Preferences::shortcutNames(int mask) { return joined(mask, "-", true); }

}  // namespace tamarindle
